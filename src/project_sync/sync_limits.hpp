#pragma once
// The bounds that keep a hostile server or package from exhausting memory or disk or
// stalling a pull or a project list. Tests lower them.
#include <cstdint>

namespace meshlo::project_sync {

// A package download that moves slower than this for `download_stall_timeout_s` is abandoned.
inline constexpr long download_min_bytes_per_s = 1024;

struct SyncLimits {
    std::uint64_t package_bytes = 1ull << 30;   // the downloaded package, kept in an unnamed file
    std::uint64_t error_body_bytes = 64 << 10;  // what is read of a download answered outside 2xx
    std::uint64_t reply_bytes = 16ull << 20;    // an API reply body
    std::uint64_t entries = 200'000;            // entries of one package
    std::uint64_t written_bytes = 8ull << 30;   // file content written by one pull
    long connect_timeout_ms = 30'000;
    long reply_timeout_ms = 60'000;      // the whole of one API exchange, its body included
    long stall_timeout_s = 30;           // abort an API exchange when under 1 byte/s for this long
    long download_stall_timeout_s = 30;  // abort the download under download_min_bytes_per_s for this long
};

}  // namespace meshlo::project_sync
