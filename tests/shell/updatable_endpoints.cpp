// Linked only into the test copy of the desktop program: the update manifest's address, the
// key that verifies updates and the CA bundle of the loopback server come from the test.
#include <cstdlib>

#include "base/endpoints.hpp"

namespace {

const bool from_test = [] {
    meshlo::Endpoints e = meshlo::endpoints();
    if (const char* v = std::getenv("MESHLO_TEST_UPDATER_ENDPOINT")) e.updater_endpoint = v;
    if (const char* v = std::getenv("MESHLO_TEST_UPDATER_PUBKEY")) e.updater_pubkey = v;
    if (const char* v = std::getenv("MESHLO_TEST_CA_FILE")) e.ca_file = v;
    meshlo::set_endpoints(e);
    return true;
}();

}  // namespace
