#pragma once
// An input stream that reads a string it owns and gives the string's memory back to the
// system as it goes: every whole page already read is released, so a large body sent to
// the page is not held twice while WebKit passes it on.
#include <gio/gio.h>
#include <string>

namespace meshlo::framework::gtk {

// A new stream (one reference) that owns `text`.
GInputStream* releasing_stream_new(std::string text);

}  // namespace meshlo::framework::gtk
