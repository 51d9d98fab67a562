#!/usr/bin/env python3
"""The netroom campaign's chart as a person sees it: drawn by
scripts/netroom_campaign.py from a campaign's figures whose curves start at
the top left, where a legend inside the plot was crossed, rendered to PNG
with rsvg-convert (which refuses an SVG it cannot read), with its title,
both axis labels, and no curve in the band of the legend.

Usage: charts_test.py OUTPUT_DIR   (netroom_partition.svg and .png go there)
"""
import os
import re
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import loss_latency  # noqa: E402
import netroom_campaign  # noqa: E402

OUT = None


def render(svg):
    png = svg[:-4] + ".png"
    subprocess.run(["rsvg-convert", "-o", png, svg], check=True, timeout=60)
    with open(png, "rb") as f:
        return f.read(8)


class NetroomChart(unittest.TestCase):
    def test_the_chart_renders_with_title_axes_and_a_clear_legend(self):
        # partition s, both roads, service road alone, held somewhere
        points = [(0, 1.0, 1.0, 1.0), (5, 0.9997, 0.9542, 1.0), (8, 0.977, 0.910, 0.99),
                  (12, 0.963, 0.920, 0.985), (16, 0.945, 0.900, 0.97)]
        svg = os.path.join(OUT, "netroom_partition.svg")
        netroom_campaign.chart(points, svg)
        self.assertEqual(render(svg), b"\x89PNG\r\n\x1a\n")
        with open(svg) as f:
            text = f.read()
        self.assertIn("Custom signals delivered against the length of a partition", text)
        self.assertIn("share of custom signals delivered", text)
        self.assertIn("partition of one participant from the brokers, seconds", text)
        legend_rows = [float(v) for v in re.findall(r'<text x="\d+" y="(\d+)" fill=', text)]
        curve_rows = [float(v) for pts in re.findall(r'points="([^"]+)"', text)
                      for v in re.findall(r",([\d.]+)", pts)]
        self.assertTrue(legend_rows and curve_rows)
        self.assertLess(max(legend_rows), min(curve_rows), "a curve crosses the legend")


class FirstCopyChart(unittest.TestCase):
    def test_the_chart_renders_with_every_curve_below_its_legend(self):
        # service, other road (ms after the send; None: lost), host
        timings = [(5, 6, 12), (None, 5, 14), (7, None, 40), (5, 5, 11)]
        rows = [{"service_ms": s, "other_ms": o,
                 "first_ms": min(v for v in (s, o) if v is not None), "host_ms": h}
                for s, o, h in timings]
        series = {curve[0]: loss_latency.shares(rows, curve[0]) for curve in loss_latency.CURVES[:-1]}
        series["before_host_ms"] = loss_latency.shares(rows, "host_ms")
        self.assertEqual(series["first_ms"][loss_latency.SAMPLES_MS.index(5)], 0.75)
        self.assertEqual(series["host_ms"][loss_latency.SAMPLES_MS.index(40)], 1.0)
        svg = os.path.join(OUT, "first_copy_latency.svg")
        loss_latency.chart(series, svg, "Each road's first copies", loss_latency.CURVES)
        self.assertEqual(render(svg), b"\x89PNG\r\n\x1a\n")
        with open(svg) as f:
            text = f.read()
        self.assertIn("latency from the send, ms (logarithmic)", text)
        legend_rows = [float(v) for v in re.findall(r'<text x="\d+" y="(\d+)" fill=', text)]
        curve_rows = [float(v) for pts in re.findall(r'points="([^"]+)"', text)
                      for v in re.findall(r",([\d.]+)", pts)]
        self.assertEqual(len(re.findall("<polyline", text)), len(loss_latency.CURVES))
        self.assertLess(max(legend_rows), min(curve_rows), "a curve crosses the legend")
        legend_ends = [int(x) + 6 * len(t) for x, t in
                       re.findall(r'<text x="(\d+)" y="\d+" fill="[^"]+">([^<]+)<', text)]
        self.assertLessEqual(max(legend_ends), 760, "the legend runs off the chart")


def report(**lost):
    """A run's report as netroom.sh writes it, with the given "lost" counts."""
    counts = {"withMeans": 0, "carriedByNeither": 0}
    counts.update(lost)
    return {"exit": 0, "customSignals": 100, "lost": counts,
            "host": {"delivered": 100, "duplicatesDelivered": 0}}


class CampaignGuaranteeNote(unittest.TestCase):
    """The page's sentence on the guarantee says what the reports judged,
    the chart's runs included."""

    def test_the_note_names_the_rule_judged_and_every_broken_run(self):
        strict = dict(heldByLibrary=0, storedByService=0, nowhere=0)
        cases = [
            ("strict reports, all held", [report(**strict)], [report(**strict)],
             "none lost that a library held or the service stored"),
            ("a build whose report has no such counts", [report()], [],
             "by this build's rule"),
            ("a partition length of the chart lost what a library held",
             [report(**strict)], [report(heldByLibrary=3, storedByService=0, nowhere=0)],
             "Runs that broke the guarantee: partition 7 s both #1 (held in 0 of 1: "
             "3 lost that a library held)"),
            ("stored after the sender's last number heard",
             [report(heldByLibrary=0, storedByService=2, storedAfterLastHeard=2, nowhere=0)], [],
             "2 lost that the service stored"),
            ("no run made", [], [], "No run was made"),
        ]
        for name, table, sweep, expected in cases:
            with self.subTest(name):
                note = netroom_campaign.guarantee_note(
                    [("no fault", table)] + [("partition 7 s both #1", [r]) for r in sweep])
                self.assertIn(expected, note)


if __name__ == "__main__":
    OUT = os.path.abspath(sys.argv.pop(1))
    unittest.main()
