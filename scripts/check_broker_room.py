#!/usr/bin/env python3
"""Judges the JSON report of a broker room (kiv-demo --nats --json).

Prints one line of figures and what broke; exits 1 when the room broke the
guarantee: a duplicate, a signal out of its sender's order that its own copy
does not explain, a loss the library had the means to avoid, a receipt
not settled within 6.5 s, or a memory bound reached (a classroom reaches none).
"""
import json
import sys

RECEIPT_LIMIT_MS = 6500


def problems_of(report):
    host, lost, receipts = report["host"], report["lost"], report["receipts"]
    problems = []
    if host["duplicatesDelivered"]:
        problems.append("%d duplicates" % host["duplicatesDelivered"])
    unexplained = host["outOfOrder"] - host["outOfOrderLate"]
    if unexplained:
        problems.append("%d out of order" % unexplained)
    if lost["withMeans"]:
        problems.append("%d lost with means %s" % (lost["withMeans"], lost.get("withMeansKeys", [])))
    if (receipts["unresolved"] or receipts["lostAlthoughAnswered"]
            or receipts["slowestResultMs"] > RECEIPT_LIMIT_MS):
        problems.append("receipts unresolved %d, lost although answered %d, slowest %d ms" % (
            receipts["unresolved"], receipts["lostAlthoughAnswered"], receipts["slowestResultMs"]))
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
          "stored by the service %d, nowhere %d, receipts %d of %d, p99 %d ms%s%s" % (
              host["delivered"], host["gapFills"], host["recoveredByQuery"],
              lost.get("heldByLibrary", 0), lost.get("storedByService", 0), lost.get("nowhere", 0),
              receipts["acknowledged"], receipts["requested"], host["latencyP99Ms"],
              "".join("; " + line for line in report.get("incidents", [])),
              "; " + ", ".join(problems) if problems else ""))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
