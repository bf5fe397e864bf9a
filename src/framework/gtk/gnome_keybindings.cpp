/*
 * Looks through GNOME's settings for whatever would keep a key combination from reaching this
 * program. It compares the combination with each string-list key of the window manager's schema,
 * then checks whether the Activities key claims Super. Both lookups start from an installed
 * schema, because GSettings aborts the process when asked for a schema or key that does not exist.
 */
#include "framework/gtk/gnome_keybindings.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "framework/gtk/current_desktop.hpp"

namespace meshlo::framework::gtk {

namespace {

constexpr const char* schema_id = "org.gnome.desktop.wm.keybindings";

// Compares parsed keys, so spelling does not matter: "<Super>H" equals "<Super>h", while
// "<Shift><Super>h" differs in its modifiers. A string that does not parse yields key 0, and the
// test for 0 keeps two such strings from counting as equal.
bool same_keys(const char* a, const char* b) {
    guint key_a = 0, key_b = 0;
    auto mods_a = static_cast<GdkModifierType>(0), mods_b = static_cast<GdkModifierType>(0);
    gtk_accelerator_parse(a, &key_a, &mods_a);
    gtk_accelerator_parse(b, &key_b, &mods_b);
    return key_a != 0 && gdk_keyval_to_lower(key_a) == gdk_keyval_to_lower(key_b) && mods_a == mods_b;
}

// `key` must hold a list of strings, as g_settings_get_strv accepts no other type; the caller
// checks this.
bool binds(GSettings* settings, const char* key, const std::string& accelerator) {
    gchar** bound = g_settings_get_strv(settings, key);
    bool found = false;
    for (gchar** b = bound; *b && !found; ++b) found = same_keys(*b, accelerator.c_str());
    g_strfreev(bound);
    return found;
}

// The caller owns the returned reference and must unref it. TRUE extends the search to the parent
// sources, such as the system's schema directories.
GSettingsSchema* installed_schema(const char* id) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    return source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr;
}

std::optional<std::string> window_manager_shortcut_holding(const std::string& accelerator) {
    GSettingsSchema* schema = installed_schema(schema_id);
    if (!schema) return std::nullopt;
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    gchar** keys = g_settings_schema_list_keys(schema);
    std::optional<std::string> holder;
    // Stops at the first key that binds the combination, so one holder is named even if several
    // exist.
    for (gchar** k = keys; *k && !holder; ++k) {
        GSettingsSchemaKey* key = g_settings_schema_get_key(schema, *k);
        bool is_list = g_variant_type_equal(g_settings_schema_key_get_value_type(key), G_VARIANT_TYPE_STRING_ARRAY);
        g_settings_schema_key_unref(key);
        if (is_list && binds(settings, *k, accelerator))
            holder = std::string("its own shortcut `") + *k + "` (" + schema_id + ")";
    }
    g_strfreev(keys);
    g_object_unref(settings);
    g_settings_schema_unref(schema);
    return holder;
}

// While GNOME's Activities key is a Super key, GNOME takes Super for itself and no Super
// combination reaches anyone else.
std::optional<std::string> overlay_key_holding(const std::string& accelerator) {
    guint key = 0;
    auto mods = static_cast<GdkModifierType>(0);
    gtk_accelerator_parse(accelerator.c_str(), &key, &mods);
    // Without Super in the combination the Activities key cannot take it, so the settings are not
    // read.
    if (!(mods & GDK_SUPER_MASK)) return std::nullopt;
    GSettingsSchema* schema = installed_schema("org.gnome.mutter");
    if (!schema) return std::nullopt;
    std::optional<std::string> holder;
    if (g_settings_schema_has_key(schema, "overlay-key")) {
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        gchar* overlay = g_settings_get_string(settings, "overlay-key");
        // The prefix covers both "Super_L" and "Super_R", whichever side is set.
        if (g_str_has_prefix(overlay, "Super"))
            holder =
                std::string("its Activities key (org.gnome.mutter overlay-key ") + overlay + "), which takes Super";
        g_free(overlay);
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
    return holder;
}

}  // namespace

std::optional<std::string> gnome_shortcut_holding(const std::string& accelerator) {
    if (!current_desktop_is("GNOME")) return std::nullopt;
    // The window manager's binding goes first, so the message names the exact shortcut when there
    // is one.
    if (auto holder = window_manager_shortcut_holding(accelerator)) return holder;
    return overlay_key_holding(accelerator);
}

}  // namespace meshlo::framework::gtk
