#!/usr/bin/env python3
"""Shows that check_layering.py fails on a planted include, and only then."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_layering.py")
SRC = os.path.join(HERE, "..", "src")


def run_check(root):
    done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
    return done.returncode, done.stdout


class CheckLayeringTest(unittest.TestCase):
    def setUp(self):
        self.tree = os.path.join(tempfile.mkdtemp(), "src")
        shutil.copytree(SRC, self.tree)

    def tearDown(self):
        shutil.rmtree(os.path.dirname(self.tree))

    def plant(self, path, include):
        with open(os.path.join(self.tree, path), "a") as f:
            f.write('\n#include "%s"\n' % include)

    def test_the_tree_as_it_stands_passes(self):
        code, out = run_check(self.tree)
        self.assertEqual(code, 0, out)

    def test_an_area_that_includes_the_manager_fails_naming_both_ends(self):
        self.plant("core/semaphore.cpp", "manager/signal_manager.h")
        code, out = run_check(self.tree)
        self.assertEqual(code, 1, out)
        self.assertIn("core/semaphore.cpp includes manager/signal_manager.h", out)
        # The arrow back, from the manager down to core, is named too.
        self.assertRegex(out, r"manager/\S+ includes core/")

    def test_a_loop_through_a_third_folder_fails(self):
        # core -> host -> platform already; platform -> core closes the loop,
        # although core includes nothing of platform directly.
        self.plant("platform/clock.cpp", "core/semaphore.h")
        code, out = run_check(self.tree)
        self.assertEqual(code, 1, out)
        self.assertIn("core, host, platform", out)
        self.assertIn("platform/clock.cpp includes core/semaphore.h", out)


if __name__ == "__main__":
    unittest.main()
