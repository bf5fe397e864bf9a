#pragma once
// A stand-in for the XDG desktop portal's GlobalShortcuts on the private session bus, as a
// Wayland desktop offers it: sessions and bindings answered through Request objects and their
// Response signal, activations sent as the Activated signal, and the host-program registry.
// Everything runs on the calling thread's default main context, which waits spin.
#include <chrono>
#include <gio/gio.h>
#include <string>

namespace meshlo::test {

enum class PortalAnswer {
    binds,          // the shortcut gets the keys it asked for
    binds_no_keys,  // bound, but the desktop gave it no trigger (the keys are taken)
    cancelled,      // the user declined the desktop's dialog (response 1)
};

class PortalStandIn {
public:
    explicit PortalStandIn(PortalAnswer answer = PortalAnswer::binds);
    ~PortalStandIn();
    PortalStandIn(const PortalStandIn&) = delete;
    PortalStandIn& operator=(const PortalStandIn&) = delete;

    // Spins the default main context until a shortcut has been bound (or refused).
    bool wait_for_binding(std::chrono::milliseconds timeout);

    // What the program sent.
    std::string registered_app_id() const { return app_id_; }
    std::string shortcut_id() const { return shortcut_id_; }
    std::string preferred_trigger() const { return preferred_trigger_; }
    std::string description() const { return description_; }

    // The desktop saw the bound keys pressed: Activated, then Deactivated, to the session's owner.
    void press();

private:
    static void on_method(GDBusConnection*, const char* sender, const char* path, const char* interface,
                          const char* method, GVariant* params, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                     GError**, gpointer self);
    // Answers the call with a Request object at the path the caller's token names, and sends its
    // Response once the reply is out.
    void answer_with_request(const char* sender, GVariant* options, GDBusMethodInvocation* invocation, guint32 response,
                             GVariant* results);
    GVariant* bind_results() const;

    PortalAnswer answer_;
    GDBusConnection* bus_ = nullptr;
    guint owner_id_ = 0;
    guint portal_object_ = 0;
    guint registry_object_ = 0;
    std::string app_id_;
    std::string session_;
    std::string session_owner_;
    std::string shortcut_id_;
    std::string preferred_trigger_;
    std::string description_;
    bool bound_ = false;
};

}  // namespace meshlo::test
