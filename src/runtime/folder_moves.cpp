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

}  // namespace meshlo::runtime
