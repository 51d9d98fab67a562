#!/usr/bin/env python3
"""Runs the room of test hosts (scripts/netroom.sh) under every fault
profile, once more with the other road off as the control row, and under
partitions of growing length; writes the campaign table and the chart of
delivery against partition length.

  scripts/netroom_campaign.py [--out DIR] [--participants N] [--duration S]
                              [--seed N] [--scale 4,8,16,32,50]

Writes DIR/netroom_campaign.md, DIR/netroom_partition.csv and
DIR/netroom_partition.svg (DIR is docs/ by default); with --scale also
DIR/netroom_scale.md. Exits 1 when a profile broke the guarantee (the table
says which and why), 2 when a run could not be made.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
NETROOM = os.path.join(HERE, "netroom.sh")

PROFILES = [
    ("none", "no fault", []),
    ("partition", "one participant cut from the brokers for 12 s", ["--partition", "12"]),
    ("partition", "one participant cut from the brokers for 5 s", ["--partition", "5"]),
    ("other-road", "the other road cut between two participants", []),
    ("delay", "80 ms +- 40 ms on every participant's link", []),
    ("loss", "15% of packets dropped each way on one link", []),
    ("broker", "one broker killed at 5 s, restarted at 15 s", []),
    ("all", "everything at once", ["--partition", "12"]),
]
CONTROL = ("all", "everything at once, the other road off (control)",
           ["--partition", "12", "--no-other-road"])
PARTITION_LENGTHS = [0, 5, 8, 12, 16]


def run_room(profile, extra, common):
    """The report of one run as a dict, with the exit code under "exit"."""
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as f:
        path = f.name
    try:
        args = [NETROOM, "--profile", profile, "--json", path] + common + extra
        done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        report = {}
        if os.path.getsize(path) > 0:
            with open(path) as f:
                report = json.load(f)
        report["exit"] = done.returncode
        report["log"] = done.stdout
        return report
    finally:
        os.unlink(path)


def share(report):
    sent = report.get("customSignals", 0)
    return report["host"]["delivered"] / sent if sent else 0.0


def causes(report):
    """Why the guarantee broke, in the report's words."""
    out = []
    if report["host"]["duplicatesDelivered"]:
        out.append("%d delivered twice" % report["host"]["duplicatesDelivered"])
    if report["lost"]["withMeans"]:
        keys = ", ".join(report["lost"].get("withMeansKeys", [])[:5])
        out.append("%d lost that the library had (%s)" % (report["lost"]["withMeans"], keys))
    if not report.get("receiptsHeld", True):
        out.append("receipts: %d unresolved, %d reported lost although answered"
                   % (report["receipts"]["unresolved"], report["receipts"]["lostAlthoughAnswered"]))
    return "; ".join(out) or "held"


def table_row(label, report):
    if report["exit"] == 2 or "host" not in report:
        return "| %s | run failed: %s |" % (label, report["log"].strip().splitlines()[-1:])
    h, lost, rc = report["host"], report["lost"], report["receipts"]
    return "| %s | %d | %d | %.3f | %d | %d | %d | %d | %d | %d | %d/%d | %d | %d | %s |" % (
        label, report["customSignals"], h["delivered"], share(report), h["gapFills"],
        h["recoveredByQuery"], h["duplicatesDelivered"], lost["carriedByNeither"],
        lost["pastRecovery"], lost["withMeans"], rc["acknowledged"], rc["requested"],
        h["latencyMedianMs"], h["latencyP99Ms"], causes(report))


HEADER = ("| profile | custom signals | delivered | share | gap fills | recovered by query "
          "| duplicates | carried by neither | past recovery | lost with means | receipts acked "
          "| latency p50 ms | latency p99 ms | guarantee |\n"
          "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")


def chart(points, path):
    """An SVG line chart of the delivered share against partition length:
    a title, both axes labelled, and the legend in a row of its own above
    the plot, where no curve can cross it."""
    width, height, left, bottom, top, right = 600, 360, 70, 50, 62, 20
    xmax = max(p[0] for p in points) or 1
    ymin = min(0.8, min(min(p[1], p[2]) for p in points))

    def x(v):
        return left + (width - left - right) * v / xmax

    def y(v):
        return top + (height - top - bottom) * (1 - (v - ymin) / (1 - ymin))

    def line(index, colour):
        pts = " ".join("%.1f,%.1f" % (x(p[0]), y(p[index])) for p in points)
        return '<polyline fill="none" stroke="%s" stroke-width="2" points="%s"/>' % (colour, pts)

    def legend(at, colour, text):
        return ('<line x1="%d" y1="42" x2="%d" y2="42" stroke="%s" stroke-width="2"/>'
                '<text x="%d" y="46" fill="%s">%s</text>' % (at, at + 24, colour, at + 30, colour, text))

    parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
             'font-family="sans-serif" font-size="12">' % (width, height),
             '<rect width="100%" height="100%" fill="white"/>',
             '<text x="%d" y="20" text-anchor="middle" font-size="15">Custom signals delivered '
             'against the length of a partition</text>' % (width // 2),
             legend(left + 10, "#1f77b4", "both roads"),
             legend(left + 170, "#d62728", "service road alone"),
             '<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="black"/>'
             % (left, height - bottom, width - right, height - bottom),
             '<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="black"/>'
             % (left, top, left, height - bottom)]
    for p in points:
        parts.append('<text x="%.1f" y="%d" text-anchor="middle">%d</text>'
                     % (x(p[0]), height - bottom + 16, p[0]))
    steps = 4
    for i in range(steps + 1):
        v = ymin + (1 - ymin) * i / steps
        parts.append('<text x="%d" y="%.1f" text-anchor="end">%.2f</text>' % (left - 6, y(v) + 4, v))
    middle = (top + height - bottom) // 2
    parts += [line(1, "#1f77b4"), line(2, "#d62728"),
              '<text x="%d" y="%d" text-anchor="middle">partition of one participant from the '
              'brokers, seconds</text>' % ((left + width - right) // 2, height - 12),
              '<text x="18" y="%d" text-anchor="middle" transform="rotate(-90 18 %d)">share of '
              'custom signals delivered</text>' % (middle, middle),
              '</svg>']
    with open(path, "w") as f:
        f.write("\n".join(parts) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", default=os.path.join(HERE, "..", "docs"))
    parser.add_argument("--participants", default="4")
    parser.add_argument("--duration", default="24")
    parser.add_argument("--seed", default="1")
    parser.add_argument("--scale", default="")
    args = parser.parse_args()
    common = ["--participants", args.participants, "--duration", args.duration,
              "--seed", args.seed]
    broke = failed = False

    rows = []
    for profile, label, extra in PROFILES + [CONTROL]:
        report = run_room(profile, extra, common)
        print(table_row(label, report), flush=True)
        rows.append(table_row(label, report))
        failed |= report["exit"] == 2
        broke |= report["exit"] == 1

    points = []
    for length in PARTITION_LENGTHS:
        both = run_room("partition", ["--partition", str(length)], common)
        alone = run_room("partition", ["--partition", str(length), "--no-other-road"], common)
        if "host" in both and "host" in alone:
            points.append((length, share(both), share(alone)))
            print("partition %2d s: both roads %.3f, service road alone %.3f"
                  % points[-1], flush=True)
        else:
            failed = True
            for run in (both, alone):
                if "host" not in run:
                    print("partition %d s: run failed:\n%s" % (length, run["log"][-2000:]), flush=True)

    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "netroom_campaign.md"), "w") as f:
        f.write("# The room of test hosts under real network faults\n\n"
                "%s participants in network namespaces, a three-broker cluster with the room's "
                "stream on all three, %s s of sending, seed %s; written by "
                "`scripts/netroom_campaign.py`.\n\n%s\n%s\n"
                % (args.participants, args.duration, args.seed, HEADER, "\n".join(rows)))
        f.write("\n![Delivery against partition length](netroom_partition.svg)\n")
    with open(os.path.join(args.out, "netroom_partition.csv"), "w") as f:
        f.write("partition_s,both_roads,service_road_alone\n")
        for p in points:
            f.write("%d,%.4f,%.4f\n" % p)
    if points:
        chart(points, os.path.join(args.out, "netroom_partition.svg"))

    if args.scale:
        scale_rows = []
        for n in args.scale.split(","):
            report = run_room("none", ["--participants", n], common[2:])
            if "host" not in report:
                scale_rows.append("| %s | run failed | | | |" % n)
                failed = True
                continue
            seconds = float(args.duration)
            scale_rows.append("| %s | %d | %.0f | %d | %d |" % (
                n, report["host"]["delivered"], report["host"]["delivered"] / seconds,
                report["host"]["latencyMedianMs"], report["host"]["latencyP99Ms"]))
            print(scale_rows[-1], flush=True)
        with open(os.path.join(args.out, "netroom_scale.md"), "w") as f:
            f.write("# The room of test hosts against its size\n\n"
                    "No fault, %s s of sending at each participant's default rate.\n\n"
                    "| participants | delivered | delivered per second | latency p50 ms "
                    "| latency p99 ms |\n|---|---|---|---|---|\n%s\n"
                    % (args.duration, "\n".join(scale_rows)))
    return 2 if failed else (1 if broke else 0)


if __name__ == "__main__":
    sys.exit(main())
