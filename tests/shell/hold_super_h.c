/* Holds the key combination Super+H on the X display until killed, like another
   program that took it first. Prints "held" once the grab stands. */
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <unistd.h>

static int grab_failed = 0;

static int on_error(Display* display, XErrorEvent* event) {
    (void)display;
    if (event->error_code == BadAccess) grab_failed = 1;
    return 0;
}

int main(void) {
    Display* display = XOpenDisplay(NULL);
    if (!display) return 2;
    XSetErrorHandler(on_error);
    KeyCode h = XKeysymToKeycode(display, XK_h);
    XGrabKey(display, h, Mod4Mask, DefaultRootWindow(display), True, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    if (grab_failed) return 3;
    puts("held");
    fflush(stdout);
    for (;;) pause();
}
