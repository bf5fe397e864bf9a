// Our own PATH search: executable regular files only, empty and relative entries skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "platform/path_search.hpp"
#include "support/sandbox.hpp"

namespace meshlo {
namespace {

namespace fs = std::filesystem;

// The folder in `a` normally carries executable bits as well, so a check of the mode alone would
// stop there. The search has to pass over both `a` and `b` and go on to `c`.
TEST(PathSearch, FindsTheFirstExecutableRegularFile) {
    test::Sandbox sandbox;
    auto a = sandbox.dir() / "a", b = sandbox.dir() / "b", c = sandbox.dir() / "c";
    fs::create_directories(a / "tool");              // a folder of that name
    test::write_text(b / "tool", "not executable");  // no executable bit
    sandbox.write_program(c / "tool", {});
    ::setenv("PATH", (a.string() + ":" + b.string() + ":" + c.string()).c_str(), 1);
    EXPECT_EQ(platform::find_executable_on_path("tool"), c / "tool");
    EXPECT_EQ(platform::find_executable_on_path("other"), std::nullopt);
}

// Copies of the tool stand in the current folder and in the sandbox's bin, so finding nothing
// means the entries were skipped and not that there was nothing to find.
TEST(PathSearch, NeverSearchesTheCurrentFolder) {
    test::Sandbox sandbox;
    sandbox.write_program(sandbox.dir() / "tool", {});
    sandbox.write_program(sandbox.bin() / "tool", {});
    auto old = fs::current_path();
    fs::current_path(sandbox.dir());
    for (const char* path : {"", ":", "::", ".", "./", "bin"}) {
        ::setenv("PATH", path, 1);
        EXPECT_EQ(platform::find_executable_on_path("tool"), std::nullopt) << '"' << path << '"';
    }
    ::unsetenv("PATH");
    EXPECT_EQ(platform::find_executable_on_path("tool"), std::nullopt);
    // The current folder belongs to the whole process, so later tests need the old one back.
    fs::current_path(old);
}

}  // namespace
}  // namespace meshlo
