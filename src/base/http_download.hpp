#pragma once
// Downloads that wait in an unnamed file instead of memory: the file has no name on disk
// and goes with its last descriptor, also when the process is killed.
#include <expected>
#include <filesystem>

#include "base/error.hpp"
#include "base/http.hpp"
#include "base/unique_fd.hpp"

namespace meshlo::http {

// A new, empty unnamed file for reading and writing in `folder`, which is created (for this
// user only) when missing. Where the file system has no unnamed files, a named one is
// removed at once.
Result<UniqueFd> unnamed_file(const std::filesystem::path& folder);

struct FileResponse {
    Response response;  // `body` holds only what a reply outside 2xx sent, within its cap
    UniqueFd file;      // the body of a 2xx reply, from offset 0; empty otherwise
    std::uint64_t size = 0;
};

// Sends the request with the body of a 2xx reply written to a new unnamed file in `folder`.
// A failure to write the file ends the exchange with the body failure.
std::expected<FileResponse, Failure> send_to_file(Request request, const std::filesystem::path& folder);

}  // namespace meshlo::http
