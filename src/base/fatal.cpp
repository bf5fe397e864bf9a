/*
 * Flushes by hand before leaving, because std::_Exit need not flush open streams.
 */
#include "base/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace meshlo {

void fatal_exit(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::_Exit(fatal_exit_code);
}

}  // namespace meshlo
