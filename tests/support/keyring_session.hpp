#pragma once
// A session bus of the test's own with an unlocked gnome-keyring on it, which the test can
// stop (so that it holds every call without an answer), resume and restart, for a child
// that is to meet a keyring that hangs or comes back. With prompts shown, the bus starts
// gcr's prompter on an X display of the session's own, where the test answers the keyring's
// unlock prompt as a user would.
#include <chrono>
#include <map>
#include <string>
#include <sys/types.h>

#include "support/temp_home.hpp"
#include "support/test_desktop.hpp"

namespace meshlo::test {

// The password scripts/test-keyring gives the login keyring.
inline const std::string test_keyring_password = "meshlo-test-keyring";

class KeyringSession {
public:
    enum class Prompts { none, shown };

    // The keyring keeps its files under `home`, which must outlive the session.
    explicit KeyringSession(const TempHome& home, Prompts prompts = Prompts::none);
    ~KeyringSession();
    KeyringSession(const KeyringSession&) = delete;
    KeyringSession& operator=(const KeyringSession&) = delete;

    // HOME, the XDG folders and the bus, for a child's environment.
    std::map<std::string, std::string> env() const;

    void stop();     // the keyring gets SIGSTOP
    void resume();   // and SIGCONT
    void restart();  // a new keyring on the same bus and files, once the old one has ended

    // Locks the login keyring: the next call that needs one of its items opens its unlock prompt.
    void lock();
    // Whether the unlock prompt is on the session's display within `timeout`.
    bool prompt_shown(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    void answer_prompt() const;   // types the keyring's password and Return
    void dismiss_prompt() const;  // Escape

private:
    void start_keyring();
    bool secrets_owned() const;
    // Runs an X client on the session's display; its output.
    std::string on_display(const std::string& command) const;

    const TempHome& home_;
    std::string address_, display_;
    pid_t xvfb_ = -1, bus_ = -1, keyring_ = -1;
};

}  // namespace meshlo::test
