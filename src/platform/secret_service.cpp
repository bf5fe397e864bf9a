#include "platform/secret_service.hpp"
#include "platform/secret_schema.hpp"

#include <libsecret/secret.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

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

using Clock = std::chrono::steady_clock;
using Found = std::optional<std::string>;

const char* const keyring_advice =
    "check that the desktop keyring is running and not stuck, or restart it, then try again";

// A bound as the user reads it: "5 seconds", "10 minutes".
std::string spoken(std::chrono::milliseconds bound) {
    auto in = [](long long n, const char* unit) { return std::to_string(n) + " " + unit + (n == 1 ? "" : "s"); };
    if (bound.count() % 60000 == 0) return in(bound.count() / 60000, "minute");
    if (bound.count() % 1000 == 0) return in(bound.count() / 1000, "second");
    return in(bound.count(), "millisecond");
}

// Why a call failed, as far as what to do next goes.
enum class Trouble {
    refused,            // the keyring answered with a failure
    stayed_locked,      // its unlock prompt was dismissed, or could not be shown
    gone,               // the connection or the keyring's session is no longer there
    not_answering,      // no answer within the bound
    prompt_unanswered,  // the unlock prompt stayed open past its bound
};

struct Failed {
    Trouble trouble;
    SecretFailure failure;
};

using Outcome = std::expected<Found, Failed>;

Failed stayed_locked() {
    return {Trouble::stayed_locked,
            {true,
             "the keyring stayed locked (its unlock prompt was dismissed or could not be shown); unlock it when it "
             "asks for its password, or in the desktop's keyring manager, then try again"}};
}

Failed given_up(Trouble trouble, const KeyringBounds& bounds) {
    if (trouble == Trouble::prompt_unanswered)
        return {trouble,
                {true, "the keyring's unlock prompt was not answered within " + spoken(bounds.prompt) +
                           ", so the call was given up; answer the prompt (or unlock the keyring in the desktop's "
                           "keyring manager), then try again"}};
    return {trouble, {true, "the keyring did not answer within " + spoken(bounds.answer) + "; " + keyring_advice}};
}

Failed to_failed(GError* error, const KeyringBounds& bounds) {
    Failed failed{Trouble::refused, {false, error->message ? error->message : "unknown error"}};
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT))
        failed = given_up(Trouble::not_answering, bounds);
    else if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
        failed = stayed_locked();
    else if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR)
        failed = {Trouble::gone, {true, failed.failure.text}};
    g_error_free(error);
    return failed;
}

// One call as its caller and the keyring thread share it. Whoever holds it last frees it: the
// caller, or libsecret's callback for an answer that came after the caller stopped waiting.
class CallState : public std::enable_shared_from_this<CallState> {
public:
    explicit CallState(const KeyringBounds& bounds)
        : bounds_(bounds), cancellable_(g_cancellable_new()), deadline_(Clock::now() + bounds.answer) {
        g_object_set_data(G_OBJECT(cancellable_), key, this);
    }
    ~CallState() {
        g_object_set_data(G_OBJECT(cancellable_), key, nullptr);
        g_object_unref(cancellable_);
    }
    CallState(const CallState&) = delete;
    CallState& operator=(const CallState&) = delete;

    const KeyringBounds& bounds() const { return bounds_; }
    GCancellable* cancellable() const { return cancellable_; }
    // The call a cancellable was made for, while libsecret works on it.
    static CallState* of(GCancellable* cancellable) {
        return cancellable ? static_cast<CallState*>(g_object_get_data(G_OBJECT(cancellable), key)) : nullptr;
    }

    // The keyring answered with a prompt: the user is asked, so the call waits for them.
    void prompt_opened() {
        std::lock_guard lock(mutex_);
        prompting_ = true;
        deadline_ = Clock::now() + bounds_.prompt;
        changed_.notify_all();
    }
    // The rest of the call is the keyring's own work again.
    void prompt_closed(bool dismissed) {
        std::lock_guard lock(mutex_);
        prompting_ = false;
        dismissed_ = dismissed_ || dismissed;
        deadline_ = Clock::now() + bounds_.answer;
        changed_.notify_all();
    }
    bool dismissed() {
        std::lock_guard lock(mutex_);
        return dismissed_;
    }

    void finish(Outcome outcome) {
        std::lock_guard lock(mutex_);
        if (!outcome_) outcome_ = std::move(outcome);
        changed_.notify_all();
    }

    // The call's outcome, or its failure once the bound that applies has passed.
    Outcome wait() {
        std::unique_lock lock(mutex_);
        while (!outcome_ && Clock::now() < deadline_) changed_.wait_until(lock, deadline_);
        if (outcome_) return *outcome_;
        return std::unexpected(given_up(prompting_ ? Trouble::prompt_unanswered : Trouble::not_answering, bounds_));
    }

private:
    static constexpr const char* key = "meshlo-keyring-call";

    const KeyringBounds bounds_;
    GCancellable* const cancellable_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Clock::time_point deadline_;
    bool prompting_ = false;
    bool dismissed_ = false;
    std::optional<Outcome> outcome_;
};

// A reference to a call that libsecret carries through a callback's user data.
gpointer held(std::shared_ptr<CallState> call) { return new std::shared_ptr<CallState>(std::move(call)); }
void drop_held(gpointer data) { delete static_cast<std::shared_ptr<CallState>*>(data); }

// The Secret Service connection's class, which tells the call when the keyring's unlock
// prompt opens and closes, and whether the user dismissed it. It runs the prompt itself (the
// Prompt method, then the Completed signal): libsecret's own tells no one that the prompt was
// dismissed, its asynchronous form never ends when that happens (it hands GTask a missing
// error), and a cancelled one ends twice once the keyring answers (GLib criticals). A prompt
// is never dismissed from here: gnome-keyring 42 aborts when its caller dismisses an open
// prompt, so a call given up leaves it to the user, whose answer still unlocks the keyring.
struct KeyringService {
    SecretService parent;
};
struct KeyringServiceClass {
    SecretServiceClass parent_class;
};
G_DEFINE_TYPE(KeyringService, keyring_service, SECRET_TYPE_SERVICE)

// A prompt from the time the keyring offered it until it ends, held by the Prompt method's
// call and the Completed signal's subscription.
struct OpenPrompt {
    OpenPrompt(GTask* task, std::shared_ptr<CallState> call, SecretPrompt* prompt, const GVariantType* return_type)
        : task(task),
          call(std::move(call)),
          prompt(SECRET_PROMPT(g_object_ref(prompt))),
          return_type(g_variant_type_copy(return_type)) {}
    OpenPrompt(const OpenPrompt&) = delete;
    OpenPrompt& operator=(const OpenPrompt&) = delete;

    GTask* const task;                      // what libsecret waits on
    const std::shared_ptr<CallState> call;  // none for a prompt outside a call
    SecretPrompt* const prompt;
    GVariantType* const return_type;
    guint completed = 0;  // the subscription to the Completed signal
    bool ended = false;
    ~OpenPrompt() {
        g_variant_type_free(return_type);
        g_object_unref(prompt);
        g_object_unref(task);
    }
};
using HeldPrompt = std::shared_ptr<OpenPrompt>;

void drop_held_prompt(gpointer data) { delete static_cast<HeldPrompt*>(data); }

GDBusConnection* connection_of(const OpenPrompt& open) {
    return g_dbus_proxy_get_connection(G_DBUS_PROXY(open.prompt));
}

// Ends the prompt once: with its result or `error` (either taken).
void end_prompt(const HeldPrompt& open, GVariant* result, GError* error, bool dismissed) {
    if (open->ended) {
        if (result) g_variant_unref(result);
        if (error) g_error_free(error);
        return;
    }
    open->ended = true;
    g_dbus_connection_signal_unsubscribe(connection_of(*open), open->completed);
    if (open->call) open->call->prompt_closed(dismissed);
    if (error)
        g_task_return_error(open->task, error);
    else
        g_task_return_pointer(open->task, result, result ? reinterpret_cast<GDestroyNotify>(g_variant_unref) : nullptr);
}

void on_prompt_completed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                         gpointer data) {
    HeldPrompt open = *static_cast<HeldPrompt*>(data);  // a copy: ending the prompt drops the subscription's
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)"))) return;
    gboolean dismissed = FALSE;
    GVariant* result = nullptr;
    g_variant_get(parameters, "(bv)", &dismissed, &result);
    // libsecret reads the result of a dismissed prompt too (an Unlock's: nothing unlocked).
    if (!g_variant_is_of_type(result, open->return_type)) {
        g_variant_unref(result);
        return end_prompt(open, nullptr,
                          g_error_new_literal(SECRET_ERROR, SECRET_ERROR_PROTOCOL,
                                              "the keyring's prompt ended with an answer of the wrong type"),
                          dismissed);
    }
    end_prompt(open, result, nullptr, dismissed);
}

void on_prompt_called(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<HeldPrompt> open(static_cast<HeldPrompt*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_proxy_call_finish(G_DBUS_PROXY(source), result, &error);
    if (reply) g_variant_unref(reply);
    if (error) end_prompt(*open, nullptr, error, false);
}

void keyring_service_prompt_async(SecretService* self, SecretPrompt* prompt, const GVariantType* return_type,
                                  GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) {
    CallState* call = CallState::of(cancellable);
    auto open = std::make_shared<OpenPrompt>(g_task_new(self, cancellable, callback, user_data),
                                             call ? call->shared_from_this() : nullptr, prompt, return_type);
    auto* proxy = G_DBUS_PROXY(prompt);
    open->completed = g_dbus_connection_signal_subscribe(
        connection_of(*open), g_dbus_proxy_get_name(proxy), "org.freedesktop.Secret.Prompt", "Completed",
        g_dbus_proxy_get_object_path(proxy), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_prompt_completed,
        new HeldPrompt(open), drop_held_prompt);
    if (call) call->prompt_opened();
    g_dbus_proxy_call(proxy, "Prompt", g_variant_new("(s)", ""), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
                      on_prompt_called, new HeldPrompt(open));
}

GVariant* keyring_service_prompt_finish(SecretService*, GAsyncResult* result, GError** error) {
    return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

void keyring_service_init(KeyringService*) {}

void keyring_service_class_init(KeyringServiceClass* klass) {
    klass->parent_class.prompt_async = keyring_service_prompt_async;
    klass->parent_class.prompt_finish = keyring_service_prompt_finish;
}

struct Request {
    enum class Kind { lookup, store, clear } kind;
    std::string service, account, label, value;
};

// The thread every libsecret call runs and ends on. Its main context lives as long as the
// program, so an answer that comes after its caller stopped waiting is still handled, and
// the connection's signals always have a loop to arrive on.
class KeyringThread {
public:
    static KeyringThread& get() {
        static KeyringThread* const thread = new KeyringThread;  // runs until the program ends
        return *thread;
    }

    // Makes the call; its outcome reaches `call`.
    void start(std::shared_ptr<CallState> call, Request request) {
        auto* step = new Step{std::move(call), std::move(request), nullptr};
        g_main_context_invoke_full(context_, G_PRIORITY_DEFAULT, on_start, step, nullptr);
    }
    // Stops libsecret's work on a call whose caller no longer waits (an open prompt stays for
    // the user); done on this thread, where the call's handlers run.
    void cancel(std::shared_ptr<CallState> call) {
        g_main_context_invoke_full(context_, G_PRIORITY_DEFAULT, on_cancel, held(std::move(call)), drop_held);
    }

    std::uint64_t connection() const { return connection_; }
    // The next call opens a new connection, unless one was opened since `seen`.
    void reconnect(std::uint64_t seen) { connection_.compare_exchange_strong(seen, seen + 1); }

private:
    struct Step {
        std::shared_ptr<CallState> call;
        Request request;
        SecretService* service;  // a reference of the step's own
        ~Step() {
            if (service) g_object_unref(service);
        }
    };

    KeyringThread() : context_(g_main_context_new()) {
        std::thread([context = context_] {
            g_main_context_push_thread_default(context);
            for (;;) g_main_context_iteration(context, TRUE);
        }).detach();
    }

    static gboolean on_cancel(gpointer data) {
        g_cancellable_cancel((*static_cast<std::shared_ptr<CallState>*>(data))->cancellable());
        return G_SOURCE_REMOVE;
    }

    static gboolean on_start(gpointer data) {
        auto* step = static_cast<Step*>(data);
        KeyringThread& self = get();
        std::uint64_t wanted = self.connection_;
        if (self.service_ && self.service_connection_ == wanted) {
            step->service = SECRET_SERVICE(g_object_ref(self.service_));
            begin(step);
        } else {
            g_clear_object(&self.service_);
            secret_service_open(keyring_service_get_type(), nullptr, SECRET_SERVICE_OPEN_SESSION,
                                step->call->cancellable(), on_opened, step);
        }
        return G_SOURCE_REMOVE;
    }

    static void on_opened(GObject*, GAsyncResult* result, gpointer data) {
        auto* step = static_cast<Step*>(data);
        GError* error = nullptr;
        step->service = secret_service_open_finish(result, &error);
        if (error) return end(step, std::unexpected(to_failed(error, step->call->bounds())));
        KeyringThread& self = get();
        if (!self.service_) {
            self.service_ = SECRET_SERVICE(g_object_ref(step->service));
            self.service_connection_ = self.connection_;
        }
        begin(step);
    }

    static GHashTable* attributes(const Request& r) {
        return secret_attributes_build(secret_schema(), "service", r.service.c_str(), "account", r.account.c_str(),
                                       nullptr);
    }

    static void begin(Step* step) {
        const Request& r = step->request;
        GHashTable* attrs = attributes(r);
        GCancellable* cancellable = step->call->cancellable();
        switch (r.kind) {
            case Request::Kind::lookup:
                secret_service_lookup(step->service, secret_schema(), attrs, cancellable, on_looked_up, step);
                break;
            case Request::Kind::store: {
                SecretValue* secret =
                    secret_value_new(r.value.data(), static_cast<gssize>(r.value.size()), "text/plain");
                secret_service_store(step->service, secret_schema(), attrs, SECRET_COLLECTION_DEFAULT, r.label.c_str(),
                                     secret, cancellable, on_stored, step);
                secret_value_unref(secret);
                break;
            }
            case Request::Kind::clear:
                // libsecret leaves a locked item in place and calls that done, so the items are
                // unlocked first (the keyring prompts for that).
                secret_service_search(step->service, secret_schema(), attrs,
                                      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                                      cancellable, on_unlocked_for_clear, step);
                break;
        }
        g_hash_table_unref(attrs);
    }

    static void end(Step* step, Outcome outcome) {
        step->call->finish(std::move(outcome));
        delete step;
    }

    static void on_looked_up(GObject*, GAsyncResult* result, gpointer data) {
        auto* step = static_cast<Step*>(data);
        GError* error = nullptr;
        SecretValue* value = secret_service_lookup_finish(step->service, result, &error);
        if (error) return end(step, std::unexpected(to_failed(error, step->call->bounds())));
        // A dismissed prompt leaves the item locked, which libsecret reports as no item.
        if (!value) return end(step, step->call->dismissed() ? Outcome(std::unexpected(stayed_locked())) : Found{});
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        Found found(std::string(bytes ? bytes : "", length));
        secret_value_unref(value);
        end(step, std::move(found));
    }

    static void on_stored(GObject*, GAsyncResult* result, gpointer data) {
        auto* step = static_cast<Step*>(data);
        GError* error = nullptr;
        gboolean stored = secret_service_store_finish(step->service, result, &error);
        if (error) return end(step, std::unexpected(to_failed(error, step->call->bounds())));
        if (!stored) return end(step, std::unexpected(Failed{Trouble::refused, {false, "the item was not stored"}}));
        end(step, Found{});
    }

    static void on_unlocked_for_clear(GObject*, GAsyncResult* result, gpointer data) {
        auto* step = static_cast<Step*>(data);
        GError* error = nullptr;
        GList* items = secret_service_search_finish(step->service, result, &error);
        if (error) return end(step, std::unexpected(to_failed(error, step->call->bounds())));
        bool locked = false;
        for (GList* i = items; i; i = i->next) locked = locked || secret_item_get_locked(SECRET_ITEM(i->data));
        g_list_free_full(items, g_object_unref);
        if (locked) return end(step, std::unexpected(stayed_locked()));
        GHashTable* attrs = attributes(step->request);
        secret_service_clear(step->service, secret_schema(), attrs, step->call->cancellable(), on_cleared, step);
        g_hash_table_unref(attrs);
    }

    static void on_cleared(GObject*, GAsyncResult* result, gpointer data) {
        auto* step = static_cast<Step*>(data);
        GError* error = nullptr;
        secret_service_clear_finish(step->service, result, &error);
        if (error) return end(step, std::unexpected(to_failed(error, step->call->bounds())));
        end(step, Found{});
    }

    GMainContext* const context_;
    std::atomic<std::uint64_t> connection_ = 0;
    // This thread's alone.
    SecretService* service_ = nullptr;
    std::uint64_t service_connection_ = 0;
};

// One call: made on the keyring thread, waited for here until its bound.
Outcome perform(const KeyringBounds& bounds, Request request) {
    auto call = std::make_shared<CallState>(bounds);
    KeyringThread::get().start(call, std::move(request));
    auto outcome = call->wait();
    if (!outcome &&
        (outcome.error().trouble == Trouble::not_answering || outcome.error().trouble == Trouble::prompt_unanswered))
        KeyringThread::get().cancel(call);
    return outcome;
}

// What the program knows of the keyring across calls: whether it was found not to answer.
class KeyringWatch : public std::enable_shared_from_this<KeyringWatch> {
public:
    explicit KeyringWatch(KeyringBounds bounds) : bounds_(bounds) {}

    // Makes the call, unless the keyring is known not to answer: then fails at once and lets
    // a trial call find out, away from the caller, whether it answers again.
    std::expected<Found, SecretFailure> call(Request request) {
        {
            std::lock_guard lock(mutex_);
            if (!answering_) {
                start_trial_locked();
                return std::unexpected(SecretFailure{true, not_answering_text()});
            }
        }
        auto outcome = run(std::move(request));
        if (!outcome) return std::unexpected(outcome.error().failure);
        return std::move(*outcome);
    }

private:
    std::string not_answering_text() const {
        return "the keyring is not answering (a recent call got no answer within " + spoken(bounds_.answer) +
               "), so the call was not made; " + keyring_advice;
    }

    // Makes the call, once more on a new connection when the one held has gone: a restarted
    // keyring leaves it pointing at a bus name and a session that no longer exist.
    Outcome run(Request request) {
        KeyringThread& thread = KeyringThread::get();
        std::uint64_t connection = thread.connection();
        auto outcome = perform(bounds_, request);
        if (!outcome && outcome.error().trouble == Trouble::gone) {
            thread.reconnect(connection);
            outcome = perform(bounds_, std::move(request));
        }
        std::lock_guard lock(mutex_);
        if (outcome)
            answering_ = true;
        else if (outcome.error().trouble == Trouble::not_answering)
            answering_ = false;
        return outcome;
    }

    void start_trial_locked() {
        if (trial_running_) return;
        trial_running_ = true;
        auto started = tasks::spawn([self = shared_from_this()] {
            // No item has an empty account, so the trial never opens an unlock prompt.
            (void)self->run({Request::Kind::lookup, app_identifier, "", "", ""});
            std::lock_guard lock(self->mutex_);
            self->trial_running_ = false;
        });
        if (!started) trial_running_ = false;
    }

    const KeyringBounds bounds_;
    std::mutex mutex_;
    bool answering_ = true;
    bool trial_running_ = false;
};

class SecretServiceBackend final : public SecretBackend {
public:
    explicit SecretServiceBackend(KeyringBounds bounds) : watch_(std::make_shared<KeyringWatch>(bounds)) {}

    std::expected<std::optional<std::string>, SecretFailure> lookup(const std::string& service,
                                                                    const std::string& account) override {
        return watch_->call({Request::Kind::lookup, service, account, "", ""});
    }

    std::expected<void, SecretFailure> store(const std::string& service, const std::string& account,
                                             const std::string& label, const std::string& value) override {
        auto done = watch_->call({Request::Kind::store, service, account, label, value});
        if (!done) return std::unexpected(done.error());
        return {};
    }

    std::expected<void, SecretFailure> clear(const std::string& service, const std::string& account) override {
        auto done = watch_->call({Request::Kind::clear, service, account, "", ""});
        if (!done) return std::unexpected(done.error());
        return {};
    }

private:
    std::shared_ptr<KeyringWatch> watch_;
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

std::shared_ptr<SecretBackend> make_secret_service_backend(KeyringBounds bounds) {
    return std::make_shared<SecretServiceBackend>(bounds);
}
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
