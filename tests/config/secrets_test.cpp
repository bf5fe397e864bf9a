// Runs against the real Secret Service of the test session.
#include <gtest/gtest.h>

#include "build_settings.hpp"
#include "config/secrets.hpp"
#include "platform/folders.hpp"
#include "platform/secret_schema.hpp"
#include "platform/secret_service.hpp"
#include "support/host_process.hpp"

using namespace meshlo;
using config::read_secret;
using config::write_secret;

namespace {

// Builds a name that other runs are unlikely to share, as the keyring outlives the test. Nothing
// here seeds rand(), so its sequence can repeat from run to run; the pid tells processes apart and
// rand() the names within one process.
std::string unique(const std::string& base) {
    return base + "_" + std::to_string(::getpid()) + "_" + std::to_string(rand());
}

// The label the keyring shows for the entry of that name, read straight from the Secret Service.
std::optional<std::string> stored_label(const std::string& name) {
    // The attribute pairs are variadic and end at the null pointer. SECRET_SEARCH_ALL asks for
    // every match instead of one, but the label is taken from the first.
    GError* error = nullptr;
    GList* items = secret_password_search_sync(platform::secret_schema(), SECRET_SEARCH_ALL, nullptr, &error, "service",
                                               platform::app_identifier, "account", name.c_str(), nullptr);
    // ADD_FAILURE records the failure and goes on, since the fatal ASSERT macros cannot be used in
    // a function that returns a value. The caller then sees nullopt, as for a missing entry, but
    // the test has already failed.
    if (error) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return std::nullopt;
    }
    std::optional<std::string> label;
    // GLib's empty list is a null pointer, so no match leaves nullopt, while an item without a
    // label gives a present but empty string.
    if (items) {
        // The returned text belongs to the caller: it is copied into the string before g_free
        // releases it.
        gchar* text = secret_retrievable_get_label(SECRET_RETRIEVABLE(items->data));
        label = text ? text : "";
        g_free(text);
    }
    // Drops the reference to each item along with the list's nodes; a null list is fine here.
    g_list_free_full(items, g_object_unref);
    return label;
}

TEST(Secrets, ValuesRoundTripExactly) {
    // The last value sits exactly on the size limit: 1280 characters at two bytes each in UTF-16
    // make 2560.
    for (std::string value :
         {std::string(""), std::string("  spaced\n"), std::string("ünïcødé ✓ 𝄞"), std::string(1280, 'x')}) {
        std::string name = unique("ROUND_TRIP");
        ASSERT_TRUE(write_secret(name, value));
        auto read = read_secret(name);
        ASSERT_TRUE(read) << read.error().message();
        ASSERT_TRUE(read->has_value()) << "an empty value is an entry, not a deletion";
        EXPECT_EQ(**read, value);
        ASSERT_TRUE(config::delete_secret(name));
        // After the deletion the read still succeeds, with no value inside: the outer result tells
        // failure, the inner optional absence.
        auto gone = read_secret(name);
        ASSERT_TRUE(gone);
        EXPECT_FALSE(gone->has_value());
    }
}

TEST(Secrets, DeletingAMissingEntrySucceedsTwice) {
    std::string name = unique("NEVER_STORED");
    EXPECT_TRUE(config::delete_secret(name));
    EXPECT_TRUE(config::delete_secret(name));
}

TEST(Secrets, LimitsAndTheirMessages) {
    std::string name = unique("LIMITS");
    // One character past the limit: 1281 × 2 = 2562 bytes, though the message calls the 2560
    // chars.
    auto too_long = write_secret(name, std::string(1281, 'x'));
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().message(), "keyring write failed for " + name +
                                              ": Attribute 'password' is longer than platform limit of 2560 chars");
    // Characters outside the Basic Multilingual Plane count as two code units.
    std::string astral;
    for (int i = 0; i < 641; ++i) astral += "𝄞";
    EXPECT_FALSE(write_secret(name, astral));
    // Each 𝄞 takes four bytes in UTF-8, so substr(4) drops exactly one. The 641 make 1282 code
    // units and are refused; the 640 left make 1280 and just fit.
    EXPECT_TRUE(write_secret(name, astral.substr(4)));
    EXPECT_TRUE(config::delete_secret(name));

    // A name of 514 breaks the label's limit as well, so the message also shows that the user
    // limit is checked first. It comes without the "keyring … failed" prefix that the value's
    // limit has.
    std::string long_name(514, 'N');
    const std::string user_message = "Attribute 'user' is longer than platform limit of 513 chars";
    EXPECT_EQ(read_secret(long_name).error().message(), user_message);
    EXPECT_EQ(write_secret(long_name, "v").error().message(), user_message);
    EXPECT_EQ(config::delete_secret(long_name).error().message(), user_message);
    // A name the user limit lets through can still break the label's limit.
    EXPECT_EQ(read_secret(std::string(513, 'N')).error().message(),
              "Attribute 'comment' is longer than platform limit of 256 chars");
}

TEST(Secrets, ItemLabelNamesTheWriterAndKeepsItsLimit) {
    std::string name = unique("LABELLED");
    ASSERT_TRUE(write_secret(name, "v"));
    const std::string expected =
        std::string("Harlix Meshlo V2 ") + build::version + " credential store: " + name + " for com.harlix.meshlo.v2";
    EXPECT_EQ(stored_label(name), expected);
    EXPECT_TRUE(config::delete_secret(name));

    // The longest name whose label fits in 256 bytes is stored; one byte more is refused.
    const std::size_t longest = 256 - (expected.size() - name.size());
    // The subtraction is unsigned, so the generated name must stay shorter than the longest one
    // allowed.
    std::string fits = name + std::string(longest - name.size(), 'x');
    ASSERT_TRUE(write_secret(fits, "v"));
    // value_or turns a missing entry into size 0, which fails the comparison instead of reading an
    // empty optional.
    EXPECT_EQ(stored_label(fits).value_or("").size(), 256u);
    EXPECT_TRUE(config::delete_secret(fits));
    const std::string comment_message = "Attribute 'comment' is longer than platform limit of 256 chars";
    auto refused = write_secret(fits + "x", "v");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), comment_message);
    // The refused write must not have left an entry behind.
    EXPECT_EQ(stored_label(fits + "x"), std::nullopt);
    // Looking such a name up or deleting it is refused alike, before the store is asked.
    EXPECT_EQ(read_secret(fits + "x").error().message(), comment_message);
    EXPECT_EQ(config::delete_secret(fits + "x").error().message(), comment_message);

    test::HostProcess host;
    struct Call {
        const char* command;
        nlohmann::json args;
    };
    const Call refused_calls[] = {{"set_secret", {{"name", fits + "x"}, {"value", "v"}}},
                                  {"has_secret", {{"name", fits + "x"}}},
                                  {"delete_secret", {{"name", fits + "x"}}}};
    for (const auto& c : refused_calls) EXPECT_EQ(host.call(c.command, c.args)["err"], comment_message) << c.command;
    // The entry was deleted above, so a name exactly at the limit is looked up and reported
    // absent, not refused.
    EXPECT_EQ(host.call("has_secret", {{"name", fits}})["ok"], false);
    EXPECT_EQ(host.finish(), 0);
}

TEST(Secrets, ForeignValueThatIsNotUtf8IsAReadFailure) {
    std::string name = unique("FOREIGN");
    // Goes to the backend directly, past write_secret, to store two bytes that cannot occur in
    // UTF-8, as another program might.
    ASSERT_TRUE(platform::secret_backend().store(platform::app_identifier, name, "written elsewhere", "\xff\xfe"));
    auto read = read_secret(name);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), "keyring read failed for " + name + ": Password cannot be UTF-8 encoded");
    // Deletion works although the value cannot be read.
    EXPECT_TRUE(config::delete_secret(name));
}

TEST(Secrets, CommandsThroughTheHost) {
    test::HostProcess host;
    std::string name = unique("HOST");
    // The lookups between the writes show their effect: absent, present after storing, absent
    // again after deletion.
    EXPECT_EQ(host.call("has_secret", {{"name", name}})["ok"], false);
    EXPECT_EQ(host.call("set_secret", {{"name", name}, {"value", ""}})["ok"], nullptr);
    EXPECT_EQ(host.call("has_secret", {{"name", name}})["ok"], true);
    EXPECT_EQ(host.call("delete_secret", {{"name", name}})["ok"], nullptr);
    EXPECT_EQ(host.call("has_secret", {{"name", name}})["ok"], false);
    EXPECT_EQ(host.finish(), 0);
}

TEST(Secrets, MissingSecretServiceIsReportedWithoutHanging) {
    // The address is set for the host process alone and names a socket that does not exist, so
    // this test's own bus connection is untouched.
    test::HostProcess host({}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}});
    auto start = std::chrono::steady_clock::now();
    auto answer = host.call("has_secret", {{"name", "X"}});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    std::string err = answer.value("err", "");
    EXPECT_TRUE(err.starts_with("keyring read failed for X: Couldn't access platform secure storage: "))
        << answer.dump();
    // Other commands are not held up behind it.
    EXPECT_TRUE(host.call("get_settings").contains("ok"));
    EXPECT_EQ(host.finish(), 0);
}

}  // namespace
