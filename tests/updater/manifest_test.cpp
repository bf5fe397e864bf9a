/*
 * Runs read_manifest over a table of JSON bodies and checks either the address it chose or the
 * exact text of its error. One loop serves the whole table, so a new rule of the manifest needs
 * only a new row.
 */
#include <gtest/gtest.h>

#include "updater/manifest.hpp"

using meshlo::updater::read_manifest;

namespace {

// A row that sets error to nullptr must give url as well, because the loop compares it then; in
// the other rows url is not read.
struct Case {
    const char* name;
    const char* body;
    const char* error;  // nullptr: usable
    const char* url = nullptr;
};

// Where both platform keys appear, their different addresses tell which one was taken. The
// accepted date has second 60 and an offset: 23:59:60 at -05:30 is 05:29:60 UTC. 2026 is not a
// leap year, so 29 February is refused.
const Case cases[] = {
    {"platform entry under the first key",
     R"({"version":"2.1.0","platforms":{"linux-x86_64-appimage":{"url":"https://h/a","signature":"s"},
         "linux-x86_64":{"url":"https://h/b","signature":"s"}}})",
     nullptr, "https://h/a"},
    {"an entry without a signature falls back to the next key",
     R"({"version":"2.1.0","platforms":{"linux-x86_64-appimage":{"url":"https://h/a"},
         "linux-x86_64":{"url":"https://h/b","signature":"s"}}})",
     nullptr, "https://h/b"},
    {"other platforms only",
     R"({"version":"2.1.0","platforms":{"windows-x86_64":{"url":"https://h/w","signature":"s"}}})",
     "None of the fallback platforms `[\"linux-x86_64-appimage\", \"linux-x86_64\"]` were found in the response "
     "`platforms` object"},
    {"top-level address without platforms", R"({"name":"2.1.0","url":"https://h/t","signature":"s"})", nullptr,
     "https://h/t"},
    {"no platforms and no signature", R"({"version":"2.1.0","url":"https://h/t"})",
     "The update manifest could not be read: missing field `signature`"},
    {"no version", R"({"url":"https://h/t","signature":"s"})",
     "The update manifest could not be read: missing field `version`"},
    {"version of the wrong type", R"({"version":2,"url":"https://h/t","signature":"s"})",
     "The update manifest could not be read: invalid type: integer `2`, expected a string"},
    {"date with offset and fraction",
     R"({"version":"2.1.0","pub_date":"2026-02-28T23:59:60.25-05:30","url":"https://h/t","signature":"s"})", nullptr,
     "https://h/t"},
    {"date on a day that does not exist",
     R"({"version":"2.1.0","pub_date":"2026-02-29T10:00:00Z","url":"https://h/t","signature":"s"})",
     "The update manifest could not be read: `pub_date` \"2026-02-29T10:00:00Z\" is not an RFC 3339 date and time"},
    {"date without a zone",
     R"({"version":"2.1.0","pub_date":"2026-01-01T10:00:00","url":"https://h/t","signature":"s"})",
     "The update manifest could not be read: `pub_date` \"2026-01-01T10:00:00\" is not an RFC 3339 date and time"},
    {"not an object", R"(["2.1.0"])",
     "The update manifest could not be read: invalid type: sequence, expected struct Manifest"},
};

}  // namespace

TEST(UpdateManifest, ReadsTheRulesOfTheManifest) {
    for (const auto& c : cases) {
        auto release = read_manifest(c.body);
        // The ASSERTs leave the test at the first wrong outcome, as the error or the address could
        // not be read then; a wrong text lets the later rows run.
        if (c.error) {
            ASSERT_FALSE(release) << c.name;
            EXPECT_EQ(release.error().message(), c.error) << c.name;
        } else {
            // The streamed text is evaluated only when the assertion fails, so error() is not
            // called on a success.
            ASSERT_TRUE(release) << c.name << ": " << release.error().message();
            EXPECT_EQ(release->url, c.url) << c.name;
        }
    }
}
