/*
 * Deletes the staging folder under the managed runtime root while holding the runtime lock; a
 * failure is logged and not passed on to the caller.
 */
#include "runtime/staging_cleanup.hpp"

#include <mutex>
#include <system_error>

#include "base/log.hpp"
#include "base/os_error.hpp"
#include "base/text.hpp"
#include "runtime/metadata.hpp"

namespace meshlo::runtime {

void remove_stale_staging() {
    auto root = managed_runtime_root();
    if (!root) return;
    const std::filesystem::path staging = *root / "staging";
    // Every install stages under this lock and leaves no staging folder when it lets go.
    std::lock_guard lock(managed_runtime_lock());
    std::error_code ec;
    // symlink_status looks at a link itself, so a dangling link named staging is removed too. A
    // status that cannot be read counts as not there.
    if (!std::filesystem::exists(std::filesystem::symlink_status(staging, ec))) return;
    auto removed = std::filesystem::remove_all(staging, ec);
    // On an error the returned count is no real number, so ec is tested before the count is
    // logged.
    if (ec) {
        log::app().warn("could not remove the staging folder an interrupted runtime install left at {}: {}",
                        text::path_text(staging), os_error_text(ec));
        return;
    }
    log::app().info("removed the staging folder an interrupted runtime install left at {} ({} entries)",
                    text::path_text(staging), removed);
}

}  // namespace meshlo::runtime
