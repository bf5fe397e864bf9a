/*
 * Wraps existence checks and renames so that they report errors as values, and builds from them
 * the two-step swap that puts a new folder in the current one's place.
 */
#include "runtime/folder_moves.hpp"

#include <system_error>

#include "base/os_error.hpp"

namespace meshlo::runtime {

bool path_exists(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

Result<> rename_folder(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (ec) return fail(os_error_text(ec));
    return {};
}

Result<bool> swap_into_current(const std::filesystem::path& incoming, const std::filesystem::path& current,
                               const std::filesystem::path& aside) {
    bool had_current = path_exists(current);
    if (had_current) TRY(rename_folder(current, aside));
    if (auto moved = rename_folder(incoming, current); !moved) {
        // The result of this undo is dropped so that the caller gets the error of the move that
        // failed first.
        if (had_current) (void)rename_folder(aside, current);
        return std::unexpected(std::move(moved).error());
    }
    return had_current;
}

}  // namespace meshlo::runtime
