/*
 * Turns the list of enabled tool servers into the agent's YAML configuration and stores it on
 * disk. Building selects catalogue entries, drops those that need a workspace root when there is
 * none, and streams the rest through one YamlWriter. Writing is a separate step that takes
 * finished text, so a failure to build leaves the existing file alone.
 */
#include "hermes/hermes_config.hpp"

#include "base/os_error.hpp"
#include "base/yaml_writer.hpp"
#include "hermes/mcp_catalog.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"

namespace meshlo::hermes {

namespace {

// Writes one "id: {...}" pair into the open servers mapping. Each step hangs on ok, so after the
// first failure the writer is not called again and its problem is still there for the caller to
// report.
bool write_server(YamlWriter& w, const McpServerSpec& spec, const std::optional<std::string>& root) {
    bool ok = w.scalar(spec.id) && w.begin_mapping();
    if (spec.transport == McpTransport::http) {
        ok = ok && w.scalar("type") && w.scalar("http");
    } else if (spec.command) {
        ok = ok && w.scalar("command") && w.scalar(*spec.command);
    }
    if (spec.transport == McpTransport::stdio && !spec.args.empty()) {
        ok = ok && w.scalar("args") && w.begin_sequence();
        for (const auto& arg : spec.args) ok = ok && w.scalar(substitute_fs_root(arg, root));
        ok = ok && w.end_sequence();
    }
    if (spec.transport == McpTransport::http && spec.url) ok = ok && w.scalar("url") && w.scalar(*spec.url);
    if (!spec.env.empty()) {
        ok = ok && w.scalar("env") && w.begin_mapping();
        // Values go out as the catalogue has them: "${GITHUB_TOKEN}" is written literally, not the
        // stored credential.
        for (const auto& [name, value] : spec.env) ok = ok && w.scalar(name) && w.scalar(value);
        ok = ok && w.end_mapping();
    }
    if (spec.cwd) ok = ok && w.scalar("cwd") && w.scalar(*spec.cwd);
    return ok && w.end_mapping();
}

bool needs_root(const McpServerSpec& spec) {
    for (const auto& arg : spec.args)
        if (arg.find(fs_root_placeholder) != std::string::npos) return true;
    return false;
}

}  // namespace

Result<std::filesystem::path> hermes_config_dir() {
    auto base = platform::app_data_dir();
    if (!base)
        return fail("resolve app config dir", Error("no application data folder (HOME and XDG_DATA_HOME unset)"));
    return *base / "hermes";
}

std::string substitute_fs_root(const std::string& arg, const std::optional<std::string>& root) {
    if (!root) return arg;
    std::string out;
    std::string_view placeholder = fs_root_placeholder;
    std::size_t from = 0;
    for (std::size_t at = arg.find(placeholder); at != std::string::npos; at = arg.find(placeholder, from)) {
        out.append(arg, from, at - from);
        out += *root;
        // Continuing after the placeholder means inserted text is not searched again, so a root
        // that itself contains the placeholder cannot loop. With root "/w",
        // "${HARLIX_FS_ROOT}/src" becomes "/w/src".
        from = at + placeholder.size();
    }
    out.append(arg, from);
    return out;
}

Result<std::string> build_hermes_config(const std::vector<std::string>& enabled, std::optional<std::string> root) {
    // An empty root counts as none; otherwise the placeholder would be replaced by an empty
    // argument.
    if (root && root->empty()) root.reset();
    // Kept in a local because the selection below holds references into it.
    auto catalogue = list_mcp_servers();
    YamlWriter w;
    bool ok = w.begin() && w.begin_mapping() && w.scalar("mcp") && w.begin_mapping() && w.scalar("servers") &&
              w.begin_mapping();
    for (const McpServerSpec& spec : select_enabled_servers(catalogue, enabled)) {
        if (!root && needs_root(spec)) continue;
        ok = ok && write_server(w, spec, root);
    }
    ok = ok && w.end_mapping() && w.end_mapping() && w.end_mapping() && w.end();
    if (!ok) return fail("serialize hermes config", Error(w.problem()));
    return w.take();
}

Result<std::filesystem::path> write_hermes_config(const std::string& text) {
    auto dir = TRY(hermes_config_dir());
    auto target = dir / "config.yaml";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail("create hermes config dir", Error(os_error_text(ec)));
    if (std::filesystem::exists(target, ec)) std::filesystem::rename(target, platform::backup_path(target), ec);
    if (auto written = platform::write_file_atomically(target, text); !written)
        return fail("write hermes config.yaml", written.error());
    return target;
}

}  // namespace meshlo::hermes
