// Runs against the real Secret Service of the test session.
#include <gtest/gtest.h>

#include "config/secrets.hpp"
#include "platform/folders.hpp"
#include "platform/secret_service.hpp"
#include "support/host_process.hpp"

using namespace meshlo;
using config::read_secret;
using config::write_secret;

namespace {

std::string unique(const std::string& base) { return base + "_" + std::to_string(::getpid()) + "_" + std::to_string(rand()); }

TEST(Secrets, ValuesRoundTripExactly) {
    for (std::string value : {std::string(""), std::string("  spaced\n"), std::string("ünïcødé ✓ 𝄞"), std::string(1280, 'x')}) {
        std::string name = unique("ROUND_TRIP");
        ASSERT_TRUE(write_secret(name, value));
        auto read = read_secret(name);
        ASSERT_TRUE(read) << read.error().message();
        ASSERT_TRUE(read->has_value()) << "an empty value is an entry, not a deletion";
        EXPECT_EQ(**read, value);
        ASSERT_TRUE(config::delete_secret(name));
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
    auto too_long = write_secret(name, std::string(1281, 'x'));
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().message(),
              "keyring write failed for " + name + ": Attribute 'password' is longer than platform limit of 2560 chars");
    // Characters outside the Basic Multilingual Plane count as two code units.
    std::string astral;
    for (int i = 0; i < 641; ++i) astral += "𝄞";
    EXPECT_FALSE(write_secret(name, astral));
    EXPECT_TRUE(write_secret(name, astral.substr(4)));
    EXPECT_TRUE(config::delete_secret(name));

    std::string long_name(514, 'N');
    const std::string user_message = "Attribute 'user' is longer than platform limit of 513 chars";
    EXPECT_EQ(read_secret(long_name).error().message(), user_message);
    EXPECT_EQ(write_secret(long_name, "v").error().message(), user_message);
    EXPECT_EQ(config::delete_secret(long_name).error().message(), user_message);
    EXPECT_TRUE(read_secret(std::string(513, 'N')));
}

TEST(Secrets, ForeignValueThatIsNotUtf8IsAReadFailure) {
    std::string name = unique("FOREIGN");
    ASSERT_TRUE(platform::secret_backend().store(platform::app_identifier, name, "written elsewhere", "\xff\xfe"));
    auto read = read_secret(name);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), "keyring read failed for " + name + ": Password cannot be UTF-8 encoded");
    EXPECT_TRUE(config::delete_secret(name));
}

TEST(Secrets, CommandsThroughTheHost) {
    test::HostProcess host;
    std::string name = unique("HOST");
    EXPECT_EQ(host.call("has_secret", {{"name", name}})["ok"], false);
    EXPECT_EQ(host.call("set_secret", {{"name", name}, {"value", ""}})["ok"], nullptr);
    EXPECT_EQ(host.call("has_secret", {{"name", name}})["ok"], true);
    EXPECT_EQ(host.call("delete_secret", {{"name", name}})["ok"], nullptr);
    EXPECT_EQ(host.call("has_secret", {{"name", name}})["ok"], false);
    EXPECT_EQ(host.finish(), 0);
}

TEST(Secrets, MissingSecretServiceIsReportedWithoutHanging) {
    test::HostProcess host({}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}});
    auto start = std::chrono::steady_clock::now();
    auto answer = host.call("has_secret", {{"name", "X"}});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    std::string err = answer.value("err", "");
    EXPECT_TRUE(err.starts_with("keyring read failed for X: Couldn't access platform secure storage: ")) << answer.dump();
    // Other commands are not held up behind it.
    EXPECT_TRUE(host.call("get_settings").contains("ok"));
    EXPECT_EQ(host.finish(), 0);
}

}  // namespace
