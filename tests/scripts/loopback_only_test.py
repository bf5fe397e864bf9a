"""scripts/loopback-only runs its command where only loopback is up: a connection to an
outside address fails at once, one to 127.0.0.1 works; where no network namespace can be
made, it fails and does not run the command.

Usage: loopback_only_test.py PATH_TO_LOOPBACK_ONLY
"""
import os
import subprocess
import sys
import tempfile
import time
import unittest

SCRIPT = sys.argv.pop(1)

# Connects to an address of the documentation range (never routed anywhere) and to a server
# of its own on 127.0.0.1; prints what each gave.
PROBE = r"""
import errno, socket
outside = socket.socket()
outside.settimeout(5)
try:
    outside.connect(("192.0.2.1", 80))
    print("outside: connected")
except OSError as e:
    print("outside:", errno.errorcode.get(e.errno, e))
server = socket.create_server(("127.0.0.1", 0))
socket.create_connection(server.getsockname(), timeout=5).sendall(b"x")
print("loopback:", server.accept()[0].recv(1).decode())
"""


class LoopbackOnly(unittest.TestCase):
    def test_an_outside_address_is_unreachable_at_once_and_loopback_works(self):
        started = time.monotonic()
        run = subprocess.run([SCRIPT, sys.executable, "-c", PROBE], capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.splitlines(), ["outside: ENETUNREACH", "loopback: x"])
        self.assertLess(time.monotonic() - started, 5)

    def test_without_a_namespace_it_fails_and_runs_nothing(self):
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "unshare"), "w") as f:
                f.write("#!/bin/sh\necho 'unshare: unshare failed: Operation not permitted' >&2\nexit 1\n")
            os.chmod(os.path.join(folder, "unshare"), 0o755)
            ran = os.path.join(folder, "ran")
            env = dict(os.environ, PATH=folder + ":" + os.environ["PATH"])
            run = subprocess.run([SCRIPT, "touch", ran], capture_output=True, text=True, env=env, timeout=60)
            self.assertEqual(run.returncode, 1)
            self.assertIn("does not let us make a network namespace", run.stderr)
            self.assertFalse(os.path.exists(ran))


if __name__ == "__main__":
    unittest.main()
