// The one rule for zip entry names that both the runtime install and the source pull apply:
// which names stay inside the folder, under each of the two ends a name may have.
#include <gtest/gtest.h>

#include "base/zip_entry_name.hpp"

namespace meshlo::zip {
namespace {

// The answers follow the depth a name reaches: a/b/../../c goes 1, 2, 1, 0, 1 and passes, while
// a/../../x drops to -1 and is refused although it ends in an ordinary name. A drive prefix counts
// at the start, so C:x is refused and a/C:/b passes.
TEST(ZipEntryName, StaysInsideTheFolderWithBothSeparators) {
    struct Case {
        std::string name;
        bool safe;               // NameEnd::any
        // Stricter than safe: no row is true here and false there. dir/ still passes, a/./ does
        // not.
        bool safe_as_file_name;  // NameEnd::file_name
    };
    const Case cases[] = {
        {"hermes", true, true},
        {"bin/hermes", true, true},
        {"src/main.ts", true, true},
        {"src\\main.ts", true, true},
        {"./src/x", true, true},
        {"./a/./b", true, true},
        {"a/../b", true, true},
        {"a\\..\\b", true, true},
        {"docs/../README.md", true, true},
        {"a/b/../../c", true, true},
        {"dir/", true, true},
        {"a..b/..x", true, true},
        {"a/C:/b", true, true},
        {"...", true, true},
        // Names that stand for a folder: only without a file name at the end.
        {"", true, false},
        {".", true, false},
        {"a/..", true, false},
        {"a/b/..", true, false},
        {"a/./", true, false},
        {"../x", false, false},
        {"..\\x", false, false},
        {"..", false, false},
        {"a/../../x", false, false},
        {"a\\..\\..\\x", false, false},
        {"./../x", false, false},
        {"/x", false, false},
        {"\\x", false, false},
        {"/", false, false},
        {"C:\\x", false, false},
        {"C:/x", false, false},
        {"C:x", false, false},
        {"c:/x", false, false},
        {"C:", false, false},
        {"\\\\server\\share\\x", false, false},
        {"//server/share/x", false, false},
        {"\\\\?\\C:\\x", false, false},
        {"\\\\.\\pipe\\x", false, false},
        {std::string("a\0b", 3), false, false},
    };
    for (const auto& c : cases) {
        for (auto [end, expected] :
             {std::pair{NameEnd::any, c.safe}, std::pair{NameEnd::file_name, c.safe_as_file_name}}) {
            auto safe = safe_entry_name(c.name, end);
            EXPECT_EQ(safe.has_value(), expected) << c.name << (end == NameEnd::any ? " (any end)" : " (file name)");
            if (safe) {
                // The name comes back as given, with a/../b still unresolved; entry_levels does
                // the resolving.
                EXPECT_EQ(*safe, c.name);
            }
        }
    }
}

TEST(ZipEntryName, AStoredNulRefusesTheEntryThoughTheReaderShowsABlank) {
    EntryInfo entry;
    // The shown name has an ordinary blank and passes by itself; the flag alone then changes the
    // answer, under both ends.
    entry.name = "a b";
    EXPECT_TRUE(has_safe_name(entry, NameEnd::file_name));
    entry.name_has_nul = true;
    EXPECT_FALSE(has_safe_name(entry, NameEnd::any));
    EXPECT_FALSE(has_safe_name(entry, NameEnd::file_name));
}

TEST(ZipEntryName, LevelsAreTheNameResolvedBelowTheTop) {
    using Levels = std::vector<std::string_view>;
    // A .. part takes back the level before it: docs is entered and left, and README.md remains.
    EXPECT_EQ(entry_levels("docs/../README.md"), Levels{"README.md"});
    // Both separators split; the . part, the empty part between the slashes and the trailing slash
    // add no level.
    EXPECT_EQ(entry_levels(".\\src//x/"), (Levels{"src", "x"}));
    EXPECT_EQ(entry_levels("a/b/.."), Levels{"a"});
    // An empty list means the top folder itself. nullopt, as in the last two checks, means the
    // name leaves the folder, so a caller must tell the two apart.
    EXPECT_EQ(entry_levels("a/.."), Levels{});
    EXPECT_EQ(entry_levels(""), Levels{});
    EXPECT_EQ(entry_levels("a/../../x"), std::nullopt);
    EXPECT_EQ(entry_levels("/x"), std::nullopt);
}

}  // namespace
}  // namespace meshlo::zip
