// The check of what a verified download holds: a program, or a zip holding one.
#include "check.hpp"
#include "updater/installer_format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto program = meshlo::updater::program_from_download(std::string(meshlo::fuzz::text_of(data, size)), 1 << 20);
    if (program) meshlo::fuzz::require(program->size() <= (1u << 20), "a program within the bound");
    return 0;
}
