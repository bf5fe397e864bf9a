#include "config/secrets.hpp"

#include "base/text.hpp"
#include "build_settings.hpp"
#include "platform/folders.hpp"
#include "platform/secret_service.hpp"

namespace meshlo::config {

namespace {

constexpr std::size_t user_limit = 513;             // bytes of the name's UTF-8 form
constexpr std::size_t label_limit = 256;            // bytes of the item label's UTF-8 form
constexpr std::size_t password_limit_bytes = 2560;  // bytes of the value's UTF-16 form

std::string attribute_too_long(const char* attribute, std::size_t limit) {
    return "Attribute '" + std::string(attribute) + "' is longer than platform limit of " + std::to_string(limit) +
           " chars";
}

std::string client_message(const platform::SecretFailure& f) {
    return (f.no_access ? "Couldn't access platform secure storage: " : "Platform secure storage failure: ") + f.text;
}

// The item's label: who wrote it, for which service and under which name.
std::string item_label(const std::string& name) {
    return std::string("Harlix Meshlo V2 ") + build::version + " credential store: " + name + " for " +
           platform::app_identifier;
}

// Forming the entry: the name is the account and part of the item's label; only their
// lengths and a NUL can be refused. Every operation checks this first, so a name that
// cannot be stored cannot be looked up or deleted either.
Result<> check_entry(const std::string& name) {
    if (name.size() > user_limit) return fail(attribute_too_long("user", user_limit));
    if (text::has_nul(name)) return fail("Attribute 'user' cannot contain a NUL character");
    if (item_label(name).size() > label_limit) return fail(attribute_too_long("comment", label_limit));
    return {};
}

}  // namespace

Result<std::optional<std::string>> read_secret(const std::string& name) {
    TRY(check_entry(name));
    auto found = platform::secret_backend().lookup(platform::app_identifier, name);
    if (!found) return fail("keyring read failed for " + name + ": " + client_message(found.error()));
    const std::optional<std::string>& secret = *found;
    if (secret && !text::is_valid_utf8(*secret))
        return fail("keyring read failed for " + name + ": Password cannot be UTF-8 encoded");
    return secret;
}

Result<> write_secret(const std::string& name, const std::string& value) {
    TRY(check_entry(name));
    std::string label = item_label(name);
    if (text::utf16_length(value) * 2 > password_limit_bytes)
        return fail("keyring write failed for " + name + ": " + attribute_too_long("password", password_limit_bytes));
    auto stored = platform::secret_backend().store(platform::app_identifier, name, label, value);
    if (!stored) return fail("keyring write failed for " + name + ": " + client_message(stored.error()));
    return {};
}

Result<> delete_secret(const std::string& name) {
    TRY(check_entry(name));
    auto cleared = platform::secret_backend().clear(platform::app_identifier, name);
    if (!cleared) return fail("keyring delete failed for " + name + ": " + client_message(cleared.error()));
    return {};
}

}  // namespace meshlo::config
