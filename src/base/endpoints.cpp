/*
 * Holds the one process-wide Endpoints value, filled from build settings on first use;
 * set_endpoints replaces it whole and without a lock.
 */
#include "base/endpoints.hpp"

#include "build_settings.hpp"

namespace meshlo {

namespace {

Endpoints& current() {
    static Endpoints e{
        build::api_base,
        build::release_feed,
        std::string(build::api_base) + "/api/v1/meshlo/desktop-updates/latest.json",
        build::updater_pubkey,
        "",
        false,
    };
    return e;
}

}  // namespace

const Endpoints& endpoints() { return current(); }

void set_endpoints(Endpoints e) { current() = std::move(e); }

// Computed on each call, so it follows a replaced API base.
std::string managed_relay_url() { return endpoints().api_base + "/api/v1/meshlo/hermes/openai/v1"; }

}  // namespace meshlo
