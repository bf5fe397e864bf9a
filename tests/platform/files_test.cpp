// The nearest existing ancestor: the one rule for where a path that does not exist yet would lie.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.hpp"
#include "support/temp_dir.hpp"

namespace meshlo::platform {
namespace {

namespace fs = std::filesystem;

TEST(NearestExistingAncestor, IsTheFirstEntryThereMadeCanonicalAndALinkToNothingFails) {
    test::TempDir tmp;
    fs::path base = fs::canonical(tmp.path());
    fs::create_directories(base / "root" / "in");
    fs::create_directories(base / "outside");
    fs::create_directory_symlink(base / "outside", base / "root" / "out_link");
    fs::create_directory_symlink(base / "nowhere", base / "root" / "dangling");

    struct Case {
        fs::path path;
        fs::path canonical;
        std::vector<std::string> missing;
    } found[] = {
        {base / "root" / "in", base / "root" / "in", {}},
        {base / "root" / "in" / "a" / "b", base / "root" / "in", {"a", "b"}},
        {base / "root" / "in" / "a" / "", base / "root" / "in", {"a"}},
        {base / "root" / "out_link" / "new", base / "outside", {"new"}},
    };
    for (const auto& c : found) {
        auto ancestor = nearest_existing_ancestor(c.path);
        ASSERT_TRUE(ancestor) << c.path << ": " << ancestor.error().chain();
        EXPECT_EQ(ancestor->canonical, c.canonical) << c.path;
        EXPECT_EQ(ancestor->missing, c.missing) << c.path;
    }

    // A link that leads nowhere is there, and cannot be made canonical: nothing is written through it.
    auto dangling = nearest_existing_ancestor(base / "root" / "dangling" / "new");
    ASSERT_FALSE(dangling);
    EXPECT_EQ(dangling.error().chain(),
              "canonicalize " + (base / "root" / "dangling").string() + ": No such file or directory (os error 2)");
    auto nothing = nearest_existing_ancestor("no-such-folder-here/new");
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error().message(), "no part of no-such-folder-here/new exists");
}

}  // namespace
}  // namespace meshlo::platform
