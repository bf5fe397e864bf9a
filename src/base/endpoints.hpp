#pragma once
// The addresses and keys the program talks to. Their defaults are build settings;
// tests and the headless host point them at loopback servers with test keys.
#include <string>

namespace meshlo {

struct Endpoints {
    std::string api_base;          // the maker's API, no trailing slash
    std::string release_feed;      // the agent project's latest-release record
    std::string updater_endpoint;  // the application's update manifest
    std::string updater_pubkey;    // base64 of the minisign public key text; empty: installs refused
    std::string ca_file;           // extra CA bundle for TLS (tests); empty: the system store
    bool allow_http = false;       // tests only: let plain http stand in for https
};

// The process-wide configuration; set once at start-up before any worker runs.
const Endpoints& endpoints();
// For tests and the test host: addresses of local servers in place of the built-in ones.
void set_endpoints(Endpoints e);

// The managed model relay: the API base followed by "/api/v1/meshlo/hermes/openai/v1".
std::string managed_relay_url();

}  // namespace meshlo
