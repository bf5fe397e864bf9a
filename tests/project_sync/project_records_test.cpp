// Reading the API's project records and writing the list and the pull result.
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "project_sync/project_records.hpp"
#include "project_sync/pull_result.hpp"

namespace meshlo::project_sync {
namespace {

// JSON texts are read into the project records, and records are written back as JSON, with the
// exact error wording as part of the contract. Two readers are covered: json::decode_text, which
// reports malformed text as a "parse error", and read_reply, which names the fault with its line
// and column. The constants hold a minimal valid app and source, and list_with() and the two error
// helpers wrap them, so that a case differs from a valid body in one place. The last test covers
// the pull result, which is only written.
const char* const app_json = R"({"id":"app-1","name":"Shop"})";
const char* const readiness_json = R"({"status":"ready","label":"Ready","message":"ok","canPull":true})";

// The default tail completes a valid page, so a bad item is the sole fault; passing another tail
// tests the page fields instead.
std::string list_with(const std::string& items, const std::string& tail = R"(,"limit":20,"offset":0)") {
    return R"({"items":[)" + items + "]" + tail + "}";
}

// "<read>" stands for success and matches no expected error, so a body wrongly accepted fails the
// comparison.
std::string list_error(const std::string& body) {
    auto r = json::decode_text<MeshloProjectListResponse>(body);
    return r ? "<read>" : r.error();
}

std::string pull_error(const std::string& body) {
    auto r = json::decode_text<MeshloSourcePullResponse>(body);
    return r ? "<read>" : r.error();
}

TEST(ProjectRecords, TheListIsWrittenWithEveryFieldInOrder) {
    std::string body = R"({"offset":5,"total":99,"limit":20,"items":[{"source":{"canPull":false,"status":"building",)"
                       R"("label":"Building","message":"Wait \"a\" bit","build":{"appId":"app-1","id":"b-1",)"
                       R"("status":null,"extra":[1,{"x":2}]}},"app":{"id":"app-1","name":"Caf\u00e9 \ud83d\ude00",)"
                       R"("publicPath":null,"deployedUrl":"https://x.test","unknown":true}}]})";
    auto list = json::decode_text<MeshloProjectListResponse>(body);
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(json::compact(json::encode(*list)),
              R"({"items":[{"app":{"id":"app-1","name":"Café 😀","publicPath":null,"deployedUrl":"https://x.test",)"
              R"("generationTier":null,"updatedAt":null},"source":{"status":"building","label":"Building",)"
              R"("message":"Wait \"a\" bit","build":{"id":"b-1","appId":"app-1","status":null,)"
              R"("validationStatus":null,"generationTier":null,"updatedAt":null},"canPull":false}}],)"
              R"("limit":20,"offset":5})");

    // 4294967295 is the largest 32-bit value, so the limits of the range and an empty list are
    // accepted, as is white space around the document.
    auto empty = json::decode_text<MeshloProjectListResponse>(R"( {"items":[],"limit":0,"offset":4294967295} )");
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(json::compact(json::encode(*empty)), R"({"items":[],"limit":0,"offset":4294967295})");
}

TEST(ProjectRecords, ListReadingFailures) {
    // This item is valid, so the cases built on it can fail only through the tail or the trailing
    // text.
    std::string item = std::string(R"({"app":)") + app_json + R"(,"source":)" + readiness_json + "}";
    struct Case {
        std::string body;
        std::string starts_with;
    };
    // Numbers are strict: 4294967296 is one past the 32-bit range, and 20.0 is refused although it
    // is whole. Repeating a key is an error even when both values are equal or null. "[1]" fails
    // on its element, not on being an array, because records can also be read by position and 1
    // lands in "items". In the raw literal, \xFF is four characters, which makes an invalid JSON
    // escape rather than a stray byte.
    const Case cases[] = {
        {list_with(item, R"(,"limit":4294967296,"offset":0)"), "invalid value: integer `4294967296`, expected u32"},
        {list_with(item, R"(,"limit":-1,"offset":0)"), "invalid value: integer `-1`, expected u32"},
        {list_with(item, R"(,"limit":20.0,"offset":0)"), "invalid type: floating point `20.0`, expected u32"},
        {list_with(item, R"(,"limit":"20","offset":0)"), "invalid type: string \"20\", expected u32"},
        {list_with(item, R"(,"limit":20)"), "missing field `offset`"},
        {list_with(item, R"(,"limit":20,"offset":0,"limit":20)"), "duplicate field `limit`"},
        {list_with(R"({"app":null,"source":)" + std::string(readiness_json) + "}"),
         "invalid type: null, expected struct MeshloProjectApp"},
        {list_with(R"({"app":{"id":"a","id":"a","name":"n"},"source":)" + std::string(readiness_json) + "}"),
         "duplicate field `id`"},
        {list_with(R"({"app":{},"source":)" + std::string(readiness_json) + "}"), "missing field `id`"},
        {list_with(R"({"app":)" + std::string(app_json) + R"(,"source":{}})"), "missing field `status`"},
        {list_with(R"({"app":)" + std::string(app_json) + R"(,"source":{"status":"s","label":"l","message":"m"}})"),
         "missing field `canPull`"},
        {list_with(R"({"app":)" + std::string(app_json) +
                   R"(,"source":{"status":"s","label":"l","message":"m","canPull":1}})"),
         "invalid type: integer `1`, expected a boolean"},
        {list_with(R"({"app":)" + std::string(app_json) +
                   R"(,"source":{"status":"s","label":"l","message":"m","canPull":"true"}})"),
         "invalid type: string \"true\", expected a boolean"},
        {list_with(R"({"app":)" + std::string(app_json) +
                   R"(,"source":{"status":"s","label":"l","message":"m","build":null,"build":null,"canPull":true}})"),
         "duplicate field `build`"},
        {list_with(item) + " x", "parse error"},
        {"", "parse error"},
        {"[1]", "invalid type: integer `1`, expected a sequence"},
        {"\"text\"", "invalid type: string \"text\", expected struct MeshloProjectListResponse"},
        {list_with(R"({"app":{"id":"a\xFF","name":"n"},"source":)" + std::string(readiness_json) + "}"), "parse error"},
        {std::string(129, '[') + std::string(129, ']'), "recursion limit exceeded at line 1 column 129"},
        {"{\"items\":\n" + std::string(128, '[') + std::string(128, ']') + "}",
         "recursion limit exceeded at line 2 column 128"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(list_error(c.body).starts_with(c.starts_with)) << c.body << "\n" << list_error(c.body);
}

TEST(ProjectRecords, SourcePullReply) {
    // sizeBytes is the largest unsigned 64-bit value and must survive exactly; going through a
    // double would round it to 18446744073709551616.
    std::string package =
        R"({"downloadUrl":"https://files.test/p.zip","fileName":"p.zip","contentType":"application/zip",)"
        R"("sizeBytes":18446744073709551615,"buildId":"b-1","expiresAt":"soon","tokenScope":"read"})";
    auto full = json::decode_text<MeshloSourcePullResponse>(R"({"status":"ready","app":null,"source":)" +
                                                            std::string(readiness_json) + R"(,"sourcePackage":)" +
                                                            package + "}");
    ASSERT_TRUE(full) << full.error();
    EXPECT_FALSE(full->app);
    ASSERT_TRUE(full->sourcePackage);
    EXPECT_EQ(full->sourcePackage->sizeBytes, 18446744073709551615ull);

    // A record given as an array is filled in field order, so 5 lands in sizeBytes, the fourth
    // field, and "f" in tokenScope, the seventh. Positional reading needs the full length, which
    // is why six elements fail below.
    auto array = json::decode_text<MeshloSourcePackage>(R"(["a","b","c",5,"d","e","f"])");
    ASSERT_TRUE(array) << array.error();
    EXPECT_EQ(array->downloadUrl, "a");
    EXPECT_EQ(array->sizeBytes, 5u);
    EXPECT_EQ(array->buildId, "d");
    EXPECT_EQ(array->tokenScope, "f");
    auto short_array = json::decode_text<MeshloSourcePackage>(R"(["a","b","c",5,"d","e"])");
    ASSERT_FALSE(short_array);
    EXPECT_EQ(short_array.error(), "invalid length 6, expected struct MeshloSourcePackage with 7 elements");

    // The 20 digits of the size are swapped inside a copy, so the package text stays intact for
    // the next call. The raw text is inserted, which lets a case pass a quoted string or an
    // exponent.
    auto with_package = [&](const std::string& size) {
        std::string p = package;
        p.replace(p.find("18446744073709551615"), 20, size);
        return pull_error(R"({"status":"ready","source":)" + std::string(readiness_json) + R"(,"sourcePackage":)" + p +
                          "}");
    };
    EXPECT_EQ(with_package("0"), "<read>");
    // One past the 64-bit maximum no longer fits an integer and is read as floating point, so it
    // fails on its type, whereas -1 is still an integer and fails on its value.
    EXPECT_TRUE(with_package("18446744073709551616").starts_with("invalid type: floating point"))
        << with_package("18446744073709551616");
    EXPECT_EQ(with_package("-1"), "invalid value: integer `-1`, expected u64");
    EXPECT_TRUE(with_package("1.0").starts_with("invalid type: floating point `1.0`"));
    EXPECT_TRUE(with_package("1e3").starts_with("invalid type: floating point"));
    EXPECT_EQ(with_package("\"5\""), "invalid type: string \"5\", expected u64");

    // Keys are matched by exact case: "downloadurl" is ignored as unknown, and the required field
    // counts as missing.
    EXPECT_EQ(pull_error(R"({"status":"ready","source":)" + std::string(readiness_json) +
                         R"(,"sourcePackage":{"downloadurl":"x"}})"),
              "missing field `downloadUrl`");
    // Reading does not check the status against known words, and both app and sourcePackage may be
    // left out. Code that uses the reply has to handle an unfamiliar status itself.
    EXPECT_EQ(pull_error(R"({"status":"Ready","source":)" + std::string(readiness_json) + "}"), "<read>");
    EXPECT_EQ(pull_error(R"({"status":"ready","source":{"status":"s","message":"m","canPull":true}})"),
              "missing field `label`");
    EXPECT_TRUE(pull_error("").starts_with("parse error"));
}

// A reply that is not one JSON value, or repeats a key, fails with the reader's wording and
// where it stopped.
TEST(ProjectRecords, UnreadableRepliesSayWhereTheyBroke) {
    struct Case {
        std::string body;
        std::string error;
    };
    // When the text ends early, the column is the number of characters read on that line:
    // {"status": has 10, and a space after it makes 11. With trailing text it is the column of the
    // first extra character, so the x after the 18-character object and one space is at 20. Lines
    // count from 1, and a fresh line starts at column 0.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {" \n ", "EOF while parsing a value at line 2 column 1"},
        {R"({"status":)", "EOF while parsing a value at line 1 column 10"},
        {R"({"status": )", "EOF while parsing a value at line 1 column 11"},
        {R"({"status":"ready")", "EOF while parsing an object at line 1 column 17"},
        {R"({"status":"ready",)", "EOF while parsing an object at line 1 column 18"},
        {R"({"status":"rea)", "EOF while parsing a string at line 1 column 14"},
        {R"(["ready",)", "EOF while parsing a value at line 1 column 9"},
        {R"(["ready")", "EOF while parsing a list at line 1 column 8"},
        {R"({"status":"ready"} x)", "trailing characters at line 1 column 20"},
        {"{}\n\n  {}", "trailing characters at line 3 column 3"},
    };
    for (const auto& c : cases) {
        auto read = read_reply<MeshloSourcePullResponse>(c.body);
        ASSERT_FALSE(read) << c.body;
        EXPECT_EQ(read.error(), c.error) << c.body;
    }
    // Here the literal is not raw, so \xFF is a real byte that is not valid UTF-8. The column is
    // left open and only the line is pinned.
    auto bad_utf8 = read_reply<MeshloProjectListResponse>("{\"items\":[],\n\"x\":\"a\xFF\"}");
    ASSERT_FALSE(bad_utf8);
    EXPECT_TRUE(bad_utf8.error().starts_with("invalid unicode code point at line 2 column ")) << bad_utf8.error();
    // A repeated key is placed at the closing quote of its second occurrence.
    auto twice = read_reply<MeshloSourcePullResponse>(R"({"status":"a","status":"b"})");
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error(), "duplicate field `status` at line 1 column 22");
    const std::string item_tail = R"(,"source":)" + std::string(readiness_json) + "}";
    auto nested = read_reply<MeshloProjectListResponse>(R"({"items":[{"app":{"id":"a","name":"n"})" + item_tail +
                                                        R"(,{"app":{"id":"a",)" + "\n" + R"(  "id":"a"})" + item_tail +
                                                        R"(],"limit":1,"offset":0})");
    ASSERT_FALSE(nested);
    EXPECT_EQ(nested.error(), "duplicate field `id` at line 2 column 6");
    // Other record errors keep their own texts.
    auto missing = read_reply<MeshloSourcePullResponse>(R"({"status":"ready"})");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("missing field `source`")) << missing.error();
}

TEST(PullResult, JsonFormKeepsEveryKey) {
    MeshloProjectPullResult failed =
        failed_pull_result("app", std::nullopt, "/w", "Quote \" slash \\ line\n é\x01", {});
    EXPECT_EQ(json::compact(json::encode(failed)),
              R"({"status":"failed","appId":"app","buildId":null,"localRootPath":"/w","filesWritten":0,)"
              R"("conflicts":[],"message":"Quote \" slash \\ line\n é\u0001","logs":[]})");
    // The fields are filled by position, so reordering the struct's members would shift these
    // values. The file count is the 64-bit maximum and has to be written digit for digit.
    MeshloProjectPullResult ready{"ready", "app", "b-1", "/w/p", 18446744073709551615ull, {"a/b"}, "m", {"l1", "l2"}};
    EXPECT_EQ(json::compact(json::encode(ready)),
              R"({"status":"ready","appId":"app","buildId":"b-1","localRootPath":"/w/p",)"
              R"("filesWritten":18446744073709551615,"conflicts":["a/b"],"message":"m","logs":["l1","l2"]})");
}

}  // namespace
}  // namespace meshlo::project_sync
