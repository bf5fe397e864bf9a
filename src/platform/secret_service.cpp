#include "platform/secret_service.hpp"
#include "platform/secret_schema.hpp"

#include <libsecret/secret.h>
#include <map>
#include <mutex>

namespace meshlo::platform {

const SecretSchema* secret_schema() {
    static const SecretSchema s = {
        "com.harlix.meshlo.v2.Secret",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &s;
}

namespace {

SecretFailure to_failure(GError* error) {
    bool no_access = error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR ||
                     (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED);
    SecretFailure f{no_access, error->message ? error->message : "unknown error"};
    g_error_free(error);
    return f;
}

class SecretServiceBackend final : public SecretBackend {
public:
    std::expected<std::optional<std::string>, SecretFailure> lookup(const std::string& service,
                                                                    const std::string& account) override {
        GError* error = nullptr;
        SecretValue* value = secret_password_lookup_binary_sync(secret_schema(), nullptr, &error, "service",
                                                                service.c_str(), "account", account.c_str(), nullptr);
        if (error) return std::unexpected(to_failure(error));
        if (!value) return std::optional<std::string>{};
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        std::string out(bytes ? bytes : "", length);
        secret_value_unref(value);
        return std::optional<std::string>(std::move(out));
    }

    std::expected<void, SecretFailure> store(const std::string& service, const std::string& account,
                                             const std::string& label, const std::string& value) override {
        GError* error = nullptr;
        SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
        gboolean ok = secret_password_store_binary_sync(secret_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                        secret, nullptr, &error, "service", service.c_str(), "account",
                                                        account.c_str(), nullptr);
        secret_value_unref(secret);
        if (error) return std::unexpected(to_failure(error));
        if (!ok) return std::unexpected(SecretFailure{false, "the item was not stored"});
        return {};
    }

    std::expected<void, SecretFailure> clear(const std::string& service, const std::string& account) override {
        GError* error = nullptr;
        secret_password_clear_sync(secret_schema(), nullptr, &error, "service", service.c_str(), "account",
                                   account.c_str(), nullptr);
        if (error) return std::unexpected(to_failure(error));
        return {};
    }
};

class MemoryBackend final : public SecretBackend {
public:
    std::expected<std::optional<std::string>, SecretFailure> lookup(const std::string& service,
                                                                    const std::string& account) override {
        std::lock_guard lock(mutex_);
        auto it = items_.find({service, account});
        if (it == items_.end()) return std::optional<std::string>{};
        return std::optional<std::string>(it->second);
    }
    std::expected<void, SecretFailure> store(const std::string& service, const std::string& account, const std::string&,
                                             const std::string& value) override {
        std::lock_guard lock(mutex_);
        items_[{service, account}] = value;
        return {};
    }
    std::expected<void, SecretFailure> clear(const std::string& service, const std::string& account) override {
        std::lock_guard lock(mutex_);
        items_.erase({service, account});
        return {};
    }

private:
    std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string> items_;
};

std::mutex backend_mutex;
std::shared_ptr<SecretBackend> installed;

}  // namespace

std::shared_ptr<SecretBackend> make_secret_service_backend() { return std::make_shared<SecretServiceBackend>(); }
std::shared_ptr<SecretBackend> make_memory_secret_backend() { return std::make_shared<MemoryBackend>(); }

SecretBackend& secret_backend() {
    std::lock_guard lock(backend_mutex);
    if (!installed) installed = make_secret_service_backend();
    return *installed;
}

void set_secret_backend(std::shared_ptr<SecretBackend> backend) {
    std::lock_guard lock(backend_mutex);
    installed = std::move(backend);
}

}  // namespace meshlo::platform
