#pragma once
// A session bus of the test's own with an unlocked gnome-keyring on it, which the test can
// stop (so that it holds every call without an answer), resume and restart, for a child
// that is to meet a keyring that hangs or comes back.
#include <map>
#include <string>
#include <sys/types.h>

#include "support/temp_home.hpp"
#include "support/test_desktop.hpp"

namespace meshlo::test {

class KeyringSession {
public:
    // The keyring keeps its files under `home`, which must outlive the session.
    explicit KeyringSession(const TempHome& home);
    ~KeyringSession();
    KeyringSession(const KeyringSession&) = delete;
    KeyringSession& operator=(const KeyringSession&) = delete;

    // HOME, the XDG folders and the bus, for a child's environment.
    std::map<std::string, std::string> env() const;

    void stop();     // the keyring gets SIGSTOP
    void resume();   // and SIGCONT
    void restart();  // a new keyring on the same bus and files, once the old one has ended

private:
    void start_keyring();
    bool secrets_owned() const;

    const TempHome& home_;
    std::string address_;
    pid_t bus_ = -1, keyring_ = -1;
};

}  // namespace meshlo::test
