// Installing the desktop program as a user does: into a prefix of one's own with CMake, and
// from the DEB package with dpkg; the installed program starts and shows the page.
#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "platform/child.hpp"
#include "shell/desktop_session.hpp"

namespace meshlo::test {
namespace {

namespace fs = std::filesystem;

const std::string package_name = "harlix-meshlo-v2";

struct Ran {
    int code = -1;
    std::string output;
};

Ran run(const std::string& program, const std::vector<std::string>& args, std::chrono::seconds timeout = 60s) {
    auto out = platform::run_child(program, args, platform::ChildOptions{.timeout = timeout});
    if (!out) return {-1, out.error().message()};
    return {out->exit_code, out->out + out->err};
}

std::string entry_path(const fs::path& prefix) {
    return (prefix / "share/applications/com.harlix.meshlo.v2.desktop").string();
}

std::string desktop_entry_value(const fs::path& file, const std::string& key) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    return {};
}

// The menu entry, the icon and the AppStream record under `prefix`, checked by the tools
// a desktop and a software centre use.
void expect_menu_files(const fs::path& prefix) {
    const fs::path metainfo = prefix / "share/metainfo/com.harlix.meshlo.v2.metainfo.xml";
    EXPECT_TRUE(fs::exists(prefix / "share/icons/hicolor/16x16/apps/com.harlix.meshlo.v2.png"));
    EXPECT_EQ(desktop_entry_value(entry_path(prefix), "Exec"), (prefix / "bin/harlix-meshlo").string());
    const std::vector<std::pair<std::string, std::vector<std::string>>> checks = {
        {"/usr/bin/desktop-file-validate", {entry_path(prefix)}},
        {"/usr/bin/appstreamcli", {"validate", "--no-net", metainfo.string()}},
    };
    for (const auto& [tool, args] : checks) {
        auto result = run(tool, args);
        EXPECT_EQ(result.code, 0) << tool << ": " << result.output;
    }
}

bool overlay_shown() { return visible_overlay().has_value(); }

TEST(Install, IntoAPrefixOfItsOwnWithProgramMenuEntryIconAndMetainfo) {
    TempDir prefix;
    auto installed = run(MESHLO_CMAKE_COMMAND, {"--install", build_dir().string(), "--prefix", prefix.path().string()});
    ASSERT_EQ(installed.code, 0) << installed.output;

    EXPECT_EQ(::access((prefix.path() / "bin/harlix-meshlo").c_str(), X_OK), 0);
    expect_menu_files(prefix.path());
    // Nothing lands outside the prefix, so no root is needed.
    std::ifstream manifest(build_dir() / "install_manifest.txt");
    std::string line;
    bool any = false;
    while (std::getline(manifest, line)) {
        any = true;
        EXPECT_TRUE(line.starts_with(prefix.path().string() + "/")) << line;
    }
    EXPECT_TRUE(any) << "no install manifest";
}

bool package_installed() {
    return run("/usr/bin/dpkg-query", {"-W", "-f=${Status}", package_name}).output.starts_with("install ok installed");
}

// A package installed for one test, removed again when the object goes, also on failure.
class InstalledPackage {
public:
    explicit InstalledPackage(const fs::path& deb) : installed_(run("/usr/bin/dpkg", {"-i", deb.string()}, 120s)) {}
    ~InstalledPackage() {
        if (package_installed()) remove();
    }
    const Ran& install_result() const { return installed_; }
    Ran remove() { return run("/usr/bin/dpkg", {"-r", package_name}, 120s); }

private:
    Ran installed_;
};

TEST(Package, InstallsStartsShowsThePageAndIsRemovedAgain) {
    if (::geteuid() != 0) GTEST_SKIP() << "installing a package needs root";
    if (package_installed()) GTEST_SKIP() << package_name << " is installed on this machine already; left alone";

    TempDir out;
    auto built =
        run(MESHLO_CPACK_COMMAND,
            {"-G", "DEB", "--config", (build_dir() / "CPackConfig.cmake").string(), "-B", out.path().string()}, 300s);
    ASSERT_EQ(built.code, 0) << built.output;
    fs::path deb = out.path() / (package_name + "_2.0.0_amd64.deb");
    ASSERT_TRUE(fs::exists(deb)) << built.output;
    EXPECT_NE(run("/usr/bin/dpkg-deb", {"--field", deb.string(), "Depends"}).output.find("libwebkit2gtk-4.1-0"),
              std::string::npos)
        << "the package does not depend on the libraries the program links";

    InstalledPackage package(deb);
    ASSERT_EQ(package.install_result().code, 0) << package.install_result().output;
    expect_menu_files("/usr");
    {
        WindowManager wm;
        std::string program = desktop_entry_value(entry_path("/usr"), "Exec");
        DesktopProgram first({}, program);
        ASSERT_TRUE(first.wait_for_log("page loaded")) << first.log();
        DesktopProgram again({}, program);
        EXPECT_EQ(again.process().wait_exit(15s), 0) << again.log();
        EXPECT_TRUE(eventually(overlay_shown)) << first.log();
    }

    auto removed = package.remove();
    EXPECT_EQ(removed.code, 0) << removed.output;
    EXPECT_FALSE(fs::exists("/usr/bin/harlix-meshlo"));
    EXPECT_FALSE(package_installed());
}

}  // namespace
}  // namespace meshlo::test
