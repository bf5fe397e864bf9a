#include "support/test_tls.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/temp_dir.hpp"

namespace meshlo::test {

namespace {

void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

TestTls make() {
    // Kept for the whole run: servers and child programs read these files until the end.
    static const TempDir folder;
    std::string dir = folder.path().string();
    TestTls t{dir + "/ca.pem", dir + "/server.pem", dir + "/server.key"};
    run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=meshlo-test-ca -keyout " + dir + "/ca.key -out " +
        t.ca_file);
    run("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + t.key_file + " -out " + dir +
        "/server.csr");
    // Written here: a shell redirection would lose to the one run() appends.
    std::ofstream(dir + "/ext.cnf") << "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n";
    run("openssl x509 -req -in " + dir + "/server.csr -CA " + t.ca_file + " -CAkey " + dir +
        "/ca.key -CAcreateserial -days 2 -extfile " + dir + "/ext.cnf -out " + t.cert_file);
    return t;
}

}  // namespace

const TestTls& test_tls() {
    static const TestTls tls = make();
    return tls;
}

}  // namespace meshlo::test
