// runtime.json: its reading rules, its written form, and the start-up day rule.
#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/metadata.hpp"
#include "support/sandbox.hpp"

namespace meshlo::runtime {
namespace {

// Parsing reports no error: text it can't accept gives an empty record, with nothing salvaged. A
// number in managedVersion therefore loses the valid latestVersion beside it, and so does a
// repeated known key. Unknown keys are skipped whatever they hold, and names match by case, which
// is why LatestVersion may be 5. A null reads as absent.
TEST(RuntimeMetadataFile, ReadingRules) {
    RuntimeMetadata only_latest;
    only_latest.latestVersion = "v1";
    // Filled in declaration order, which is also the order of the array form. Reordering the
    // fields of RuntimeMetadata would change what such an array means; an array of seven or nine
    // items is refused whole.
    RuntimeMetadata all_eight{"a", "b", "c", "d", "e", "f", "g", "h"};
    RuntimeMetadata empty_text;
    // An empty string is a value of its own and must not be read as an absent field.
    empty_text.lastError = "";
    struct Case {
        const char* text;
        RuntimeMetadata record;
    } cases[] = {
        {R"({"latestVersion":"v1"})", only_latest},
        {" \r\n\t{ \"latestVersion\" : \"v1\" }\n ", only_latest},
        {R"({"latestVersion":"v1","extra":{"deep":[1,2]},"more":[null]})", only_latest},
        {R"({"latestVersion":"v1","LatestVersion":5})", only_latest},
        {R"({"latestVersion":"v1","managedPath":null})", only_latest},
        {R"({"lastError":""})", empty_text},
        {R"(["a","b","c","d","e","f","g","h"])", all_eight},
        {R"(["a","b","c","d","e","f","g"])", {}},
        {R"(["a","b","c","d","e","f","g","h","i"])", {}},
        {R"({"managedVersion":1,"latestVersion":"v1"})", {}},
        {R"({"lastError":"a","lastError":"b","latestVersion":"v1"})", {}},
        {"\xEF\xBB\xBF{\"latestVersion\":\"v1\"}", {}},
        {"{\"latestVersion\":\"v\xFF\"}", {}},
        {R"({"latestVersion":"v1"} x)", {}},
        {R"("text")", {}},
        {"null", {}},
        {"17", {}},
        {"", {}},
        {"{", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_runtime_metadata(c.text), c.record) << c.text;
}

// Absent fields are left out instead of written as null, and the text ends at the brace with no
// newline.
TEST(RuntimeMetadataFile, WrittenForm) {
    EXPECT_EQ(runtime_metadata_text({}), "{}");
    RuntimeMetadata checked;
    checked.lastCheckedAt = "1700000000";
    EXPECT_EQ(runtime_metadata_text(checked), "{\n  \"lastCheckedAt\": \"1700000000\"\n}");
    RuntimeMetadata two;
    two.managedPath = "C:\\root\\current\\hermes.exe";
    two.lastError = "bad \"quote\"";
    EXPECT_EQ(
        runtime_metadata_text(two),
        "{\n  \"managedPath\": \"C:\\\\root\\\\current\\\\hermes.exe\",\n  \"lastError\": \"bad \\\"quote\\\"\"\n}");
    // Reading back must undo the escaping of backslashes and quotes.
    EXPECT_EQ(parse_runtime_metadata(runtime_metadata_text(two)), two);
}

TEST(RuntimeMetadataFile, ReadAndWriteUnderTheManagedRoot) {
    test::Sandbox sandbox;
    EXPECT_EQ(read_runtime_metadata(), RuntimeMetadata{});
    // The first read has to happen before anything is written, since write_runtime_json puts a
    // file under the same root.
    EXPECT_FALSE(std::filesystem::exists(sandbox.managed_root())) << "reading created the root";

    sandbox.write_runtime_json("{\"latestVersion\":\"v2\",\"junk\":{}}");
    // Reading drops the unknown junk key, so writing the record back removes it from the file.
    RuntimeMetadata record = read_runtime_metadata();
    EXPECT_EQ(record.latestVersion, "v2");
    record.lastError = "note";
    ASSERT_TRUE(write_runtime_metadata(record));
    EXPECT_EQ(sandbox.read_runtime_json(), "{\n  \"latestVersion\": \"v2\",\n  \"lastError\": \"note\"\n}");
    std::vector<std::string> entries;
    for (const auto& e : std::filesystem::directory_iterator(sandbox.managed_root()))
        entries.push_back(e.path().filename());
    EXPECT_EQ(entries, std::vector<std::string>{"runtime.json"}) << "no temporary file is left behind";
}

// The two sides of the clock differ by one second. A check 86,399 seconds old is not due and one
// of 86,400 is, but a time ahead of the clock is tolerated up to and including 86,400 seconds. A
// leading plus is accepted; spaces, a minus, a fraction or an exponent make the text unreadable,
// which counts as due. The largest 64-bit value is due as too far ahead, and larger numbers are
// due as well. With no clock, a readable time is not due, but an absent or unreadable one still
// is.
TEST(RuntimeUpdateDue, DayRule) {
    const std::uint64_t now = 1'800'000'000;
    struct Case {
        std::optional<std::string> checked;
        std::optional<std::uint64_t> clock;
        bool due;
    } cases[] = {
        {std::nullopt, now, true},
        {"", now, true},
        {std::to_string(now - 86'399), now, false},
        {std::to_string(now - 86'400), now, true},
        {std::to_string(now - 200'000), now, true},
        {"+" + std::to_string(now - 10), now, false},
        {std::to_string(now + 5000), now, false},
        {std::to_string(now + 86'400), now, false},
        {std::to_string(now + 86'401), now, true},
        {" " + std::to_string(now), now, true},
        {std::to_string(now) + " ", now, true},
        {"-5", now, true},
        {"1e9", now, true},
        {"+", now, true},
        {"12a", now, true},
        {"1.5", now, true},
        {"18446744073709551615", now, true},
        {"18446744073709551616", now, true},
        {"99999999999999999999", now, true},
        {std::nullopt, std::nullopt, true},
        {"garbage", std::nullopt, true},
        {"0", std::nullopt, false},
    };
    for (const auto& c : cases) {
        RuntimeMetadata record;
        record.lastCheckedAt = c.checked;
        EXPECT_EQ(runtime_update_check_due_at(record, c.clock), c.due) << c.checked.value_or("<absent>");
    }
}

TEST(RuntimeUpdateDue, NowIsPlainDecimalSeconds) {
    auto text = unix_time_now_string();
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.front(), '0');
    EXPECT_EQ(text.find_first_not_of("0123456789"), std::string::npos);
    RuntimeMetadata record;
    record.lastCheckedAt = text;
    // The clock is read again here, later than for the text; a second passing between the two is
    // harmless against a limit of a day.
    EXPECT_FALSE(runtime_update_check_due(record));
}

}  // namespace
}  // namespace meshlo::runtime
