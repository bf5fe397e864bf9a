#!/usr/bin/env python3
"""Reads the include lines of src/ and fails on an edge the layers forbid.

Folders from the top down: main.cpp, shell, framework/gtk, framework/core, commands, the
areas, config and updater, app, platform, base. A file includes only its own layer and the layers below it
(areas may include one another, as may config and updater); GTK, GDK, GLib and WebKit
headers appear only in framework/gtk/, shell/ and main.cpp, and each library built on GLib only
in the files named for it.
"""
import pathlib
import re
import sys

RANKS = {
    "main.cpp": 0,
    "shell": 1,
    "framework/gtk": 2,
    "framework/core": 3,
    "commands": 4,
    "ai_connection": 5, "hermes": 5, "project_sync": 5, "pty": 5, "runtime": 5,
    "config": 6, "updater": 6,
    "app": 7,
    "platform": 8,
    "base": 9,
}
TOOLKIT = re.compile(r"^(gtk|gdk|gdk-pixbuf|glib|glib-object|gio|gobject|webkit2|JavaScriptCore|jsc)[-/.]")
TOOLKIT_ALLOWED = ("framework/gtk/", "shell/", "main.cpp")
# Libraries built on GLib, each with the only files that may include it.
GLIB_LIBRARIES = {
    "libsecret": ("platform/secret_service.cpp", "platform/secret_schema.hpp"),
    "libdbusmenu-glib": ("framework/gtk/tray.cpp",),
    "libdbusmenu-gtk": ("framework/gtk/tray.cpp",),
    "keybinder": ("framework/gtk/x11_shortcut.cpp",),
    "libsoup": ("framework/gtk/asset_scheme.cpp",),
}
GLIB_LIBRARY = re.compile(r"^(" + "|".join(re.escape(name) for name in GLIB_LIBRARIES) + r")[-/.]")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def layer(relative):
    parts = relative.split("/")
    top = "/".join(parts[:2]) if parts[0] == "framework" else parts[0]
    return top, RANKS.get(top)


def problems(src):
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".cpp", ".hpp", ".c", ".h"}:
            continue
        relative = path.relative_to(src).as_posix()
        top, rank = layer(relative)
        if rank is None:
            yield f"{relative}: folder {top}/ has no place in the layers"
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, name = match.groups()
            where = f"{relative}:{number}: {name}"
            if kind == "<":
                library = GLIB_LIBRARY.match(name)
                if library and relative not in GLIB_LIBRARIES[library.group(1)]:
                    places = ", ".join(GLIB_LIBRARIES[library.group(1)])
                    yield f"{where}: {library.group(1)} may be used only in {places}"
                elif TOOLKIT.match(name) and not relative.startswith(TOOLKIT_ALLOWED):
                    yield f"{where}: toolkit header outside framework/gtk/, shell/ and main.cpp"
                continue
            if "/" not in name:
                continue  # a generated header or one beside the file
            target, target_rank = layer(name)
            if target_rank is None:
                yield f"{where}: no such layer"
            elif target_rank < rank:
                yield f"{where}: {top}/ may not include {target}/, a layer above it"


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    found = list(problems(src))
    for problem in found:
        print(problem)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
