#pragma once
// How the web process paints the page.

namespace meshlo::framework::gtk {

// The page is painted on the CPU: it is boxes and text, and painting on the GPU keeps caches
// of its own for each painting thread (some 40 MiB more in the web process of the shown
// overlay). The web process inherits the environment, so this must run before the first web
// view, and before any other thread starts. A choice the user made in the environment stays.
void paint_pages_on_cpu();

}  // namespace meshlo::framework::gtk
