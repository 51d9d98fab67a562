#!/usr/bin/env python3
"""Latency from the send to the host under loss, against each road's first
copies.

--table: runs the classroom profiles below once for each library given
(a pair of runs at a time, the same profile side by side, so that both see
the same load) and writes a Markdown table: delivery, duplicates, order,
and the latency p50/p99 of every signal delivered, of those a road carried,
and of the earlier of their two copies, with the verdict on the targets.

--chart DIR: one run of the 10% loss room with --timings, and
DIR/first_copy_latency.csv and DIR/first_copy_latency.svg: the share of the
signals a road carried that reached the library on each road, and the host,
within each latency; with --before FILE, also what the host saw with that
library, in a run beside it.

usage: loss_latency.py KIV_DEMO --table OUT [--library LABEL=FILE ...]
       loss_latency.py KIV_DEMO --chart DIR [--before FILE]
"""
import argparse
import concurrent.futures
import csv
import json
import math
import os
import subprocess
import sys
import tempfile

CLASSROOM = "--no-outage"
GAP_WAIT_PROFILE = "--no-outage --rate 50 --duration 20 --local-rate 0"
# label, kiv-demo arguments, the lossless profile it is judged against,
# and the latency the target allows on top of 1.5 times that one's p99.
PROFILES = [
    ("classroom, no loss", f"{CLASSROOM} --loss 0", None, 0),
    ("classroom, 10% loss, seed 1", f"{CLASSROOM} --seed 1", "classroom, no loss", 0),
    ("classroom, 10% loss, seed 2", f"{CLASSROOM} --seed 2", "classroom, no loss", 0),
    ("50 a second, no loss", f"{GAP_WAIT_PROFILE} --loss 0", None, 0),
    ("50 a second, 30% loss, half the copies 50 ms late",
     f"{GAP_WAIT_PROFILE} --loss 0.3 --reorder 0.5 --reorder-delay 50", "50 a second, no loss", 50),
]
CHART_RUN = f"{CLASSROOM} --seed 1"


def run_demo(demo, arguments, library=None, timings=None):
    command = [demo, "--json"] + arguments.split()
    if library:
        command += ["--library", library]
    if timings:
        command += ["--timings", timings]
    done = subprocess.run(command, capture_output=True, text=True, timeout=900)
    if done.returncode not in (0, 1):  # 1: the guarantee broke, which the table shows
        sys.exit(f"{' '.join(command)} failed:\n{done.stderr}")
    return json.loads(done.stdout)


def table(demo, libraries, out):
    runs = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(libraries)) as pool:
        for label, arguments, _, _ in PROFILES:
            futures = {name: pool.submit(run_demo, demo, arguments, path)
                       for name, path in libraries}
            for name, future in futures.items():
                runs[(label, name)] = future.result()
    lines = ["| Room | Library | Delivered | Duplicates | Order held | p50 | p99 | "
             "p99, what a road carried | p99, first copy | Target |",
             "|---|---|---:|---:|---|---:|---:|---:|---:|---|"]
    for label, arguments, reference, allowance in PROFILES:
        for name, _ in libraries:
            report = runs[(label, name)]
            host = report["host"]
            verdict = "—"
            if reference:
                limit = 1.5 * runs[(reference, name)]["host"]["carriedLatencyP99Ms"] + allowance
                met = (host["carriedLatencyP99Ms"] <= limit and host["duplicatesDelivered"] == 0
                       and report["orderHeld"])
                verdict = "%s (≤ %.0f ms)" % ("met" if met else "not met", limit)
            lines.append("| %s | %s | %d of %d | %d | %s | %d ms | %d ms | %d ms | %d ms | %s |" % (
                label, name, host["delivered"], report["customSignals"],
                host["duplicatesDelivered"], "yes" if report["orderHeld"] else "no",
                host["latencyMedianMs"], host["latencyP99Ms"], host["carriedLatencyP99Ms"],
                host["firstCopyP99Ms"], verdict))
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


# The chart's latency axis: logarithmic, from 1 ms to 2 s, labelled at
# AXIS_MS and drawn through every point of SAMPLES_MS.
AXIS_MS = [1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000]
SAMPLES_MS = list(range(1, 100)) + list(range(100, 1000, 10)) + list(range(1000, 2001, 100))
# Column, colour, legend, dash pattern, legend row.
CURVES = [("service_ms", "#d62728", "service road, first copy", "6,4", 0),
          ("other_ms", "#2ca02c", "other road, first copy", "2,3", 0),
          ("first_ms", "#7f7f7f", "earlier of the two", "", 0),
          ("host_ms", "#1f77b4", "host", "", 1),
          ("before_host_ms", "#9467bd", "host, other-road copies only as gap fillers", "8,3", 1)]


def shares(rows, column):
    """The share of rows with column at or below each sampled latency."""
    values = sorted(row[column] for row in rows if row[column] is not None)
    count = len(rows)
    result = []
    i = 0
    for ms in SAMPLES_MS:
        while i < len(values) and values[i] <= ms:
            i += 1
        result.append(i / count if count else 0.0)
    return result


def read_timings(path):
    rows = []
    with open(path) as f:
        for row in csv.DictReader(f):
            service = int(row["service_ms"]) if row["service_ms"] else None
            other = int(row["other_ms"]) if row["other_ms"] else None
            if service is None and other is None:
                continue  # brought by neither road: the history's
            first = min(v for v in (service, other) if v is not None)
            rows.append({"service_ms": service, "other_ms": other, "first_ms": first,
                         "host_ms": int(row["host_ms"])})
    return rows


def chart(series, path, title, curves):
    """series: each curve's column to its shares at SAMPLES_MS."""
    width, height = 760, 440
    left, right, top, bottom = 70, 20, 84, 50
    lo, hi = math.log10(AXIS_MS[0]), math.log10(AXIS_MS[-1])

    def x(ms):
        return left + (math.log10(ms) - lo) / (hi - lo) * (width - left - right)

    def y(share):
        return height - bottom - share * (height - top - bottom)

    parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
             'font-family="sans-serif" font-size="12">' % (width, height),
             '<rect width="100%" height="100%" fill="white"/>',
             '<text x="%d" y="20" text-anchor="middle" font-size="15">%s</text>'
             % (width // 2, title)]
    at = [left, left]
    for column, colour, text, dash, row in curves:
        y0 = 42 + 18 * row
        parts.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="%s" stroke-width="2"%s/>'
                     '<text x="%d" y="%d" fill="%s">%s</text>'
                     % (at[row], y0, at[row] + 24, y0, colour,
                        ' stroke-dasharray="%s"' % dash if dash else "", at[row] + 30, y0 + 4,
                        colour, text))
        at[row] += 44 + 6 * len(text)
    parts += ['<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="black"/>'
              % (left, height - bottom, width - right, height - bottom),
              '<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="black"/>'
              % (left, top, left, height - bottom)]
    for ms in AXIS_MS:
        parts.append('<text x="%.1f" y="%d" text-anchor="middle">%s</text>'
                     % (x(ms), height - bottom + 16, ms if ms < 1000 else "%d s" % (ms // 1000)))
    for i in range(5):
        share = i / 4
        parts.append('<text x="%d" y="%.1f" text-anchor="end">%.2f</text>'
                     % (left - 6, y(share) + 4, share))
        parts.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="#dddddd"/>'
                     % (left, y(share), width - right, y(share)))
    for column, colour, _, dash, _ in curves:
        points = " ".join("%.1f,%.1f" % (x(ms), y(s))
                          for ms, s in zip(SAMPLES_MS, series[column]))
        parts.append('<polyline fill="none" stroke="%s" stroke-width="2"%s points="%s"/>'
                     % (colour, ' stroke-dasharray="%s"' % dash if dash else "", points))
    middle = (top + height - bottom) // 2
    parts += ['<text x="%d" y="%d" text-anchor="middle">latency from the send, ms '
              '(logarithmic)</text>' % ((left + width - right) // 2, height - 12),
              '<text x="18" y="%d" text-anchor="middle" transform="rotate(-90 18 %d)">share '
              'of the signals a road carried</text>' % (middle, middle),
              '</svg>']
    with open(path, "w") as f:
        f.write("\n".join(parts) + "\n")


def write_chart(demo, directory, before):
    with tempfile.TemporaryDirectory() as scratch:
        timings = os.path.join(scratch, "timings.csv")
        before_timings = os.path.join(scratch, "before.csv")
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            runs = [pool.submit(run_demo, demo, CHART_RUN, timings=timings)]
            if before:
                runs.append(pool.submit(run_demo, demo, CHART_RUN, before, before_timings))
            for run in runs:
                run.result()
        rows = read_timings(timings)
        series = {curve[0]: shares(rows, curve[0]) for curve in CURVES[:-1]}
        if before:
            series["before_host_ms"] = shares(read_timings(before_timings), "host_ms")
    curves = CURVES if before else CURVES[:-1]
    with open(os.path.join(directory, "first_copy_latency.csv"), "w", newline="") as f:
        out = csv.writer(f)
        out.writerow(["latency_ms"] + [curve[0] for curve in curves])
        for i, ms in enumerate(SAMPLES_MS):
            out.writerow([ms] + ["%.4f" % series[curve[0]][i] for curve in curves])
    chart(series, os.path.join(directory, "first_copy_latency.svg"),
          "Each road's first copies and what the host saw, 10% loss on each road", curves)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("demo")
    parser.add_argument("--table")
    parser.add_argument("--library", action="append", default=[],
                        help="LABEL=FILE; without any, the library beside kiv-demo")
    parser.add_argument("--chart")
    parser.add_argument("--before", help="the library to draw beside, with --chart")
    options = parser.parse_args()
    if options.table:
        libraries = [tuple(item.split("=", 1)) for item in options.library] or [("this", None)]
        table(options.demo, libraries, options.table)
    if options.chart:
        write_chart(options.demo, options.chart, options.before)


if __name__ == "__main__":
    main()
