#pragma once
// Entries in the desktop's Secret Service (libsecret), keyed by service and account.
// The backend is an interface so unit tests can use an in-memory store.
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace meshlo::platform {

struct SecretFailure {
    bool no_access;    // no Secret Service, or it refused to unlock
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

std::shared_ptr<SecretBackend> make_secret_service_backend();
std::shared_ptr<SecretBackend> make_memory_secret_backend();

}  // namespace meshlo::platform
