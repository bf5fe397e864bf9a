// Calls sent back to back without waiting, through build/meshlo-host: synchronous
// commands answer as if run one after another in the order sent, and a burst far larger
// than the process may hold descriptors for is answered whole.
#include <gtest/gtest.h>

#include <random>

#include "config/secrets.hpp"
#include "support/host_home.hpp"
#include "support/host_process.hpp"

namespace config = meshlo::config;
namespace test = meshlo::test;

namespace {

using nlohmann::json;

std::string unique_secret_name(const std::string& base) {
    return base + "_" + std::to_string(::getpid()) + "_" + std::to_string(std::random_device{}());
}

// The answers to `ids`, in the same order; a missing one fails the test.
std::vector<json> answers(test::HostProcess& host, const std::vector<int>& ids) {
    std::vector<json> out;
    for (int id : ids) {
        auto a = host.answer(id);
        if (!a) {
            ADD_FAILURE() << "no answer to request " << id << "; stderr: " << host.stderr_text();
            break;
        }
        out.push_back(*a);
    }
    return out;
}

TEST(CommandOrder, SecretCallsSentTogetherAnswerAsIfRunInTurn) {
    test::HostHome home;
    test::HostProcess host({}, home.env());
    const std::string name = unique_secret_name("ORDER");
    std::mt19937 random(20240611);

    // Each burst mixes writes, deletes and reads of one name; the answers and the store
    // afterwards must be those of the calls run one at a time.
    std::optional<std::string> stored;
    for (int burst = 0; burst < 12; ++burst) {
        SCOPED_TRACE("burst " + std::to_string(burst));
        std::vector<int> ids;
        std::vector<json> expected;
        for (int i = 0; i < 30; ++i) {
            switch (random() % 3) {
                case 0: {
                    std::string value = "value " + std::to_string(burst) + "." + std::to_string(i);
                    ids.push_back(host.send("set_secret", {{"name", name}, {"value", value}}));
                    expected.push_back({{"ok", nullptr}});
                    stored = value;
                    break;
                }
                case 1:
                    ids.push_back(host.send("delete_secret", {{"name", name}}));
                    expected.push_back({{"ok", nullptr}});
                    stored.reset();
                    break;
                default:
                    ids.push_back(host.send("has_secret", {{"name", name}}));
                    expected.push_back({{"ok", stored.has_value()}});
            }
        }
        auto got = answers(host, ids);
        ASSERT_EQ(got.size(), ids.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            got[i].erase("id");
            EXPECT_EQ(got[i], expected[i]) << "call " << i;
        }
        auto now = config::read_secret(name);
        ASSERT_TRUE(now) << now.error().message();
        EXPECT_EQ(*now, stored);
    }
    EXPECT_TRUE(config::delete_secret(name));
    EXPECT_EQ(host.finish(), 0);
}

TEST(CommandOrder, AReadSentRightAfterAWriteSeesIt) {
    test::HostHome home;
    auto runtime = home.runtime_program();
    test::HostProcess host({}, home.env());
    int set_path = host.send("set_hermes_binary_path", {{"path", runtime.string()}});
    int settings = host.send("get_settings");
    int set_root = host.send("set_workspace_root", {{"path", home.workspace().string()}});
    int root = host.send("get_fs_root");
    int listing = host.send("list_directory", {{"path", "."}});

    auto got = answers(host, {set_path, settings, set_root, root, listing});
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0]["ok"]["hermesPath"], runtime.string()) << got[0];
    EXPECT_EQ(got[1]["ok"]["hermesPath"], runtime.string()) << got[1];
    EXPECT_EQ(got[3]["ok"], home.workspace().string()) << got[3];
    EXPECT_EQ(got[4]["ok"], json::array()) << got[4];
    EXPECT_EQ(host.finish(), 0);
}

TEST(CommandOrder, ABurstPastTheDescriptorLimitIsAnsweredWhole) {
    test::HostHome home;
    // 256 descriptors for the host, and six times as many calls to the secret store, with
    // tasks among them.
    test::HostProcess host({"-c", "ulimit -n 256 && exec \"$0\"", MESHLO_HOST_BINARY}, home.env(), "/bin/sh");
    const std::string name = unique_secret_name("NEVER_STORED");
    std::vector<int> secret_reads, status_reads;
    for (int i = 0; i < 1500; ++i) {
        secret_reads.push_back(host.send("has_secret", {{"name", name}}));
        if (i % 5 == 0) status_reads.push_back(host.send("get_agent_status"));
    }
    auto secrets = answers(host, secret_reads);
    ASSERT_EQ(secrets.size(), secret_reads.size());
    for (const auto& a : secrets) ASSERT_EQ(a["ok"], false) << a;
    auto statuses = answers(host, status_reads);
    ASSERT_EQ(statuses.size(), status_reads.size());
    for (const auto& a : statuses) ASSERT_EQ(a["ok"], json({{"state", "stopped"}})) << a;
    EXPECT_EQ(host.finish(), 0) << host.stderr_text();
}

}  // namespace
