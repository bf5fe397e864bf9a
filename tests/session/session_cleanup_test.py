"""scripts/in-test-session leaves no process of its session behind: not when the command
fails, not when the session or the command is interrupted.

Usage: session_cleanup_test.py PATH_TO_IN_TEST_SESSION
"""
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

SCRIPT = sys.argv.pop(1)

# What the session starts: the display, the session bus, the keyring and the accessibility
# bus the session bus starts on demand (process names as /proc shows them, 15 characters).
SESSION_DAEMONS = {"Xvfb", "dbus-daemon", "gnome-keyring-d", "at-spi-bus-laun"}

# Starts the accessibility bus, leaves a child of its own running, tells the test where the
# session is, then waits for the test's word (or forever).
INNER = r"""
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null
sleep 600 &
echo "$MESHLO_TEST_SESSION $$" >"$1/ready"
if [ "$2" = fail ]; then
  while [ ! -e "$1/go" ]; do sleep 0.05; done
  exit 3
fi
exec sleep 600
"""


def processes_of(session_root):
    """pid -> name of every live process whose environment names this session."""
    marker = b"MESHLO_TEST_SESSION=" + session_root.encode()
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if marker not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        if stat.rsplit(")", 1)[1].split()[0] != "Z":
            found[int(entry)] = stat[stat.index("(") + 1 : stat.rindex(")")]
    return found


def wait_for_file(path, limit=60):
    deadline = time.monotonic() + limit
    while not os.path.exists(path) or os.path.getsize(path) == 0:
        if time.monotonic() > deadline:
            raise AssertionError(f"the session's command did not start within {limit} s")
        time.sleep(0.05)


class SessionCleanup(unittest.TestCase):
    def test_ends_every_process_of_the_session(self):
        # (case, how the inner command ends, what ends it, the exit status expected)
        cases = [
            ("the command fails", "fail", lambda work, script, inner: open(f"{work}/go", "w").close(), 3),
            ("SIGINT to the session", "wait", lambda work, script, inner: script.send_signal(signal.SIGINT), 130),
            ("SIGTERM to the session", "wait", lambda work, script, inner: script.send_signal(signal.SIGTERM), 143),
            ("the command killed by SIGTERM", "wait", lambda work, script, inner: os.kill(inner, signal.SIGTERM), 143),
        ]
        env = {k: v for k, v in os.environ.items() if k not in ("MESHLO_TEST_SESSION", "MESHLO_IN_SESSION")}
        for name, mode, end, expected_status in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as work:
                script = subprocess.Popen([SCRIPT, "sh", "-c", INNER, "inner", work, mode], env=env,
                                          stdin=subprocess.DEVNULL)
                try:
                    wait_for_file(f"{work}/ready")
                    with open(f"{work}/ready") as f:
                        session_root, inner_pid = f.read().split()
                    started = processes_of(session_root)
                    self.assertLessEqual(SESSION_DAEMONS, set(started.values()), started)

                    end(work, script, int(inner_pid))
                    self.assertEqual(script.wait(timeout=60), expected_status)
                    self.assertEqual(processes_of(session_root), {})
                    self.assertFalse(os.path.exists(session_root))
                finally:
                    if script.poll() is None:
                        script.terminate()
                        try:
                            script.wait(timeout=30)
                        except subprocess.TimeoutExpired:
                            script.kill()
                            script.wait()


if __name__ == "__main__":
    unittest.main()
