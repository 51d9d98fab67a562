#!/usr/bin/env python3
"""Judges the JSON report of a broker room (kiv-demo --nats --json).

Prints one line of figures and what broke; exits 1 when the room broke the
guarantee: a duplicate, a signal out of its sender's order that its own copy
does not explain, a loss the library had the means to avoid, a loss of a
signal the library held or the service stored (but one stored after its
sender's last number heard, which nothing revealed), a receipt left
without a result, one reported lost although its answer came in time, a
result later than the library's give-up allows, or a memory bound reached (a
classroom reaches none).
"""
import json
import sys

# The library gives a receipt up at the third 2 s check after the first
# send; its resend worker checks every 500 ms, so the give-up comes at most
# one pass after the third interval ends.
GIVE_UP_MS = 3 * 2000
RESEND_PASS_MS = 500
# A loaded machine (two cores running a sanitizer build, a broker and four
# participants) wakes the resend worker late: about a dozen timed waits
# stand between a send and its give-up, each a few ms late there, and a
# single late wake of a busy scheduler can take a few hundred ms. A result
# later than this is no longer the machine's doing.
SCHEDULING_MARGIN_MS = 1000
RECEIPT_LIMIT_MS = GIVE_UP_MS + RESEND_PASS_MS + SCHEDULING_MARGIN_MS


def receipt_problems(receipts):
    problems = []
    if receipts["unresolved"]:
        problems.append("%d receipts without a result" % receipts["unresolved"])
    if receipts["lostAlthoughAnswered"]:
        problems.append("%d receipts lost although answered %s" % (
            receipts["lostAlthoughAnswered"], receipts.get("lostAlthoughAnsweredTimes", [])))
    if receipts["slowestResultMs"] > RECEIPT_LIMIT_MS:
        problems.append("slowest receipt result %d ms, over the give-up's %d ms" % (
            receipts["slowestResultMs"], RECEIPT_LIMIT_MS))
    return problems


def problems_of(report):
    host, lost = report["host"], report["lost"]
    problems = []
    if host["duplicatesDelivered"]:
        problems.append("%d duplicates" % host["duplicatesDelivered"])
    unexplained = host["outOfOrder"] - host["outOfOrderLate"]
    if unexplained:
        problems.append("%d out of order" % unexplained)
    if lost["withMeans"]:
        problems.append("%d lost with means %s" % (lost["withMeans"], lost.get("withMeansKeys", [])))
    stored = lost.get("storedByService", 0)
    if lost.get("heldByLibrary", 0) or stored:
        problems.append("lost %d held by the library, %d stored by the service %s" % (
            lost.get("heldByLibrary", 0), stored, lost.get("heldKeys", [])))
    problems += receipt_problems(report["receipts"])
    if report.get("boundLines"):
        problems.append("memory bounds reached: %s" % "; ".join(report["boundLines"][:3]))
    return problems


def main(path):
    try:
        with open(path) as file:
            report = json.load(file)
    except (OSError, ValueError) as error:
        print("no report: %s" % error)
        return 1
    problems = problems_of(report)
    host, receipts = report["host"], report["receipts"]
    lost = report["lost"]
    print("delivered %d, gap fills %d, recovered by query %d, lost held by the library %d, "
          "stored by the service %d, nowhere %d, receipts %d of %d, slowest %d ms, p99 %d ms%s%s" % (
              host["delivered"], host["gapFills"], host["recoveredByQuery"],
              lost.get("heldByLibrary", 0), lost.get("storedByService", 0), lost.get("nowhere", 0),
              receipts["acknowledged"], receipts["requested"], receipts["slowestResultMs"],
              host["latencyP99Ms"], "".join("; " + line for line in report.get("incidents", [])),
              "; " + ", ".join(problems) if problems else ""))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
