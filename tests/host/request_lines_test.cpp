// How build/meshlo-host reads request lines: text the page's script cut inside a surrogate
// pair is still answered, a line with a NUL or a byte-order mark is refused whole, and an
// error never echoes more than a readable piece of what was sent.
#include <gtest/gtest.h>

#include "support/host_home.hpp"
#include "support/host_process.hpp"

namespace test = meshlo::test;
using namespace std::string_literals;

namespace {

using nlohmann::json;

TEST(RequestLines, ALoneSurrogateEscapeIsReadAsAReplacementCharacter) {
    test::HostHome home;
    test::HostProcess host({}, home.env());
    // What JSON.stringify writes for a text cut after the first half of an emoji.
    int id = 0;
    for (const char* escape : {R"(\ud83d)", R"(\ude00)", R"(\ude00\ud83d)"}) {
        host.send_raw(R"({"id":)" + std::to_string(++id) +
                      R"(,"cmd":"set_workspace_root","args":{"path":"/no/such/cut)" + escape + R"("}})");
        auto answer = host.answer(id);
        ASSERT_TRUE(answer) << escape << host.stderr_text();
        std::string replaced = std::string_view(escape).size() == 6 ? "\uFFFD" : "\uFFFD\uFFFD";
        EXPECT_EQ((*answer)["err"], "workspace root does not exist: /no/such/cut" + replaced) << escape;
    }
    // A whole pair is the character it stands for.
    host.send_raw(R"({"id":9,"cmd":"set_workspace_root","args":{"path":"/no/such/\ud83d\ude00"}})");
    auto pair = host.answer(9);
    ASSERT_TRUE(pair) << host.stderr_text();
    EXPECT_EQ((*pair)["err"], "workspace root does not exist: /no/such/\U0001F600");
    EXPECT_EQ(host.finish(), 0);
}

TEST(RequestLines, ANulOrAByteOrderMarkRefusesTheLine) {
    test::HostHome home;
    test::HostProcess host({}, home.env());
    const std::string ran = R"({"id":1,"cmd":"update_settings","args":{"next":{"hotkey":"Ctrl+J"}}})";
    for (const std::string& line :
         {ran + "\0junk"s, "\xEF\xBB\xBF" + ran, R"({"id":1,"cmd":"get_settings"})"s + '\0'}) {
        host.send_raw(line);
        auto refused = host.wait_for([](const json& l) { return l.contains("err"); });
        ASSERT_TRUE(refused) << host.stderr_text();
        EXPECT_EQ(*refused, json({{"id", nullptr}, {"err", "malformed request line"}}));
    }
    EXPECT_EQ(host.call("get_settings")["ok"]["hotkey"], "Super+H");
    EXPECT_EQ(host.finish(), 0);
}

TEST(RequestLines, ErrorsEchoAReadablePieceOfWhatWasSent) {
    test::HostHome home;
    test::HostProcess host({}, home.env());
    const std::string long_path = "/" + std::string(1 << 20, 'p');
    auto root = host.call("set_workspace_root", {{"path", long_path}});
    ASSERT_TRUE(root.contains("err")) << root.dump().substr(0, 200);
    const std::string message = root["err"];
    EXPECT_NE(message.find(": /ppp"), std::string::npos) << message.substr(0, 100);
    EXPECT_TRUE(message.ends_with("\u2026")) << message.substr(message.size() - 10);
    EXPECT_LE(message.size(), 1300u);

    const std::string long_name(5000, 'c');
    EXPECT_EQ(host.call(long_name)["err"], "Command " + long_name.substr(0, 200) + "\u2026 not found");
    const std::string long_value(5000, 'h');
    const std::string refused = host.call("update_settings", {{"next", {{"opacity", long_value}}}})["err"];
    EXPECT_NE(refused.find("invalid type: string \"" + long_value.substr(0, 200) + "\u2026\", expected f32"),
              std::string::npos)
        << refused.substr(0, 300);
    EXPECT_EQ(host.finish(), 0);
}

}  // namespace
