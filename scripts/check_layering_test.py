#!/usr/bin/env python3
"""Shows that check_layering.py fails on a planted include or a gap in the order, and only then."""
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
        os.makedirs(os.path.dirname(os.path.join(self.tree, path)), exist_ok=True)
        with open(os.path.join(self.tree, path), "a") as f:
            f.write('\n#include "%s"\n' % include)

    def rewrite_readme(self, old, new):
        path = os.path.join(self.tree, "README.md")
        with open(path) as f:
            text = f.read()
        self.assertIn(old, text)
        with open(path, "w") as f:
            f.write(text.replace(old, new))

    def test_the_tree_as_it_stands_passes(self):
        code, out = run_check(self.tree)
        self.assertEqual(code, 0, out)

    def test_an_area_that_includes_the_manager_fails_naming_both_ends(self):
        self.plant("core/signal_keys.cpp", "manager/signal_manager.h")
        code, out = run_check(self.tree)
        self.assertEqual(code, 1, out)
        self.assertIn("core/signal_keys.cpp includes manager/signal_manager.h", out)
        # The arrow back, from the manager down to core, is named too.
        self.assertRegex(out, r"manager/\S+ includes core/")

    def test_an_include_up_the_order_or_across_a_floor_fails_though_it_closes_no_loop(self):
        cases = [
            # outbound/ includes nothing of history/: no loop, but up the order.
            ("history/history_query.cpp", "outbound/guid_text.h", "history/ is 6.", "outbound/ is 5."),
            # Two leaves of one floor stay apart.
            ("service/signal_sdk.h", "platform/platform.h", "service/ is 10.", "platform/ is 10."),
        ]
        for path, include, source_floor, target_floor in cases:
            with self.subTest(path=path, include=include):
                self.tearDown()
                self.setUp()
                self.plant(path, include)
                code, out = run_check(self.tree)
                self.assertEqual(code, 1, out)
                self.assertIn("%s includes %s (%s" % (path, include, source_floor), out)
                self.assertIn(target_floor, out)
                self.assertNotIn("include each other", out)

    def test_the_order_is_read_from_the_readme(self):
        # Swapping the two floors turns every include of base/ from core/
        # upward, and only those.
        self.rewrite_readme("7. `core/`", "8. `core/`")
        self.rewrite_readme("8. `base/`", "7. `base/`")
        code, out = run_check(self.tree)
        self.assertEqual(code, 1, out)
        self.assertRegex(out, r"core/\S+ includes base/\S+ \(core/ is 8\. in the order, base/ is 7\.\)")
        self.assertNotRegex(out, r"  (?!core/\S+ includes base/)\S+ includes")

    def test_a_folder_left_out_of_the_order_fails(self):
        self.plant("telemetry/counters.cpp", "core/signal_keys.h")
        code, out = run_check(self.tree)
        self.assertEqual(code, 1, out)
        self.assertIn("folders missing from the order of README.md: telemetry", out)

    def test_a_readme_without_the_list_fails(self):
        os.remove(os.path.join(self.tree, "README.md"))
        code, out = run_check(self.tree)
        self.assertEqual(code, 1, out)
        self.assertIn("no numbered list of folders", out)

    def test_a_loop_through_a_third_folder_fails(self):
        # core -> base -> host -> platform already; platform -> core closes
        # the loop.
        self.plant("platform/clock.cpp", "core/signal_keys.h")
        code, out = run_check(self.tree)
        self.assertEqual(code, 1, out)
        self.assertIn("base, core, host, platform", out)
        self.assertIn("platform/clock.cpp includes core/signal_keys.h", out)


if __name__ == "__main__":
    unittest.main()
