#include "framework/gtk/overlay_window.hpp"
