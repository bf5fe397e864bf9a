#include "base/http_download.hpp"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

#include "base/log.hpp"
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

// The OS error text of a failed write, or none.
std::optional<std::string> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return os_error_text(errno);
        if (n == 0) return os_error_text(EIO);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

}  // namespace

std::expected<FileResponse, Failure> send_to_file(Request request, const fs::path& folder) {
    // The callers tell the user only that the download failed; the local cause goes to the log.
    auto file = unnamed_file(folder);
    if (!file) {
        log::app().warn("download cannot begin: {}", file.error().chain());
        return std::unexpected(Failure{FailureKind::client, file.error().message()});
    }
    FileResponse out;
    out.file = std::move(*file);
    request.body_sink = [&](std::string_view piece) {
        out.size += piece.size();
        auto failed = write_all(out.file.get(), piece);
        if (failed) log::app().warn("download cannot be written to {}: {}", folder.string(), *failed);
        return !failed;
    };
    out.response = TRY(send(request));
    if (out.response.status < 200 || out.response.status >= 300) {
        out.file.reset();
        out.size = 0;
    }
    return out;
}

}  // namespace meshlo::http
