"""scripts/in-test-session gives its command the tests' own desktop, not the machine's:
the session bus starts on demand only the services the tests provide (no portal, keyring or
settings daemon of the machine), and the XDG system folders are the tests' own.

Usage: test_session_desktop_test.py PATH_TO_IN_TEST_SESSION
"""
import json
import os
import subprocess
import sys
import unittest

SCRIPT = sys.argv.pop(1)
TEST_DESKTOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "test-desktop")

REPORT = r"""
import json, os, subprocess
names = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                        "--object-path", "/org/freedesktop/DBus",
                        "--method", "org.freedesktop.DBus.ListActivatableNames"],
                       capture_output=True, text=True, check=True).stdout
env = {k: os.environ.get(k) for k in ("XDG_DATA_DIRS", "XDG_CONFIG_DIRS", "DCONF_PROFILE", "XDG_CURRENT_DESKTOP")}
print(json.dumps({"names": names, "env": env}))
"""


class TestSessionDesktop(unittest.TestCase):
    def test_the_session_sees_only_the_tests_desktop(self):
        # As if run from a desktop session of the machine's.
        env = dict(os.environ, XDG_DATA_DIRS="/usr/local/share:/usr/share", XDG_CONFIG_DIRS="/etc/xdg",
                   XDG_CURRENT_DESKTOP="KDE")
        env.pop("MESHLO_TEST_SESSION", None)
        run = subprocess.run([SCRIPT, sys.executable, "-c", REPORT], capture_output=True, text=True, env=env,
                             timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        seen = json.loads(run.stdout.splitlines()[-1])
        self.assertEqual(seen["names"].strip(), "(['org.freedesktop.DBus', 'org.a11y.Bus'],)")
        desktop = os.path.realpath(TEST_DESKTOP)
        self.assertEqual(seen["env"], {"XDG_DATA_DIRS": desktop + "/data", "XDG_CONFIG_DIRS": desktop + "/config",
                                       "DCONF_PROFILE": desktop + "/dconf-profile", "XDG_CURRENT_DESKTOP": None})
        # The data folders hold none of what a desktop adds: service files, application entries, portals.
        self.assertEqual(sorted(os.listdir(desktop + "/data")), ["glib-2.0", "icons", "mime", "themes"])


if __name__ == "__main__":
    unittest.main()
