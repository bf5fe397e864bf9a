#include <system_error>

#include "base/os_error.hpp"
#include "base/text.hpp"
#include "runtime/folder_moves.hpp"
#include "runtime/install.hpp"
#include "runtime/metadata.hpp"
#include "runtime/runtime.hpp"

namespace meshlo::runtime {

namespace fs = std::filesystem;

namespace {

// A rollback-swap left by an interrupted rollback still holds a copy: it goes back to the
// place that is empty, never deleted.
void restore_rollback_swap(const fs::path& root) {
    fs::path swap = root / "rollback-swap";
    if (!path_exists(swap)) return;
    if (!path_exists(root / "current"))
        (void)rename_folder(swap, root / "current");
    else if (!path_exists(root / "previous"))
        (void)rename_folder(swap, root / "previous");
}

// previous and current trade places; a failed step undoes the earlier ones.
Result<> exchange_with_previous(const fs::path& root) {
    fs::path current = root / "current", previous = root / "previous", swap = root / "rollback-swap";
    bool had_current = TRY(swap_into_current(previous, current, swap));
    if (had_current) {
        if (auto moved = rename_folder(swap, previous); !moved) {
            (void)rename_folder(current, previous);
            (void)rename_folder(swap, current);
            return moved;
        }
    }
    return {};
}

Result<> record_rollback(const fs::path& root) {
    RuntimeMetadata record = read_runtime_metadata();
    std::swap(record.managedVersion, record.previousVersion);
    record.managedPath = text::path_text(managed_current_exe(root));
    record.previousPath = text::path_text(managed_previous_exe(root));
    return write_runtime_metadata(record);
}

}  // namespace

Result<HermesRuntimeStatus> rollback_managed_runtime(App& app, const config::Settings& settings) {
    auto root = TRY(managed_runtime_root());
    {
        std::lock_guard lock(managed_runtime_lock());
        restore_rollback_swap(root);
        if (!path_exists(managed_previous_exe(root))) return fail("no previous managed Hermes runtime is available");
        // With both copies in place, a swap folder is only a leftover.
        std::error_code ignored;
        fs::remove_all(root / "rollback-swap", ignored);
        TRY(exchange_with_previous(root));
        TRY(record_rollback(root));
    }
    return resolve_hermes_runtime(app, settings);
}

}  // namespace meshlo::runtime
