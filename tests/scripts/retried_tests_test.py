"""scripts/retried-tests names the tests of a `ctest --repeat until-pass:2` run that failed
first and passed on their retry, and no other.

Usage: retried_tests_test.py PATH_TO_RETRIED_TESTS
"""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = sys.argv.pop(1)

PROJECT = """cmake_minimum_required(VERSION 3.20)
project(retries NONE)
enable_testing()
add_test(NAME Flaky.FailsOnce COMMAND sh -c "test -e mark || { touch mark; exit 1; }")
add_test(NAME Steady.Passes COMMAND true)
add_test(NAME Broken.FailsTwice COMMAND false)
"""


class RetriedTests(unittest.TestCase):
    def test_names_only_the_tests_that_passed_on_their_retry(self):
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "CMakeLists.txt"), "w") as f:
                f.write(PROJECT)
            build = os.path.join(folder, "build")
            subprocess.run(["cmake", "-S", folder, "-B", build], check=True, capture_output=True)
            run = subprocess.run(["ctest", "--test-dir", build, "-j2", "--repeat", "until-pass:2"],
                                 capture_output=True, text=True)
            self.assertNotEqual(run.returncode, 0, run.stdout)
            listed = subprocess.run([SCRIPT, "native"], input=run.stdout, capture_output=True, text=True,
                                    check=True).stdout
        self.assertEqual(listed.splitlines(), [
            "==== native: passed only on their retry (an intermittent fault to look into):",
            "  Flaky.FailsOnce",
        ], run.stdout)

    def test_says_nothing_when_no_test_needed_a_retry(self):
        listed = subprocess.run([SCRIPT, "native"], input="1/1 Test #1: Steady.Passes ....   Passed    0.01 sec\n",
                                capture_output=True, text=True, check=True).stdout
        self.assertEqual(listed, "")


if __name__ == "__main__":
    unittest.main()
