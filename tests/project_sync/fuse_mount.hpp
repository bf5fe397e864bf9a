#pragma once
// A folder shown at another place through bindfs: a FUSE file system, which, like NFS, CIFS
// and vfat, has no unnamed files. Unmounted when dropped.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/child.hpp"

namespace meshlo::test {

class FuseMount {
public:
    FuseMount(const std::filesystem::path& backing, const std::filesystem::path& at) : at_(at) {
        std::filesystem::create_directories(backing);
        std::filesystem::create_directories(at);
        auto mounted = platform::run_child("/usr/bin/bindfs", {backing.string(), at.string()});
        if (!mounted)
            unavailable_ = "bindfs cannot be run (scripts/setup installs it): " + mounted.error().message();
        else if (mounted->exit_code != 0)
            unavailable_ = "bindfs cannot mount here (no usable /dev/fuse?): " + mounted->err;
    }
    ~FuseMount() {
        if (!unavailable_) (void)platform::run_child("/usr/bin/fusermount3", {"-u", at_.string()});
    }
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;

    // Why there is no mount, if there is none.
    const std::optional<std::string>& unavailable() const { return unavailable_; }

private:
    std::filesystem::path at_;
    std::optional<std::string> unavailable_;
};

}  // namespace meshlo::test
