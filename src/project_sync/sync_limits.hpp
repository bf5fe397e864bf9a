#pragma once
// The bounds that keep a hostile server or package from exhausting memory or disk or
// stalling a pull or a project list. Tests lower them.
#include <cstdint>

namespace meshlo::project_sync {

struct SyncLimits {
    std::uint64_t package_bytes = 1ull << 30;  // the downloaded package, held in memory
    std::uint64_t reply_bytes = 16ull << 20;   // an API reply body
    std::uint64_t entries = 200'000;           // entries of one package
    std::uint64_t written_bytes = 8ull << 30;  // file content written by one pull
    long connect_timeout_ms = 30'000;
    long stall_timeout_s = 30;  // abort when under 1 byte/s for this long
};

}  // namespace meshlo::project_sync
