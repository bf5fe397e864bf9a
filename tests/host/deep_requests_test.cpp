// Requests nested without end, through build/meshlo-host: refused with a clear answer,
// and the host carries on.
#include <gtest/gtest.h>

#include "support/host_home.hpp"
#include "support/host_process.hpp"

namespace test = meshlo::test;

namespace {

using nlohmann::json;

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(DeepRequests, AreRefusedAndTheHostCarriesOn) {
    test::HostHome home;
    test::HostProcess host({}, home.env());
    const std::string refusal = "invalid request: nested deeper than 128 levels";

    host.send_raw(R"({"id":9001,"cmd":"set_secret","args":)" + nested(100000) + "}");
    auto deep_args = host.answer(9001);
    ASSERT_TRUE(deep_args) << host.stderr_text();
    EXPECT_EQ(*deep_args, json({{"id", 9001}, {"err", refusal}}));

    // An id that is itself too deep cannot be echoed.
    host.send_raw(R"({"cmd":"get_settings","args":{},"id":)" + nested(100000) + "}");
    auto deep_id = host.wait_for([](const json& l) { return l.contains("err") && l["id"].is_null(); });
    ASSERT_TRUE(deep_id) << host.stderr_text();
    EXPECT_EQ((*deep_id)["err"], refusal);

    EXPECT_EQ(host.call("get_settings")["ok"]["hotkey"], "Super+H");
    EXPECT_EQ(host.finish(), 0);
}

}  // namespace
