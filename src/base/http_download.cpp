/*
 * Streams a reply body to disk instead of memory. The file is opened before the request is sent,
 * so an unusable folder fails without any network traffic; a sink then writes each piece as it
 * arrives. The returned descriptor owns the data, and closing it discards the download.
 */
#include "base/http_download.hpp"

#include <cerrno>
#include <fcntl.h>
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
    // These errors can mean that O_TMPFILE is unsupported, so a named file is tried; others, such
    // as EACCES, end here.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return fail("create a temporary file in " + folder.string(), Error(os_error_text(errno)));
    std::string name = (folder / ".download-XXXXXX").string();
    // Fills in the X's of `name` in place; the unlink needs the result.
    fd.reset(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd) return fail("create a temporary file in " + folder.string(), Error(os_error_text(errno)));
    ::unlink(name.c_str());
    return fd;
}

std::expected<FileResponse, Failure> send_to_file(Request request, const fs::path& folder) {
    // The callers tell the user only that the download failed; the local cause goes to the log.
    auto file = unnamed_file(folder);
    if (!file) {
        log::app().warn("download cannot begin: {}", file.error().chain());
        return std::unexpected(Failure{FailureKind::client, file.error().message()});
    }
    FileResponse out;
    out.file = std::move(*file);
    // Replaces any sink the caller set; it refers to locals, so it must not outlive this call.
    request.body_sink = [&](std::string_view piece) {
        out.size += piece.size();
        auto written = write_all(out.file.get(), piece);
        if (!written)
            log::app().warn("download cannot be written to {}: {}", folder.string(), written.error().message());
        return written.has_value();
    };
    out.response = TRY(send(request));
    // For a 404, say, the caller gets an empty descriptor and size 0.
    if (out.response.status < 200 || out.response.status >= 300) {
        out.file.reset();
        out.size = 0;
    }
    return out;
}

}  // namespace meshlo::http
