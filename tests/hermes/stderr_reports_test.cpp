// Standard-error reports: at once when quiet, one per interval in a burst, each bounded and
// saying how much of the burst was left out.
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "base/text.hpp"
#include "hermes/stderr_reports.hpp"
#include "support/recording_app.hpp"

using namespace meshlo;
using namespace meshlo::hermes;
using namespace std::chrono_literals;

namespace {

// The messages of the reports sent so far.
std::vector<std::string> messages(const test::RecordingApp& app) {
    std::vector<std::string> out;
    for (const auto& e : app.events()) {
        EXPECT_EQ(e.event, "hermes://error");
        auto payload = json::Value::parse(e.payload);
        EXPECT_EQ(payload["source"], "stderr");
        out.push_back(payload["message"].get<std::string>());
    }
    return out;
}

const StderrReports::Clock::time_point t0{};

}  // namespace

TEST(StderrReports, AQuietChunkGoesOutAtOnceAndABurstOncePerInterval) {
    test::RecordingApp app;
    SecretMask mask({});
    StderrReports reports(app, mask);
    reports.add("boom\r\n", t0 + 1s);
    EXPECT_EQ(messages(app), (std::vector<std::string>{"boom\r\n"}));
    EXPECT_EQ(reports.due(), std::nullopt);

    reports.add("two\n", t0 + 1s + 10ms);
    reports.add("three\n", t0 + 1s + 20ms);
    EXPECT_EQ(messages(app).size(), 1u);
    EXPECT_EQ(reports.due(), t0 + 1s + StderrReports::interval);
    reports.flush(t0 + 1s + StderrReports::interval);
    reports.add("four\n", t0 + 1s + StderrReports::interval + 1ms);
    EXPECT_EQ(messages(app), (std::vector<std::string>{"boom\r\n", "two\nthree\n"}));
    reports.add("five\n", t0 + 2s);
    EXPECT_EQ(messages(app), (std::vector<std::string>{"boom\r\n", "two\nthree\n", "four\nfive\n"}));
}

TEST(StderrReports, ALongBurstKeepsItsStartAndEndAndCountsTheRest) {
    test::RecordingApp app;
    SecretMask mask({"secret-value-1234"});
    StderrReports reports(app, mask);
    reports.add("first\n", t0 + 1s);
    // 3,000 lines of 1,000 bytes, the last with a secret, and a character of two bytes
    // across the start's bound.
    std::string start = std::string(StderrReports::kept_part - 1, 's') + "\xC3\xA9" + "\n";
    reports.add(start, t0 + 1s + 1ms);
    std::size_t middle = 0;
    for (int i = 0; i < 3000; ++i, middle += 1000) {
        std::string line(1000, 'm');
        line.back() = '\n';
        reports.add(std::move(line), t0 + 1s + 2ms);
    }
    reports.add("the end: secret-value-1234\n", t0 + 1s + 3ms);
    reports.flush(t0 + 2s);

    auto sent = messages(app);
    ASSERT_EQ(sent.size(), 2u);
    const std::string& report = sent[1];
    EXPECT_TRUE(text::is_valid_utf8(report));
    EXPECT_TRUE(report.starts_with(std::string(StderrReports::kept_part - 1, 's') + "\n["));
    EXPECT_TRUE(report.ends_with("m\nthe end: <REDACTED>\n"));
    std::size_t note = report.find("\n[");
    std::size_t note_end = report.find(" bytes of standard error left out]\n");
    ASSERT_NE(note_end, std::string::npos);
    std::size_t left_out = std::stoul(report.substr(note + 2, note_end - note - 2));
    std::size_t shown_end = report.size() - (note_end + std::string(" bytes of standard error left out]\n").size());
    EXPECT_EQ(shown_end, StderrReports::kept_part);
    // Every byte is either shown or counted; the secret is counted at its masked length.
    EXPECT_EQ(StderrReports::kept_part - 1 + left_out + shown_end,
              start.size() + middle + std::string("the end: <REDACTED>\n").size());
}
