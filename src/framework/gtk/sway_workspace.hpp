#pragma once
// sway's focused workspace, asked over sway's IPC socket (SWAYSOCK), whose area is the
// output's less the bars that sway keeps clear.
#include <gdk/gdk.h>
#include <optional>

namespace meshlo::framework::gtk {

// Whether this program runs in a sway session: sway gives its children SWAYSOCK, the path of
// its socket.
bool in_sway_session();

// The focused workspace's area in the layout's coordinates; nothing where sway does not
// answer within a second.
std::optional<GdkRectangle> sway_focused_workspace_area();

}  // namespace meshlo::framework::gtk
