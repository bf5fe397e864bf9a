#include "hermes/hermes_config.hpp"

#include <regex>
#include <yaml.h>

#include "base/os_error.hpp"
#include "hermes/mcp_catalog.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"

namespace meshlo::hermes {

namespace {

// Texts that a YAML reader would take for a null, a boolean, a number or a date.
bool reads_as_non_string(const std::string& s) {
    static const std::regex special(
        "|~|null|Null|NULL|y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF"
        "|[-+]?(\\.[0-9]+|[0-9][0-9_]*(\\.[0-9_]*)?)([eE][-+]?[0-9]+)?"
        "|[-+]?0x[0-9a-fA-F_]+|0o[0-7_]+|[-+]?0b[01_]+"
        "|[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+(\\.[0-9_]*)?"
        "|[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)"
        "|[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}.*");
    return std::regex_match(s, special);
}

class YamlWriter {
public:
    YamlWriter() {
        yaml_emitter_initialize(&emitter_);
        yaml_emitter_set_output(&emitter_, &YamlWriter::append, &text_);
        yaml_emitter_set_unicode(&emitter_, 1);
        yaml_emitter_set_width(&emitter_, -1);
    }
    ~YamlWriter() { yaml_emitter_delete(&emitter_); }
    YamlWriter(const YamlWriter&) = delete;
    YamlWriter& operator=(const YamlWriter&) = delete;

    bool begin() {
        yaml_event_t e;
        yaml_stream_start_event_initialize(&e, YAML_UTF8_ENCODING);
        if (!emit(e)) return false;
        yaml_document_start_event_initialize(&e, nullptr, nullptr, nullptr, 1);
        return emit(e);
    }
    bool end() {
        yaml_event_t e;
        yaml_document_end_event_initialize(&e, 1);
        if (!emit(e)) return false;
        yaml_stream_end_event_initialize(&e);
        return emit(e);
    }
    bool begin_mapping() {
        yaml_event_t e;
        yaml_mapping_start_event_initialize(&e, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE);
        return emit(e);
    }
    bool end_mapping() {
        yaml_event_t e;
        yaml_mapping_end_event_initialize(&e);
        return emit(e);
    }
    bool begin_sequence() {
        yaml_event_t e;
        yaml_sequence_start_event_initialize(&e, nullptr, nullptr, 1, YAML_BLOCK_SEQUENCE_STYLE);
        return emit(e);
    }
    bool end_sequence() {
        yaml_event_t e;
        yaml_sequence_end_event_initialize(&e);
        return emit(e);
    }
    // A text that reads back as the same text: quoted when it would read as something else.
    bool scalar(const std::string& value) {
        bool quote = reads_as_non_string(value);
        yaml_event_t e;
        yaml_scalar_event_initialize(&e, nullptr, nullptr,
                                     reinterpret_cast<yaml_char_t*>(const_cast<char*>(value.data())),
                                     static_cast<int>(value.size()), quote ? 0 : 1, 1,
                                     quote ? YAML_SINGLE_QUOTED_SCALAR_STYLE : YAML_ANY_SCALAR_STYLE);
        return emit(e);
    }

    std::string problem() const { return emitter_.problem ? emitter_.problem : "emitter error"; }
    std::string take() { return std::move(text_); }

private:
    bool emit(yaml_event_t& e) { return yaml_emitter_emit(&emitter_, &e) != 0; }
    static int append(void* data, unsigned char* buffer, size_t size) {
        static_cast<std::string*>(data)->append(reinterpret_cast<char*>(buffer), size);
        return 1;
    }

    yaml_emitter_t emitter_;
    std::string text_;
};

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
    if (!base) return fail("resolve app config dir", Error("no application data folder (HOME and XDG_DATA_HOME unset)"));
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
        from = at + placeholder.size();
    }
    out.append(arg, from);
    return out;
}

Result<std::string> build_hermes_config(const std::vector<std::string>& enabled, std::optional<std::string> root) {
    if (root && root->empty()) root.reset();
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
    auto dir = hermes_config_dir();
    if (!dir) return std::unexpected(dir.error());
    auto target = *dir / "config.yaml";
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    if (ec) return fail("create hermes config dir", Error(os_error_text(ec)));
    if (std::filesystem::exists(target, ec)) std::filesystem::rename(target, platform::backup_path(target), ec);
    if (auto written = platform::write_file_atomically(target, text); !written)
        return fail("write hermes config.yaml", written.error());
    return target;
}

}  // namespace meshlo::hermes
