#include "runtime/discovery.hpp"

#include <array>
#include <system_error>

#include "base/text.hpp"
#include "platform/folders.hpp"
#include "platform/path_search.hpp"
#include "runtime/folder_moves.hpp"
#include "runtime/runtime.hpp"
#include "runtime/validation.hpp"

namespace meshlo::runtime {

namespace fs = std::filesystem;

namespace {

constexpr std::array<const char*, 3> sidecar_names{"hermes-x86_64-unknown-linux-gnu", "hermes", "hermes-agent"};

// An installed program shares <prefix>/bin with every other program there (pip's `hermes`
// among them), so its sidecar sits in a folder of its own; a build tree's sits beside it.
fs::path sidecar_folder(const fs::path& folder) {
    if (folder.filename() == "bin") return folder.parent_path() / "libexec" / "harlix-meshlo";
    return folder;
}

// The first sidecar name that exists in the first folder that has one.
std::optional<fs::path> sidecar_candidate(App& app) {
    std::vector<fs::path> folders;
    if (auto exe = app.executable_dir(); !exe.empty()) folders.push_back(sidecar_folder(exe));
    if (auto res = app.resource_dir(); !res.empty()) folders.push_back(sidecar_folder(res));
    for (const auto& folder : folders)
        for (const char* name : sidecar_names)
            if (path_exists(folder / name)) return folder / name;
    return std::nullopt;
}

std::optional<fs::path> per_user_candidate() {
    auto data = platform::data_dir();
    if (!data) return std::nullopt;
    auto candidate = *data / "hermes" / "bin" / "hermes";
    if (!path_exists(candidate)) return std::nullopt;
    return candidate;
}

}  // namespace

HermesRuntimeStatus missing_runtime_status(const RuntimeMetadata& record) {
    HermesRuntimeStatus s;
    s.latestVersion = record.latestVersion;
    s.lastCheckedAt = record.lastCheckedAt;
    s.lastError = record.lastError;
    s.fixAction = fix_install_or_choose;
    s.rollbackAvailable = rollback_available(record);
    s.releaseUrl = record.latestReleaseUrl;
    return s;
}

HermesRuntimeStatus resolve_hermes_runtime(App& app, const config::Settings& settings) {
    RuntimeMetadata record = read_runtime_metadata();

    std::string configured = text::trimmed(settings.hermesPath);
    if (!configured.empty())
        return evaluate_runtime_candidate(fs::path(configured), RuntimePathSource::configured, configured, record);

    auto accepted = [&](const std::optional<fs::path>& candidate,
                        RuntimePathSource route) -> std::optional<HermesRuntimeStatus> {
        if (!candidate) return std::nullopt;
        auto status = evaluate_runtime_candidate(*candidate, route, std::nullopt, record);
        if (!status.installed) return std::nullopt;
        return status;
    };
    if (auto s = accepted(sidecar_candidate(app), RuntimePathSource::sidecar)) return *s;
    if (auto s = accepted(platform::find_executable_on_path("hermes"), RuntimePathSource::path)) return *s;
    if (auto s = accepted(per_user_candidate(), RuntimePathSource::native_windows)) return *s;
    // No WSL launcher exists on Linux, so the WSL stage has nothing to try.
    if (auto root = managed_runtime_root())
        if (auto s = accepted(managed_current_exe(*root), RuntimePathSource::managed)) return *s;

    if (!record.lastError) record.lastError = not_installed_message;
    return missing_runtime_status(record);
}

}  // namespace meshlo::runtime
