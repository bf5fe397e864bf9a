#include "base/http_download.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "base/os_error.hpp"

namespace meshlo::http {

namespace fs = std::filesystem;

Result<UniqueFd> unnamed_file(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail("create " + folder.string(), Error(os_error_text(ec)));
    fs::permissions(folder, fs::perms::owner_all, ec);  // the folder is this user's alone
    UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd) return fd;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return fail("create a temporary file in " + folder.string(), Error(os_error_text(errno)));
    std::string name = (folder / ".download-XXXXXX").string();
    fd.reset(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd) return fail("create a temporary file in " + folder.string(), Error(os_error_text(errno)));
    ::unlink(name.c_str());
    return fd;
}

namespace {

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::expected<FileResponse, Failure> send_to_file(Request request, const fs::path& folder) {
    auto file = unnamed_file(folder);
    if (!file) return std::unexpected(Failure{FailureKind::client, file.error().message()});
    FileResponse out;
    out.file = std::move(*file);
    request.body_sink = [&](std::string_view piece) {
        out.size += piece.size();
        return write_all(out.file.get(), piece);
    };
    out.response = TRY(send(request));
    if (out.response.status < 200 || out.response.status >= 300) {
        out.file.reset();
        out.size = 0;
    }
    return out;
}

}  // namespace meshlo::http
