/* Presses Super+H through XTest and reports, in milliseconds, how long the window titled
   argv[1] took to be mapped (or unmapped) after the key went down ("show 12.34",
   "hide 5.67", or "show missed" for a press that was lost). argv[2] rounds of a show and a
   hide, from hidden (a shown window is hidden first). Further arguments: "then-show" leaves
   the window shown after them; "paint" also reports when each show was first drawn to
   (the first X Damage on the window after the key, "damaged 23.45") and when it first showed
   content ("painted 45.67", or "painted never" after 10 s): the window's pixels, read again
   on each damage, no longer all alike. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* The overlay, not another small window of the program that carries the same title. */
static int has_title(Display* d, Window w, const char* title) {
    char* name = NULL;
    int match = XFetchName(d, w, &name) && name && strcmp(name, title) == 0;
    if (name) XFree(name);
    XWindowAttributes a;
    return match && XGetWindowAttributes(d, w, &a) && a.width > 100;
}

/* The client window with the title, among the children of root and of their children
   (a window manager reparents clients into frames). */
static Window find_window(Display* d, const char* title) {
    Window root = DefaultRootWindow(d), parent, *top = NULL, *sub = NULL;
    unsigned int n = 0, m = 0;
    Window found = None;
    XQueryTree(d, root, &root, &parent, &top, &n);
    for (unsigned int i = 0; i < n && !found; i++) {
        if (has_title(d, top[i], title)) found = top[i];
        if (!found && XQueryTree(d, top[i], &root, &parent, &sub, &m)) {
            for (unsigned int j = 0; j < m && !found; j++)
                if (has_title(d, sub[j], title)) found = sub[j];
            if (sub) XFree(sub);
        }
    }
    if (top) XFree(top);
    return found;
}

static void press_super_h(Display* d) {
    KeyCode super = XKeysymToKeycode(d, XK_Super_L), h = XKeysymToKeycode(d, XK_h);
    XTestFakeKeyEvent(d, super, True, 0);
    XTestFakeKeyEvent(d, h, True, 0);
    XTestFakeKeyEvent(d, h, False, 0);
    XTestFakeKeyEvent(d, super, False, 0);
    XFlush(d);
}

/* Milliseconds from `start` to the event `type` on `w`, or -1 after `limit_ms`. */
static double wait_for(Display* d, Window w, int type, double start, double limit_ms) {
    struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
    for (;;) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == type && e.xany.window == w) return now_ms() - start;
        }
        if (now_ms() - start > limit_ms) return -1;
        poll(&p, 1, 10);
    }
}

static int ignore_error(Display* d, XErrorEvent* e) {
    (void)d;
    (void)e;
    return 0;
}

/* Whether the window shows anything: a window not yet drawn, or drawn only with its
   background, is one colour throughout. */
static int shows_content(Display* d, Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return 0;
    XImage* image = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) return 0;
    unsigned long first = XGetPixel(image, 0, 0);
    int content = 0;
    for (int y = 0; y < a.height && !content; y += 3)
        for (int x = 0; x < a.width && !content; x += 3) content = XGetPixel(image, x, y) != first;
    XDestroyImage(image);
    return content;
}

static int damage_event = 0;
static Damage damage = None;

/* Milliseconds from `start` to the next X Damage on the window, or -1 after `limit_ms`. */
static double wait_for_damage(Display* d, double start, double limit_ms) {
    struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
    for (;;) {
        int damaged = 0;
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == damage_event + XDamageNotify) damaged = 1;
        }
        if (damaged) {
            XDamageSubtract(d, damage, None, None);
            return now_ms() - start;
        }
        if (now_ms() - start > limit_ms) return -1;
        poll(&p, 1, 5);
    }
}

/* Prints when the window was first drawn to after `start` and when it first showed content. */
static void report_drawing(Display* d, Window w, double start, double limit_ms) {
    int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(ignore_error);
    double first = -1, painted = -1;
    while (now_ms() - start < limit_ms) {
        double at = wait_for_damage(d, start, limit_ms);
        if (at < 0) break;
        if (first < 0) first = at;
        if (shows_content(d, w)) {
            painted = now_ms() - start;
            break;
        }
    }
    XSync(d, False);
    XSetErrorHandler(previous);
    if (first >= 0) printf("damaged %.2f\n", first);
    if (painted >= 0)
        printf("painted %.2f\n", painted);
    else
        printf("painted never\n");
}

static int is_mapped(Display* d, Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(d, w, &a) && a.map_state != IsUnmapped;
}

/* One press that shows (or hides) the window, then a pause as between a person's presses.
   A press the window manager swallowed (it can hold the keyboard for a moment) is
   reported as missed and made again. */
static int report_paint = 0;

static void step(Display* d, Window w, int show) {
    const char* name = show ? "show" : "hide";
    for (int attempt = 0; attempt < 5; attempt++) {
        if (damage) {
            /* Drawing before the key is not the show's. */
            XDamageSubtract(d, damage, None, None);
            XSync(d, False);
            XEvent e;
            while (XCheckTypedEvent(d, damage_event + XDamageNotify, &e)) {
            }
        }
        double start = now_ms();
        press_super_h(d);
        double ms = wait_for(d, w, show ? MapNotify : UnmapNotify, start, 1000);
        if (ms >= 0) {
            printf("%s %.2f\n", name, ms);
            if (show && report_paint) report_drawing(d, w, start, 10000);
            break;
        }
        printf("%s missed\n", name);
        if (is_mapped(d, w) == show) break;
    }
    fflush(stdout);
    wait_for(d, w, None, now_ms(), 150);
}

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    Display* d = XOpenDisplay(NULL);
    if (!d) return 2;
    Window w = find_window(d, argv[1]);
    if (!w) {
        fprintf(stderr, "no window titled %s\n", argv[1]);
        return 1;
    }
    int then_show = 0;
    for (int i = 3; i < argc; i++) {
        if (strcmp(argv[i], "then-show") == 0) then_show = 1;
        if (strcmp(argv[i], "paint") == 0) report_paint = 1;
    }
    XSelectInput(d, w, StructureNotifyMask);
    int damage_error = 0;
    if (report_paint && XDamageQueryExtension(d, &damage_event, &damage_error))
        damage = XDamageCreate(d, w, XDamageReportNonEmpty);
    /* The first fake key makes the server announce XTest's keyboard to every client, which
       then fetch the keymap and grab their keys again; a user's own keyboard does not do
       that on each press. A Shift press lets that happen before anything is timed. */
    KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
    XTestFakeKeyEvent(d, shift, True, 0);
    XTestFakeKeyEvent(d, shift, False, 0);
    XSync(d, False);
    wait_for(d, w, None, now_ms(), 500);
    if (is_mapped(d, w)) step(d, w, 0);
    for (int round = 0; round < atoi(argv[2]); round++) {
        step(d, w, 1);
        step(d, w, 0);
    }
    if (then_show) step(d, w, 1);
    return 0;
}
