#include "platform/secret_service.hpp"
#include "platform/secret_schema.hpp"

#include <libsecret/secret.h>

#include <cstdint>
#include <map>
#include <mutex>

#include "base/tasks.hpp"
#include "platform/folders.hpp"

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

// How long one call may wait for the keyring; past it the keyring is taken as not answering.
constexpr unsigned call_bound_seconds = 5;

const char* const keyring_advice =
    "check that the desktop keyring is running and not stuck, or restart it, then try again";

// Why a call failed, as far as what to do next goes.
enum class Trouble {
    refused,        // the keyring answered with a failure
    gone,           // the connection or the keyring's session is no longer there
    not_answering,  // no answer within the bound
};

struct Failed {
    Trouble trouble;
    SecretFailure failure;
};

Failed to_failed(GError* error, bool timed_out) {
    Trouble trouble = Trouble::refused;
    std::string text = error->message ? error->message : "unknown error";
    if (timed_out || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT)) {
        trouble = Trouble::not_answering;
        text =
            "the keyring did not answer within " + std::to_string(call_bound_seconds) + " seconds; " + keyring_advice;
    } else if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR) {
        trouble = Trouble::gone;
    }
    bool no_access =
        trouble != Trouble::refused || (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED);
    g_error_free(error);
    return {trouble, {no_access, std::move(text)}};
}

// One asynchronous libsecret call, run to its end on a main context of this thread's own
// and cancelled once the bound has passed.
class BoundedCall {
public:
    BoundedCall() : context_(g_main_context_new()), cancellable_(g_cancellable_new()) {
        g_main_context_push_thread_default(context_);
    }
    ~BoundedCall() {
        if (result_) g_object_unref(result_);
        g_object_unref(cancellable_);
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    BoundedCall(const BoundedCall&) = delete;
    BoundedCall& operator=(const BoundedCall&) = delete;

    GCancellable* cancellable() const { return cancellable_; }
    static void on_done(GObject*, GAsyncResult* result, gpointer self) {
        static_cast<BoundedCall*>(self)->result_ = G_ASYNC_RESULT(g_object_ref(result));
    }

    // The call's result, once it has ended.
    GAsyncResult* wait() {
        GSource* timer = g_timeout_source_new_seconds(call_bound_seconds);
        g_source_set_callback(timer, on_bound, this, nullptr);
        g_source_attach(timer, context_);
        while (!result_) g_main_context_iteration(context_, TRUE);
        g_source_destroy(timer);
        g_source_unref(timer);
        return result_;
    }
    bool timed_out() const { return timed_out_; }

private:
    static gboolean on_bound(gpointer self) {
        auto* call = static_cast<BoundedCall*>(self);
        call->timed_out_ = true;
        g_cancellable_cancel(call->cancellable_);
        return G_SOURCE_REMOVE;
    }

    GMainContext* context_;
    GCancellable* cancellable_;
    GAsyncResult* result_ = nullptr;
    bool timed_out_ = false;
};

template <class T>
using Attempt = std::expected<T, Failed>;

Attempt<std::optional<std::string>> lookup_once(const std::string& service, const std::string& account) {
    BoundedCall call;
    secret_password_lookup(secret_schema(), call.cancellable(), BoundedCall::on_done, &call, "service", service.c_str(),
                           "account", account.c_str(), nullptr);
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_finish(call.wait(), &error);
    if (error) return std::unexpected(to_failed(error, call.timed_out()));
    if (!value) return std::optional<std::string>{};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string out(bytes ? bytes : "", length);
    secret_value_unref(value);
    return std::optional<std::string>(std::move(out));
}

Attempt<void> store_once(const std::string& service, const std::string& account, const std::string& label,
                         const std::string& value) {
    BoundedCall call;
    SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
    secret_password_store_binary(secret_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret, call.cancellable(),
                                 BoundedCall::on_done, &call, "service", service.c_str(), "account", account.c_str(),
                                 nullptr);
    secret_value_unref(secret);
    GError* error = nullptr;
    gboolean ok = secret_password_store_finish(call.wait(), &error);
    if (error) return std::unexpected(to_failed(error, call.timed_out()));
    if (!ok) return std::unexpected(Failed{Trouble::refused, {false, "the item was not stored"}});
    return {};
}

Attempt<void> clear_once(const std::string& service, const std::string& account) {
    BoundedCall call;
    secret_password_clear(secret_schema(), call.cancellable(), BoundedCall::on_done, &call, "service", service.c_str(),
                          "account", account.c_str(), nullptr);
    GError* error = nullptr;
    secret_password_clear_finish(call.wait(), &error);
    if (error) return std::unexpected(to_failed(error, call.timed_out()));
    return {};
}

// What the program knows of the keyring across calls: the connection it holds, and whether
// the keyring was found not to answer.
class KeyringWatch : public std::enable_shared_from_this<KeyringWatch> {
public:
    // Runs `attempt`, unless the keyring is known not to answer: then fails at once and lets
    // a trial call find out, away from the caller, whether it answers again.
    template <class T>
    std::expected<T, SecretFailure> call(const std::function<Attempt<T>()>& attempt) {
        {
            std::lock_guard lock(mutex_);
            if (!answering_) {
                start_trial_locked();
                return std::unexpected(SecretFailure{true, not_answering_text()});
            }
        }
        auto outcome = run(attempt);
        if (!outcome) return std::unexpected(outcome.error().failure);
        if constexpr (std::is_void_v<T>)
            return {};
        else
            return std::move(*outcome);
    }

private:
    static std::string not_answering_text() {
        return "the keyring is not answering (a recent call got no answer within " +
               std::to_string(call_bound_seconds) + " seconds), so the call was not made; " + keyring_advice;
    }

    // Runs `attempt`, once more on a new connection when the one held has gone: a restarted
    // keyring leaves it pointing at a bus name and a session that no longer exist.
    template <class T>
    Attempt<T> run(const std::function<Attempt<T>()>& attempt) {
        std::uint64_t connection = current_connection();
        auto outcome = attempt();
        if (!outcome && outcome.error().trouble == Trouble::gone) {
            reconnect(connection);
            outcome = attempt();
        }
        std::lock_guard lock(mutex_);
        if (outcome)
            answering_ = true;
        else if (outcome.error().trouble == Trouble::not_answering)
            answering_ = false;
        return outcome;
    }

    std::uint64_t current_connection() {
        std::lock_guard lock(mutex_);
        return connection_;
    }

    void reconnect(std::uint64_t seen) {
        std::lock_guard lock(mutex_);
        if (seen != connection_) return;  // another call has already done it
        secret_service_disconnect();
        ++connection_;
    }

    void start_trial_locked() {
        if (trial_running_) return;
        trial_running_ = true;
        auto started = tasks::spawn([self = shared_from_this()] {
            (void)self->run<std::optional<std::string>>([] { return lookup_once(app_identifier, ""); });
            std::lock_guard lock(self->mutex_);
            self->trial_running_ = false;
        });
        if (!started) trial_running_ = false;
    }

    std::mutex mutex_;
    bool answering_ = true;
    bool trial_running_ = false;
    std::uint64_t connection_ = 0;
};

class SecretServiceBackend final : public SecretBackend {
public:
    std::expected<std::optional<std::string>, SecretFailure> lookup(const std::string& service,
                                                                    const std::string& account) override {
        return watch_->call<std::optional<std::string>>([&] { return lookup_once(service, account); });
    }

    std::expected<void, SecretFailure> store(const std::string& service, const std::string& account,
                                             const std::string& label, const std::string& value) override {
        return watch_->call<void>([&] { return store_once(service, account, label, value); });
    }

    std::expected<void, SecretFailure> clear(const std::string& service, const std::string& account) override {
        return watch_->call<void>([&] { return clear_once(service, account); });
    }

private:
    std::shared_ptr<KeyringWatch> watch_ = std::make_shared<KeyringWatch>();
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
