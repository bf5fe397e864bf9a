/*
 * Checks how the settings record is read from JSON text and written back, all in memory:
 * read_settings_file is handed the text itself, not a path. A table of inputs drives the reading
 * rules, each row expecting either a failure message or a record that passes its check. The later
 * tests pin the compact and pretty forms, and feed written text back to the reader to show that
 * values survive the trip. The last one hands an already parsed JSON value to settings_from_ipc,
 * the other way into the same record.
 */
#include <gtest/gtest.h>

#include "config/settings.hpp"

using namespace meshlo::config;

namespace {

// A row that expects success must have a check, since it is called without a null test; a row that
// expects failure leaves it null. Being a plain function pointer, check takes only lambdas that
// capture nothing.
struct ReadCase {
    const char* name;
    const char* text;
    const char* error;  // substring of the failure, or nullptr when the read succeeds
    void (*check)(const Settings&);
};

// A record may come as an object or as an array in field order, and fields left out take their
// defaults. Repeating a known key is an error, while unknown keys are ignored even when repeated,
// and a key in another case counts as unknown. Null is accepted for optional fields and refused
// for the others. Numeric limits are tried on both sides: a width of 4294967295 is the largest u32
// and passes, 4294967296 does not.
const ReadCase read_cases[] = {
    {"empty object", "{}", nullptr, [](const Settings& s) { EXPECT_EQ(s, default_settings()); }},
    {"empty array", " [ ]\r\n\t", nullptr, [](const Settings& s) { EXPECT_EQ(s, default_settings()); }},
    {"only hotkey (object)", R"({"hotkey":"Ctrl+K"})", nullptr,
     [](const Settings& s) {
         // Starting from the defaults and comparing the whole record also shows that no other
         // field moved.
         Settings want = default_settings();
         want.hotkey = "Ctrl+K";
         EXPECT_EQ(s, want);
     }},
    {"only hotkey (array)", R"(["Ctrl+K"])", nullptr, [](const Settings& s) { EXPECT_EQ(s.hotkey, "Ctrl+K"); }},
    {"twenty-one elements",
     R"(["a","b","c","d","e","f","g","h","i","j",false,"l",[true,"x"],[true,"x"],[true,"x"],1,"q",false,[],null,1])",
     "invalid length 21", nullptr},
    {"theme twice", R"({"theme":"dark","theme":"dark"})", "duplicate field `theme`", nullptr},
    {"nested key twice", R"({"panelsChat":{"visible":true,"side":"left","side":"right"}})", "duplicate field `side`",
     nullptr},
    {"unknown key repeated and case-different key", R"({"Hotkey":"x","extra":1,"extra":[1,{"a":2}]})", nullptr,
     [](const Settings& s) { EXPECT_EQ(s.hotkey, "Super+H"); }},
    {"hotkey null", R"({"hotkey":null})", "invalid type: null, expected a string", nullptr},
    {"workspaceRoot null", R"({"workspaceRoot":null})", nullptr,
     [](const Settings& s) { EXPECT_FALSE(s.workspaceRoot); }},
    {"workspaceRoot empty", R"({"workspaceRoot":""})", nullptr,
     [](const Settings& s) { EXPECT_EQ(s.workspaceRoot, ""); }},
    {"opacity integer", R"({"opacity":1})", nullptr, [](const Settings& s) { EXPECT_EQ(s.opacity, 1.0f); }},
    {"opacity exponent", R"({"opacity":-2.5e-1})", nullptr, [](const Settings& s) { EXPECT_EQ(s.opacity, -0.25f); }},
    {"opacity string", R"({"opacity":"1"})", "invalid type: string \"1\", expected f32", nullptr},
    {"opacity beyond f32", R"({"opacity":1e39})", "invalid value", nullptr},
    {"duplicate server ids kept", R"({"enabledMcpServers":["git","git"]})", nullptr,
     [](const Settings& s) {
         // Repeats stay in the list, so it is not treated as a set.
         EXPECT_EQ(s.enabledMcpServers, (std::vector<std::string>{"git", "git"}));
     }},
    {"servers null", R"({"enabledMcpServers":null})", "invalid type: null, expected a sequence", nullptr},
    {"panel without visible", R"({"panelsChat":{"side":"left"}})", "missing field `visible`", nullptr},
    {"panel without side", R"({"panelsChat":{"visible":true}})", "missing field `side`", nullptr},
    {"panel taken as given", R"({"panelsChat":{"visible":false,"side":"top","height":0}})", nullptr,
     [](const Settings& s) {
         // The members are visible, side, width and height. The width left out becomes nullopt,
         // the height of 0 stays a value distinct from it, and "top" is taken without a check
         // against known sides.
         EXPECT_EQ(s.panelsChat, (PanelLayout{false, "top", std::nullopt, 0}));
     }},
    {"panel array of two", R"({"panelsTerminal":[true,"bottom"]})", nullptr,
     [](const Settings& s) {
         // In array form the trailing width and height may be left out, but visible and side may
         // not: the array of one below is refused.
         EXPECT_EQ(s.panelsTerminal, (PanelLayout{true, "bottom", std::nullopt, std::nullopt}));
     }},
    {"panel array of one", R"({"panelsTerminal":[true]})",
     "invalid length 1, expected struct PanelLayout with 4 elements", nullptr},
    {"panel array of five", R"({"panelsTerminal":[true,"b",1,2,3]})", "invalid length 5", nullptr},
    {"panel string", R"({"panelsTerminal":"x"})", "expected struct PanelLayout", nullptr},
    {"largest width", R"({"panelsFiles":{"visible":true,"side":"r","width":4294967295}})", nullptr,
     [](const Settings& s) { EXPECT_EQ(s.panelsFiles.width, 4294967295u); }},
    {"width too large", R"({"panelsFiles":{"visible":true,"side":"r","width":4294967296}})",
     "invalid value: integer `4294967296`, expected u32", nullptr},
    {"negative width", R"({"panelsFiles":{"visible":true,"side":"r","width":-1}})",
     "invalid value: integer `-1`, expected u32", nullptr},
    {"fractional width", R"({"panelsFiles":{"visible":true,"side":"r","width":420.0}})",
     "invalid type: floating point `420.0`, expected u32", nullptr},
    {"not a record", "42", "invalid type: integer `42`, expected struct Settings", nullptr},
    {"byte-order mark", "\xEF\xBB\xBF{}", "", nullptr},
    {"text after the value", "{} x", "", nullptr},
    {"zero bytes", "", "", nullptr},
};

}  // namespace

TEST(SettingsRecord, ReadingRules) {
    for (const auto& c : read_cases) {
        // Names the row in any failure, as every row runs through the same lines.
        SCOPED_TRACE(c.name);
        auto read = read_settings_file(c.text);
        if (c.error) {
            // A fatal assertion leaves the whole test, so the rows after it do not run; a failed
            // EXPECT inside a check lets them go on.
            ASSERT_FALSE(read.has_value());
            // Looks for a fragment, so a message may carry more text, such as a position, around
            // it.
            EXPECT_NE(read.error().find(c.error), std::string::npos) << read.error();
        } else {
            ASSERT_TRUE(read.has_value()) << read.error();
            c.check(*read);
        }
    }
}

TEST(SettingsRecord, CompactFormOfTheDefaults) {
    // Both ends of the text are pinned, and with them the order of the first and last fields.
    // Absent options are written as null, not left out.
    std::string text = settings_to_json(default_settings());
    EXPECT_TRUE(text.starts_with(R"({"hotkey":"Super+H","model":"harlix/drel-default",)")) << text;
    EXPECT_NE(text.find(R"("panelsChat":{"visible":true,"side":"left","width":420,"height":null})"), std::string::npos);
    EXPECT_TRUE(text.ends_with(
        R"("opacity":0.95,"theme":"dark","onboarded":false,"enabledMcpServers":[],"workspaceRoot":null})"))
        << text;
}

TEST(SettingsRecord, ValuesWriteBackAsTheyRead) {
    auto read = read_settings_file(
        R"({"hotkey":"a\tb\u0001/é\"","opacity":1,"workspaceRoot":"","panelsTerminal":[true,"bottom"]})");
    ASSERT_TRUE(read);
    std::string text = settings_to_json(*read);
    // The writer has to choose the same escapes again, and leave the slash and é as they are.
    EXPECT_NE(text.find(R"("hotkey":"a\tb\u0001/é\"")"), std::string::npos) << text;
    // Values are kept, not spelling: the integer 1 comes back as 1.0, and the panel given as an
    // array comes back as an object with nulls for its missing sizes.
    EXPECT_NE(text.find(R"("opacity":1.0,)"), std::string::npos);
    EXPECT_NE(text.find(R"("workspaceRoot":"")"), std::string::npos);
    EXPECT_NE(text.find(R"("panelsTerminal":{"visible":true,"side":"bottom","width":null,"height":null})"),
              std::string::npos);
    // Reading the normalized text must give the same record as the first read.
    auto again = read_settings_file(text);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *read);
}

// Opacity is a 32-bit float and has to be printed as one: widened to double, 0.95f would show as
// 0.949999988. The shortest digits that read back to the same float are wanted, up to the eight of
// 0.33333334, and whole numbers keep a ".0".
TEST(SettingsRecord, OpacityKeepsItsShortestText) {
    for (auto [value, text] :
         {std::pair{0.95f, "0.95"}, {1.0f, "1.0"}, {0.0f, "0.0"}, {0.1f, "0.1"}, {0.33333334f, "0.33333334"}}) {
        Settings s = default_settings();
        s.opacity = value;
        // The trailing comma ends the number, so a longer text such as 0.10000000149 does not pass
        // for 0.1.
        EXPECT_NE(settings_to_json(s).find(std::string("\"opacity\":") + text + ","), std::string::npos) << text;
        auto back = read_settings_file(settings_to_json(s));
        ASSERT_TRUE(back);
        // Exact comparison is meant here: the text must lead back to the very same float.
        EXPECT_EQ(back->opacity, value);
    }
}

TEST(SettingsRecord, PrettyLayout) {
    Settings s = default_settings();
    // The default list is empty, so one entry is needed to see how a filled array is laid out.
    s.enabledMcpServers = {"git"};
    std::string text = settings_to_pretty_json(s);
    EXPECT_TRUE(text.starts_with("{\n  \"hotkey\": \"Super+H\",\n")) << text;
    EXPECT_NE(text.find("  \"panelsChat\": {\n    \"visible\": true,\n    \"side\": \"left\",\n    \"width\": 420,\n   "
                        " \"height\": null\n  },\n"),
              std::string::npos);
    EXPECT_NE(text.find("  \"enabledMcpServers\": [\n    \"git\"\n  ],\n"), std::string::npos);
    // The text ends at the closing brace, with no newline after it.
    EXPECT_TRUE(text.ends_with("  \"workspaceRoot\": null\n}")) << text;
    // An empty array stays on one line as [], unlike the filled one above.
    s.enabledMcpServers.clear();
    EXPECT_NE(settings_to_pretty_json(s).find("\"enabledMcpServers\": [],"), std::string::npos);
}

TEST(SettingsRecord, IpcArgumentNeedsNoTextRules) {
    // The unknown key is ignored here too, as when reading text.
    auto v = meshlo::json::Value::parse(R"({"theme":"light","unknown":1})");
    auto s = settings_from_ipc(v);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->theme, "light");
    // Wrong types are still refused, with a message that names the value found and the type
    // expected.
    auto bad = settings_from_ipc(meshlo::json::Value::parse(R"({"onboarded":"yes"})"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "invalid type: string \"yes\", expected a boolean");
}
