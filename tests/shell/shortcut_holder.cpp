/*
 * Readies the private session, starts the helper that holds Super+H, and returns once the helper's
 * log has content.
 */
#include "shell/shortcut_holder.hpp"

#include <stdexcept>

namespace meshlo::test {

// The comma expression runs ensure_private_session() before the helper starts; folder_ is declared
// first because file_ lies inside it.
ShortcutHolder::ShortcutHolder()
    : file_(folder_.path() / "holder.log"), process_((ensure_private_session(), MESHLO_HOLD_SUPER_H), {}, file_) {
    if (!eventually([&] { return std::filesystem::file_size(file_) > 0; }, 5s))
        throw std::runtime_error("the shortcut holder could not grab Super+H");
}

}  // namespace meshlo::test
