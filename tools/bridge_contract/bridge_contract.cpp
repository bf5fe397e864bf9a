// Prints the page's types of what crosses the bridge (ui/src/types/bridge.ts) from the native
// command table and settings record, or with `--check FILE` fails when FILE is not what it
// prints, so that a command or a settings key renamed on one side fails on the other.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "base/endpoints.hpp"
#include "base/json.hpp"
#include "commands/command_table.hpp"
#include "config/settings.hpp"

using namespace meshlo;

namespace {

// The build's API base stands in the page's file as this marker, so that the file does not
// change with the build's endpoints; the page reads it as its own API base.
constexpr std::string_view api_base_marker = "{apiBase}";

std::string contract() {
    Endpoints e = endpoints();
    e.api_base = api_base_marker;
    set_endpoints(e);

    std::ostringstream out;
    out << "// Printed by tools/bridge_contract from the native command table and settings record: do not\n"
           "// edit. After a change on the native side write it anew with\n"
           "// `build/meshlo-bridge-contract > ui/src/types/bridge.ts`; the test bridge_types_current\n"
           "// fails while it is stale. The page's own record types are checked here: a key that one\n"
           "// side lacks fails the type check.\n"
           "import type { Settings } from \"./settings\";\n\n"
           "// The name of every command in the native command table.\n"
           "export const nativeCommands = [\n";
    for (const auto& name : commands::command_table().names()) out << "  \"" << name << "\",\n";
    out << "] as const;\n\n"
           "export type NativeCommand = (typeof nativeCommands)[number];\n\n"
           "// What get_settings answers on a fresh install; \""
        << api_base_marker
        << "\" stands for the build's API base.\n"
           "export const nativeDefaultSettings: Settings = "
        << json::pretty(json::encode(config::default_settings())) << ";\n";
    return out.str();
}

int check(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream held;
    held << in.rdbuf();
    if (in && held.str() == contract()) return 0;
    std::fprintf(stderr,
                 "%s is not what the native command table and settings record print: write it anew with "
                 "`build/meshlo-bridge-contract > ui/src/types/bridge.ts`\n",
                 path);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--check") return check(argv[2]);
    if (argc != 1) {
        std::fprintf(stderr, "usage: %s [--check FILE]\n", argv[0]);
        return 2;
    }
    std::cout << contract();
    return std::cout ? 0 : 1;
}
