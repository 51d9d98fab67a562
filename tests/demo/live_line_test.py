#!/usr/bin/env python3
"""kiv-demo's live line in a terminal of 80 columns, and none without one.

Runs a short classroom under `script` in a pseudo-terminal set to 80
columns and reads what the terminal got: before the report there must be
one row only, rewritten in place (carriage returns), each rewrite within 79
columns and ending with a clear to the end of the row; the report's rows fit
80 columns. Then runs it with its output in files: no live line at all.

Usage: live_line_test.py KIV_DEMO
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

DEMO = None
RUN = ["--duration", "3", "--outage", "1:1", "--participants", "5"]
CLEAR_TO_END = "\x1b[K"


class LiveLine(unittest.TestCase):
    def test_an_80_column_terminal_keeps_one_live_row(self):
        with tempfile.TemporaryDirectory() as folder:
            typescript = os.path.join(folder, "typescript")
            command = "stty cols 80 rows 24; exec " + " ".join([DEMO] + RUN)
            subprocess.run(["script", "-q", "-e", "-c", command, typescript],
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True,
                           timeout=120)
            with open(typescript, encoding="utf-8", errors="replace", newline="") as f:
                text = f.read()
        # `script` starts with a header row of its own; the terminal turned
        # each newline into CR LF.
        rows = text.replace("\r\n", "\n").split("\n")
        rows = rows[1:] if rows[0].startswith("Script started") else rows
        report_at = next(i for i, row in enumerate(rows) if row.startswith("signals sent by"))
        self.assertEqual(report_at, 1, "rows before the report: %r" % rows[:report_at])
        rewrites = [r for r in rows[0].split("\r") if r]
        self.assertGreater(len(rewrites), 1, "the line was never rewritten: %r" % rows[0])
        for rewrite in rewrites:
            self.assertTrue(rewrite.endswith(CLEAR_TO_END), repr(rewrite))
            self.assertLessEqual(len(rewrite) - len(CLEAR_TO_END), 79, repr(rewrite))
        report = [r for r in rows[report_at:] if r and not r.startswith("Script done")]
        self.assertIn("guarantee:    held", report)
        for row in report:
            self.assertLessEqual(len(row), 80, repr(row))

    def test_no_live_line_when_the_output_is_no_terminal(self):
        run = subprocess.run([DEMO] + RUN, stdin=subprocess.DEVNULL, capture_output=True,
                             text=True, check=True, timeout=120)
        self.assertEqual(run.stderr, "")
        self.assertNotIn("\r", run.stdout)
        self.assertTrue(run.stdout.startswith("signals sent by"), run.stdout[:200])


if __name__ == "__main__":
    DEMO = os.path.abspath(sys.argv.pop(1))
    unittest.main()
