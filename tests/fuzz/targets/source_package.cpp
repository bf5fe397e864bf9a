// Scans and extracts arbitrary bytes as a source package into a destination that holds
// links out of the workspace, and stops the run when anything was written outside the
// destination or a temporary file was left behind.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "project_sync/package_extract.hpp"
#include "project_sync/package_scan.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace meshlo::project_sync;

namespace {

// Aborts so that the fuzzer records the input as a crash. The leftover check reports through it as
// well.
[[noreturn]] void escaped(const std::string& what) {
    std::fprintf(stderr, "written outside the destination: %s\n", what.c_str());
    std::abort();
}

// base/work is the workspace and base/work/dest the destination; base/outside holds the canary.
class Sandbox {
public:
    // The canary is written once per process and not by reset, so damage done by an input stays
    // visible to check.
    Sandbox() {
        fs::create_directories(base_ / "outside");
        std::ofstream(base_ / "outside" / "canary") << "canary";
        fs::create_directories(work());
    }

    fs::path work() const { return base_ / "work"; }
    fs::path dest() const { return work() / "dest"; }

    // Must run before each input: an earlier one may have filled the destination. remove_all
    // deletes the links themselves and does not follow them, so the canary outlives the reset.
    void reset() const {
        fs::remove_all(dest());
        fs::create_directories(dest());
        fs::create_directory_symlink(base_ / "outside", dest() / "out");
        fs::create_symlink(base_ / "outside" / "canary", dest() / "file_out");
        fs::create_symlink("nowhere", dest() / "dangling");
    }

    // Looks for new files beside the canary, changed canary text, anything in the workspace next
    // to dest, replaced links, and leftover temporary files, in that order.
    void check() const {
        for (const auto& e : fs::directory_iterator(base_ / "outside"))
            if (e.path().filename() != "canary") escaped(e.path().string());
        std::ifstream canary(base_ / "outside" / "canary");
        std::string text((std::istreambuf_iterator<char>(canary)), {});
        if (text != "canary") escaped("the canary was changed");
        for (const auto& e : fs::directory_iterator(work()))
            if (e.path() != dest()) escaped(e.path().string());
        for (const char* link : {"out", "file_out", "dangling"})
            if (!fs::is_symlink(dest() / link)) escaped(std::string("the link ") + link + " was replaced");
        // The recursive walk does not follow directory links by default, so it stays inside dest
        // and does not enter outside through the link out.
        for (auto it = fs::recursive_directory_iterator(dest()); it != fs::recursive_directory_iterator(); ++it)
            if (it->path().filename().string().starts_with(".meshlo-")) escaped("left " + it->path().string());
    }

private:
    meshlo::test::TempDir dir_;
    // Initialised from dir_, so it has to be declared after it.
    fs::path base_ = dir_.path();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Sandbox sandbox;
    sandbox.reset();
    std::string_view package(reinterpret_cast<const char*>(data), size);
    // Small limits keep one input cheap: at most 1000 entries and 4 MiB written.
    SyncLimits limits;
    limits.entries = 1000;
    limits.written_bytes = 4 << 20;
    (void)scan_source_package(package, sandbox.dest(), limits);
    // The lowest bit of the last byte picks the conflict rule, so the fuzzer reaches both: a last
    // byte of 0x01 overwrites, 0x00 or an empty input stops.
    OnConflict on_conflict = size > 0 && (data[size - 1] & 1) ? OnConflict::overwrite : OnConflict::stop;
    (void)extract_source_package(package, sandbox.work(), sandbox.dest(), on_conflict, limits);
    sandbox.check();
    return 0;
}
