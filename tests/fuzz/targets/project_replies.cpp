// The maker's API replies, the project list and the source pull answer, read strictly.
#include "check.hpp"
#include "project_sync/project_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace meshlo::project_sync;
    std::string_view body = meshlo::fuzz::text_of(data, size);
    (void)read_reply<MeshloProjectListResponse>(body);
    (void)read_reply<MeshloSourcePullResponse>(body);
    return 0;
}
