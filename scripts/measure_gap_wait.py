#!/usr/bin/env python3
"""Measures delivery and latency against the library's gap wait.

Runs kiv-demo (one process per run, several at a time) on the sweep's loss
levels, on the lossy profiles of the delivery campaign and on a profile of
loss with reordering, once for each gap wait, and prints one CSV line per
run: the share delivered, the share either road carried, what was lost past
recovery and with the means, duplicates, and the latency from the send to
the host (p50, p99).

usage: measure_gap_wait.py KIV_DEMO [--waits 0,10,20,50,100,200]
                           [--jobs 6] [--profile-duration 20]
"""
import argparse
import concurrent.futures
import json
import subprocess
import sys

SWEEP = "--no-outage --participants 10 --duration 6 --local-rate 0"
CAMPAIGN = "--participants 10 --rate 10 --duration 4 --local-rate 2 --seed 4242"


def runs(profile_duration):
    for percent in range(0, 55, 10):
        yield (f"sweep loss {percent}%",
               f"{SWEEP} --loss {percent / 100} --seed {100 + percent}")
    yield ("campaign BothRoadsLoss30", f"{CAMPAIGN} --no-outage --loss 0.3")
    yield ("campaign DuplicationAndReordering",
           f"{CAMPAIGN} --no-outage --loss 0 --dup 0.1 --reorder 0.2 --reorder-delay 150")
    yield ("campaign EverythingAtOnce",
           f"{CAMPAIGN} --duration 15.5 --outage 1.5:12 --loss 0.3 --dup 0.1 --reorder 0.2 "
           "--reorder-delay 150")
    yield ("loss 0.3 reorder 0.5/50ms",
           "--no-outage --loss 0.3 --reorder 0.5 --reorder-delay 50 --rate 50 "
           f"--duration {profile_duration} --local-rate 0")


def measure(demo, wait, label, arguments):
    command = [demo, "--json", "--gap-wait", str(wait)] + arguments.split()
    output = subprocess.run(command, capture_output=True, text=True, timeout=600).stdout
    report = json.loads(output)
    sent = report["customSignals"]
    lost = report["lost"]
    host = report["host"]
    either = sent - lost["carriedByNeither"]
    return (f"{wait},{label},{sent},{host['delivered'] / sent:.4f},{either / sent:.4f},"
            f"{lost['pastRecovery'] / sent:.4f},{lost['withMeans']},"
            f"{host['duplicatesDelivered']},{host['latencyMedianMs']},{host['latencyP99Ms']}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("demo")
    parser.add_argument("--waits", default="0,10,20,50,100,200")
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--profile-duration", type=int, default=20)
    options = parser.parse_args()
    print("wait_ms,run,custom_signals,delivered,carried_by_either,past_recovery,"
          "lost_with_means,duplicates,latency_p50_ms,latency_p99_ms", flush=True)
    with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
        jobs = [pool.submit(measure, options.demo, int(wait), label, arguments)
                for wait in options.waits.split(",")
                for label, arguments in runs(options.profile_duration)]
        for job in jobs:
            print(job.result(), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
