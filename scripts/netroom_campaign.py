#!/usr/bin/env python3
"""Runs the room of test hosts (scripts/netroom.sh) under every fault
profile, each a stated number of times, once more with the other road off
as the control row, and under partitions of every whole second from 1 to
16 s; writes the campaign's page, the chart of delivery against partition
length and the figures of every run.

  scripts/netroom_campaign.py [--out DIR] [--participants N] [--duration S]
                              [--seed N] [--repeats N] [--sweep-repeats N]
                              [--jobs N] [--time-limit S] [--profiles A,B]
                              [--lengths 1,2,3] [--scale 4,8,16,32,50]
                              [--bin DIR]

Each run of a profile has the same seed: what differs between them is what
the seed does not fix, the broker the cluster elects to lead the room's
stream and the brokers the participants' clients pick, so the spread of a
row is that placement's. --jobs runs that many rooms at once (each in
namespaces of its own); --time-limit starts no run after that many seconds
and writes what was made, saying what was not. --profiles and --lengths
choose among the profiles (by the names in PROFILES) and the partition
lengths of the chart. --bin gives netroom.sh the built programs to run
(its own default when not given).

Writes DIR/netroom_campaign.md, DIR/netroom_campaign_runs.csv,
DIR/netroom_partition.csv and DIR/netroom_partition.svg (DIR is docs/ by
default); with --scale also DIR/netroom_scale.md. Every text of those files
is written here. Exits 1 when a run broke the guarantee (the table says
which and why), 2 when a run could not be made.
"""
import argparse
import concurrent.futures
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
NETROOM = os.path.join(HERE, "netroom.sh")

# (name, profile, the table's words, netroom.sh options)
PROFILES = [
    ("none", "none", "no fault", []),
    ("partition-12", "partition", "one participant cut from the brokers for 12 s",
     ["--partition", "12"]),
    ("partition-5", "partition", "one participant cut from the brokers for 5 s",
     ["--partition", "5"]),
    ("flap", "flap", "one participant's link cut 8 s, open 2 s, cut 8 s", []),
    ("other-road", "other-road", "the other road cut between two participants", []),
    ("delay", "delay", "80 ms +- 40 ms on every participant's link", []),
    ("loss", "loss", "15% of packets dropped each way on one link", []),
    ("broker", "broker", "one broker killed at 5 s, restarted at 15 s", []),
    ("partition-broker", "partition-broker",
     "the 12 s partition and the broker killed together (the test command's profile)",
     ["--partition", "12"]),
    ("split", "split", "the broker cluster split: b1 cut from b2 and b3 for 12 s", []),
    ("service-gone", "service-gone", "every broker killed at 8 s, for the rest of the lesson", []),
    ("all", "all", "partition, other road, delay, loss and broker at once", ["--partition", "12"]),
    ("control", "all", "all at once, the other road off (control)",
     ["--partition", "12", "--no-other-road"]),
]
PARTITION_LENGTHS = list(range(1, 17))


def words_of(name):
    return next(p[2] for p in PROFILES if p[0] == name)


def run_room(profile, extra, common):
    """The report of one run as a dict, with the exit code under "exit" and
    the run's output under "log"."""
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as f:
        path = f.name
    try:
        args = [NETROOM, "--profile", profile, "--json", path] + common + extra
        done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        report = {}
        if os.path.getsize(path) > 0:
            with open(path) as f:
                try:
                    report = json.load(f)
                except ValueError:
                    report = {}
        report["exit"] = done.returncode
        report["log"] = done.stdout
        return report
    finally:
        os.unlink(path)


def made(report):
    return report is not None and report["exit"] != 2 and "host" in report


def share(report):
    sent = report.get("customSignals", 0)
    return report["host"]["delivered"] / sent if sent else 0.0


def lost_key(report, key):
    """A count under "lost", or None when this build's report has no such key."""
    value = report["lost"].get(key)
    return value if isinstance(value, int) else None


def held_somewhere(report):
    """The share of custom signals that reached a library or the service;
    without the report's "nowhere" count, the share that a road carried
    (see held_words)."""
    sent = report.get("customSignals", 0)
    if not sent:
        return 0.0
    nowhere = lost_key(report, "nowhere")
    if nowhere is None:
        nowhere = report["lost"]["carriedByNeither"]
    return (sent - nowhere) / sent


HELD_WORDS = "held by a library or the service"


def held_words(reports):
    """What held_somewhere measured for these reports."""
    if reports and all(lost_key(r, "nowhere") is not None for r in reports):
        return HELD_WORDS
    return "carried by either road"


def causes(report):
    """Why the guarantee broke, in the report's words."""
    out = []
    if report["host"]["duplicatesDelivered"]:
        out.append("%d delivered twice" % report["host"]["duplicatesDelivered"])
    if lost_key(report, "heldByLibrary"):
        out.append("%d lost that a library held" % lost_key(report, "heldByLibrary"))
    stored = lost_key(report, "storedByService")
    if stored:
        out.append("%d lost that the service stored" % stored)
    if report["lost"]["withMeans"]:
        keys = ", ".join(report["lost"].get("withMeansKeys", [])[:3])
        out.append("%d lost that the library had (%s)" % (report["lost"]["withMeans"], keys))
    for failure in report.get("failedParticipants", []):
        out.append(failure.split(" (")[0])
    return "; ".join(out)


def spread(values, form):
    """median (min-max) of the values, or the one value."""
    if not values:
        return "-"
    low, mid, high = min(values), statistics.median(values), max(values)
    if low == high:
        return form % mid
    return (form + " (" + form + "-" + form + ")") % (mid, low, high)


def count_spread(reports, key):
    values = [lost_key(r, key) for r in reports]
    if any(v is None for v in values):
        return "-"
    return spread(values, "%d")


TABLE_HEADER = (
    "| profile | runs | custom signals | delivered share | gap fills | recovered by query "
    "| duplicates | lost: held by a library | lost: stored by the service | lost: nowhere "
    "| receipts acked | latency p50 ms | latency p99 ms | guarantee |\n"
    "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")


def broke(report):
    return made(report) and (report["exit"] == 1 or bool(causes(report)))


def verdict(runs):
    """How many runs held the guarantee, and why the others did not."""
    reports = [r for r in runs if made(r)]
    broken = [r for r in reports if broke(r)]
    text = "held in %d of %d" % (len(reports) - len(broken), len(runs))
    if broken:
        text += ": " + "; ".join(sorted({causes(r) or "broken" for r in broken}))
    if len(runs) > len(reports):
        text += "; %d run(s) could not be made" % (len(runs) - len(reports))
    return text


def table_row(words, runs):
    reports = [r for r in runs if made(r)]
    if not reports:
        last = runs[-1]["log"].strip().splitlines()[-1:] if runs else ["not run"]
        return "| %s | 0 of %d | run failed: %s |" % (words, len(runs), " ".join(last))

    def host(key):
        return spread([r["host"][key] for r in reports], "%d")

    receipts = spread([r["receipts"]["acknowledged"] for r in reports], "%d")
    return "| %s | %d | %s | %s | %s | %s | %s | %s | %s | %s | %s of %d | %s | %s | %s |" % (
        words, len(runs), spread([r["customSignals"] for r in reports], "%d"),
        spread([share(r) for r in reports], "%.3f"), host("gapFills"), host("recoveredByQuery"),
        host("duplicatesDelivered"), count_spread(reports, "heldByLibrary"),
        count_spread(reports, "storedByService"), count_spread(reports, "nowhere"),
        receipts, reports[0]["receipts"]["requested"], host("latencyMedianMs"),
        host("latencyP99Ms"), verdict(runs))


def chart(points, path, held=HELD_WORDS):
    """An SVG line chart of the delivered share against partition length:
    both roads, the service road alone, and what was held somewhere; a
    title, both axes labelled, and the legend in a row of its own above the
    plot, where no curve can cross it."""
    width, height, left, bottom, top, right = 600, 360, 70, 50, 62, 20
    xmax = max(p[0] for p in points) or 1
    ymin = min(0.8, min(min(p[1:]) for p in points))
    ymin = int(ymin * 20) / 20.0

    def x(v):
        return left + (width - left - right) * v / xmax

    def y(v):
        return top + (height - top - bottom) * (1 - (v - ymin) / (1 - ymin))

    def line(index, colour, dash=""):
        pts = " ".join("%.1f,%.1f" % (x(p[0]), y(p[index])) for p in points)
        return ('<polyline fill="none" stroke="%s" stroke-width="2"%s points="%s"/>'
                % (colour, ' stroke-dasharray="%s"' % dash if dash else "", pts))

    def legend(at, colour, text, dash=""):
        return ('<line x1="%d" y1="42" x2="%d" y2="42" stroke="%s" stroke-width="2"%s/>'
                '<text x="%d" y="46" fill="%s">%s</text>'
                % (at, at + 24, colour, ' stroke-dasharray="%s"' % dash if dash else "",
                   at + 30, colour, text))

    parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
             'font-family="sans-serif" font-size="12">' % (width, height),
             '<rect width="100%" height="100%" fill="white"/>',
             '<text x="%d" y="20" text-anchor="middle" font-size="15">Custom signals delivered '
             'against the length of a partition</text>' % (width // 2),
             legend(left + 10, "#1f77b4", "both roads"),
             legend(left + 130, "#d62728", "service road alone"),
             legend(left + 290, "#2ca02c", held, "6,4"),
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
    parts += [line(3, "#2ca02c", "6,4"), line(1, "#1f77b4"), line(2, "#d62728"),
              '<text x="%d" y="%d" text-anchor="middle">partition of one participant from the '
              'brokers, seconds</text>' % ((left + width - right) // 2, height - 12),
              '<text x="18" y="%d" text-anchor="middle" transform="rotate(-90 18 %d)">share of '
              'custom signals delivered</text>' % (middle, middle),
              '</svg>']
    with open(path, "w") as f:
        f.write("\n".join(parts) + "\n")


class Campaign:
    """Runs the rooms, at most jobs at a time, none started after the limit."""

    def __init__(self, common, jobs, time_limit):
        self.common = common
        self.pool = concurrent.futures.ThreadPoolExecutor(max_workers=jobs)
        self.deadline = time.monotonic() + time_limit if time_limit else None
        self.skipped = 0

    def submit(self, label, profile, extra):
        def job():
            if self.deadline is not None and time.monotonic() > self.deadline:
                self.skipped += 1
                return None
            report = run_room(profile, extra, self.common)
            figure = ("%.3f" % share(report)) if made(report) else "run failed"
            print("%s: exit %d, delivered share %s" % (label, report["exit"], figure), flush=True)
            return report
        return self.pool.submit(job)


def strict(report):
    """True when the report tells what a library held and what the service
    stored, so that the guarantee was judged by none of those lost."""
    return all(lost_key(report, key) is not None for key in ("heldByLibrary", "storedByService"))


def guarantee_note(judged):
    """Which of the judged runs (the table's and the chart's, as (words,
    runs)) broke the guarantee, or that all held, by the rule the reports
    judged."""
    broken = [(words, runs) for words, runs in judged if any(broke(r) for r in runs)]
    if broken:
        return ("Runs that broke the guarantee: %s."
                % "; ".join("%s (%s)" % (w, verdict(r)) for w, r in broken))
    made_runs = [r for _, runs in judged for r in runs if made(r)]
    if not made_runs:
        return "No run was made, so nothing was judged."
    if all(strict(r) for r in made_runs):
        kept = "none lost that a library held or the service stored"
    else:
        kept = "none lost that the library had the means to deliver, by this build's rule"
    return ("Every run that was made, the chart's included, held the guarantee: no signal "
            "delivered twice, %s." % kept)


def notes(rows, sweep_rows, points, args, skipped):
    """The page's observations, each computed from the runs."""
    out = [guarantee_note(rows + sweep_rows)]
    wide = []
    for words, runs in rows:
        shares = [share(r) for r in runs if made(r)]
        if len(shares) > 1 and max(shares) - min(shares) >= 0.005:
            wide.append("%s (%.3f to %.3f)" % (words, min(shares), max(shares)))
    if wide:
        out.append("Rows whose delivered share differs between runs of the same seed by 0.005 "
                   "or more, by what the seed does not fix (which broker leads the room's "
                   "stream, which brokers the participants' clients pick, the network's "
                   "timing): %s." % "; ".join(wide))
    by_words = dict(rows)
    everything = [share(r) for r in by_words.get(words_of("all"), []) if made(r)]
    control = [share(r) for r in by_words.get(words_of("control"), []) if made(r)]
    if everything and control:
        out.append("With everything at once, both roads deliver %.3f of the custom signals "
                   "(median) where the service road alone delivers %.3f."
                   % (statistics.median(everything), statistics.median(control)))
    if len(points) > 1:
        drops = [(b[0], a[1] - b[1]) for a, b in zip(points, points[1:])]
        worst = max(drops, key=lambda d: d[1])
        out.append("Along the partition lengths, both roads deliver from %.3f to %.3f; the "
                   "largest fall from one whole second to the next is %.3f, at %d s."
                   % (min(p[1] for p in points), max(p[1] for p in points), max(worst[1], 0.0),
                      worst[0]))
    if skipped:
        out.append("%d run(s) were not started: the campaign's time limit of %s s ran out."
                   % (skipped, args.time_limit))
    return out


def write_page(args, rows, sweep_rows, points, skipped, held):
    with open(os.path.join(args.out, "netroom_campaign.md"), "w") as f:
        f.write("# The room of test hosts under real network faults\n\n"
                "%s participants in network namespaces, a three-broker cluster with the room's "
                "stream on all three, %s s of sending, seed %s. Each profile ran %d times with "
                "that seed (the partition lengths of the chart %d time(s) each), %d room(s) at "
                "a time; a row gives the median of its runs and, where they differ, the lowest "
                "and the highest. Written by `scripts/netroom_campaign.py`; the figures of "
                "every run are in `netroom_campaign_runs.csv`.\n\n%s\n%s\n\n"
                % (args.participants, args.duration, args.seed, args.repeats, args.sweep_repeats,
                   args.jobs, TABLE_HEADER, "\n".join(table_row(w, r) for w, r in rows)))
        for note in notes(rows, sweep_rows, points, args, skipped):
            f.write("- %s\n" % note)
        f.write("\nThe chart: delivery against the length of one participant's partition from "
                "the brokers, with both roads and with the service road alone, and the share "
                "of signals %s (both roads).\n\n"
                "![Delivery against partition length](netroom_partition.svg)\n" % held)


def write_runs(args, named_runs):
    with open(os.path.join(args.out, "netroom_campaign_runs.csv"), "w") as f:
        f.write("run,exit,custom_signals,delivered,duplicates,lost_held_by_library,"
                "lost_stored_by_service,lost_nowhere,latency_p50_ms,latency_p99_ms\n")
        for label, report in named_runs:
            if report is None:
                f.write("%s,not run,,,,,,,,\n" % label)
            elif not made(report):
                f.write("%s,%d,,,,,,,,\n" % (label, report["exit"]))
            else:
                def lost(key):
                    value = lost_key(report, key)
                    return "" if value is None else str(value)
                f.write("%s,%d,%d,%d,%d,%s,%s,%s,%d,%d\n" % (
                    label, report["exit"], report["customSignals"], report["host"]["delivered"],
                    report["host"]["duplicatesDelivered"], lost("heldByLibrary"),
                    lost("storedByService"), lost("nowhere"), report["host"]["latencyMedianMs"],
                    report["host"]["latencyP99Ms"]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", default=os.path.join(HERE, "..", "docs"))
    parser.add_argument("--participants", default="6")
    parser.add_argument("--duration", default="24")
    parser.add_argument("--seed", default="1")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--sweep-repeats", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--time-limit", type=float, default=0)
    parser.add_argument("--profiles", default=",".join(p[0] for p in PROFILES))
    parser.add_argument("--lengths", default=",".join(str(n) for n in PARTITION_LENGTHS))
    parser.add_argument("--scale", default="")
    parser.add_argument("--bin", default="")
    args = parser.parse_args()
    chosen = args.profiles.split(",") if args.profiles else []
    unknown = set(chosen) - {p[0] for p in PROFILES}
    if unknown:
        parser.error("unknown profiles: %s" % ", ".join(sorted(unknown)))
    profiles = [p for p in PROFILES if p[0] in chosen]
    lengths = [int(n) for n in args.lengths.split(",")] if args.lengths else []
    common = ["--participants", args.participants, "--duration", args.duration,
              "--seed", args.seed] + (["--bin", args.bin] if args.bin else [])
    campaign = Campaign(common, args.jobs, args.time_limit)

    profile_jobs = [(words, [(("%s #%d" % (name, k + 1)), campaign.submit(
        "%s #%d" % (name, k + 1), profile, extra)) for k in range(args.repeats)])
        for name, profile, words, extra in profiles]
    sweep_jobs = []
    for length in lengths:
        for roads, extra in (("both", []), ("service", ["--no-other-road"])):
            for k in range(args.sweep_repeats):
                label = "partition %d s %s #%d" % (length, roads, k + 1)
                sweep_jobs.append((length, roads, label, campaign.submit(
                    label, "partition", ["--partition", str(length)] + extra)))

    named_runs = []
    rows = []
    for words, jobs in profile_jobs:
        runs = []
        for label, future in jobs:
            report = future.result()
            named_runs.append((label, report))
            if report is not None:
                runs.append(report)
        rows.append((words, runs))
    sweep = {}
    sweep_rows = []
    for length, roads, label, future in sweep_jobs:
        report = future.result()
        named_runs.append((label, report))
        if report is not None:
            sweep_rows.append((label, [report]))
        if made(report):
            sweep.setdefault(length, {}).setdefault(roads, []).append(report)
    points = []
    for length in lengths:
        runs = sweep.get(length, {})
        if runs.get("both") and runs.get("service"):
            points.append((length, statistics.median(share(r) for r in runs["both"]),
                           statistics.median(share(r) for r in runs["service"]),
                           statistics.median(held_somewhere(r) for r in runs["both"])))

    os.makedirs(args.out, exist_ok=True)
    held = held_words([r for runs in sweep.values() for r in runs.get("both", [])])
    write_page(args, rows, sweep_rows, points, campaign.skipped, held)
    write_runs(args, named_runs)
    with open(os.path.join(args.out, "netroom_partition.csv"), "w") as f:
        f.write("partition_s,both_roads,service_road_alone,held_somewhere\n")
        for p in points:
            f.write("%d,%.4f,%.4f,%.4f\n" % p)
    if points:
        chart(points, os.path.join(args.out, "netroom_partition.svg"), held)

    failed = any(r is not None and not made(r) for _, r in named_runs)
    broken = any(broke(r) for _, r in named_runs)
    if args.scale:
        failed |= write_scale(args, common)
    return 2 if failed else (1 if broken else 0)


def write_scale(args, common):
    """The room against its size, with no fault; true when a run failed."""
    scale_rows = []
    failed = False
    for n in args.scale.split(","):
        report = run_room("none", ["--participants", n], common[2:])
        if not made(report):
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
    return failed


if __name__ == "__main__":
    sys.exit(main())
