/*
 * Asks sway for its workspaces in one blocking exchange over a Unix socket and picks the focused
 * one's rectangle from the JSON reply. Each call opens a fresh connection, so no state is kept
 * between calls. A failed exchange, a reply that is not a JSON array, or no focused workspace with
 * a real size ends in an empty result, and the caller has to choose another area.
 */
#include "framework/gtk/sway_workspace.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <nlohmann/json.hpp>
#include <string>

namespace meshlo::framework::gtk {

namespace {

constexpr std::string_view ipc_magic = "i3-ipc";
constexpr std::uint32_t get_workspaces = 1;
// Bounds the allocation made from the length in the reply's header: 4194304 bytes at most.
constexpr std::uint32_t largest_reply = 4 * 1024 * 1024;

// A message is the magic, the payload's length and the message type (both in the host's byte
// order), then the payload.
std::optional<std::string> ask_sway(std::uint32_t type) {
    const char* path = g_getenv("SWAYSOCK");
    if (!path || !*path) return std::nullopt;
    GSocket* socket = g_socket_new(G_SOCKET_FAMILY_UNIX, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, nullptr);
    if (!socket) return std::nullopt;
    // In seconds, and for each blocking socket operation, not for the exchange as a whole.
    g_socket_set_timeout(socket, 1);
    GSocketAddress* address = g_unix_socket_address_new(path);
    // A lambda, so that each failed step can simply return while the address and the socket are
    // still released below.
    auto exchange = [&]() -> std::optional<std::string> {
        if (!g_socket_connect(socket, address, nullptr, nullptr)) return std::nullopt;
        // 6 bytes of magic, 4 of length at offset 6 and 4 of type at offset 10 make 14. The same
        // buffer later takes the reply's header.
        std::array<char, 14> header{};
        std::memcpy(header.data(), ipc_magic.data(), ipc_magic.size());
        std::uint32_t length = 0;
        std::memcpy(header.data() + 6, &length, 4);
        std::memcpy(header.data() + 10, &type, 4);
        if (g_socket_send(socket, header.data(), header.size(), nullptr, nullptr) != static_cast<gssize>(header.size()))
            return std::nullopt;
        // A stream socket may deliver less than was asked for, say 6 of 14 bytes and then 8, so
        // this reads on until `size` is reached. 0 means that sway closed the connection, a
        // negative count an error or a timeout.
        auto receive = [&](char* into, std::size_t size) {
            for (std::size_t got = 0; got < size;) {
                gssize n = g_socket_receive(socket, into + got, size - got, nullptr, nullptr);
                if (n <= 0) return false;
                got += static_cast<std::size_t>(n);
            }
            return true;
        };
        if (!receive(header.data(), header.size())) return std::nullopt;
        if (std::string_view(header.data(), ipc_magic.size()) != ipc_magic) return std::nullopt;
        std::memcpy(&length, header.data() + 6, 4);
        if (length > largest_reply) return std::nullopt;
        std::string payload(length, '\0');
        if (!receive(payload.data(), payload.size())) return std::nullopt;
        return payload;
    };
    auto reply = exchange();
    g_object_unref(address);
    g_object_unref(socket);
    return reply;
}

}  // namespace

bool in_sway_session() {
    const char* socket = g_getenv("SWAYSOCK");
    return socket && *socket && g_file_test(socket, G_FILE_TEST_EXISTS);
}

std::optional<GdkRectangle> sway_focused_workspace_area() {
    auto reply = ask_sway(get_workspaces);
    if (!reply) return std::nullopt;
    // With exceptions off, malformed text gives a discarded value, which the array test below
    // rejects.
    auto workspaces = nlohmann::json::parse(*reply, nullptr, false);
    if (!workspaces.is_array()) return std::nullopt;
    for (const auto& workspace : workspaces) {
        if (!workspace.value("focused", false)) continue;
        const auto& rect = workspace.value("rect", nlohmann::json::object());
        GdkRectangle area{rect.value("x", 0), rect.value("y", 0), rect.value("width", 0), rect.value("height", 0)};
        // A missing member reads as 0, so an incomplete rectangle is passed over here too.
        if (area.width > 0 && area.height > 0) return area;
    }
    return std::nullopt;
}

}  // namespace meshlo::framework::gtk
