#pragma once
// A throwaway certificate authority and a server certificate for 127.0.0.1 / localhost,
// made with the openssl command once per test program, for HTTPS servers in tests.
#include <string>

namespace meshlo::test {

struct TestTls {
    std::string ca_file;    // PEM of the CA: hand it to the client (endpoints().ca_file, --ca-file)
    std::string cert_file;  // server certificate, signed by the CA
    std::string key_file;   // server private key
};

// Made on first use in a temporary folder; the same files for the rest of the process.
const TestTls& test_tls();

}  // namespace meshlo::test
