#pragma once
// Entries in the desktop's Secret Service (libsecret), keyed by service and account.
// The backend is an interface so unit tests can use an in-memory store.
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace meshlo::platform {

struct SecretFailure {
    bool no_access;    // no Secret Service, it does not answer, or it stayed locked
    std::string text;  // the OS-level description
};

class SecretBackend {
public:
    virtual ~SecretBackend() = default;
    // The stored bytes, or none when there is no entry.
    virtual std::expected<std::optional<std::string>, SecretFailure> lookup(const std::string& service,
                                                                            const std::string& account) = 0;
    virtual std::expected<void, SecretFailure> store(const std::string& service, const std::string& account,
                                                     const std::string& label, const std::string& value) = 0;
    // Succeeds also when there was no entry.
    virtual std::expected<void, SecretFailure> clear(const std::string& service, const std::string& account) = 0;
};

// The process-wide backend: the Secret Service unless a test installed another.
SecretBackend& secret_backend();
void set_secret_backend(std::shared_ptr<SecretBackend> backend);

// How long a Secret Service call waits: for the keyring to answer at all, and for the user
// while the keyring's unlock prompt is open. The prompt's is long enough to find the prompt and
// type a password (more than once), and bounded so that a prompt left on a screen does not
// hold the secret writes queued behind the call, or the page waiting for its answer, for ever.
struct KeyringBounds {
    std::chrono::milliseconds answer = std::chrono::seconds(5);
    std::chrono::milliseconds prompt = std::chrono::minutes(10);
};

std::shared_ptr<SecretBackend> make_secret_service_backend(KeyringBounds bounds = {});
std::shared_ptr<SecretBackend> make_memory_secret_backend();

}  // namespace meshlo::platform
