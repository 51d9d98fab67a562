#!/usr/bin/env bash
# A room of test hosts with real network faults: one network namespace per
# participant and per broker on a bridge of their own, a three-broker
# cluster with JetStream (the room's stream kept on all three), the
# participants connected to all three, and a fault profile applied with
# the real tools (nftables for partitions and loss, vde wirefilter for delay,
# kill for a broker). Prints the room's report from the participants'
# ledgers; exits 1 when the delivery guarantee broke (a signal delivered
# twice, or one lost that a library held or the service stored, but one the
# service stored after the last number of its sender heard, which nothing
# revealed), 2 on a set-up failure.
#
#   scripts/netroom.sh [--profile NAME] [--participants N] [--duration S]
#                      [--rate R] [--seed N] [--partition S] [--no-other-road]
#                      [--json FILE] [--ledgers DIR] [--bin DIR]
#   scripts/netroom.sh --clean
#
# Profiles, with times counted from the start of sending:
#   none              no fault
#   partition         the last participant cut from the brokers at 6 s for
#                     --partition seconds (12 by default); its other road
#                     still flows
#   flap              the last participant's link to the brokers cut at 6 s
#                     for 8 s, open for 2 s, cut again for 8 s
#   other-road        the other road cut between p1 and p2 for the whole run
#   delay             80 ms with 40 ms of jitter on every participant's link
#   loss              15% of packets dropped each way on p2's link
#   broker            broker b2 killed at 5 s and restarted at 15 s
#   partition-broker  the partition and the broker together
#   split             the broker cluster split: b1 cut from b2 and b3 at 6 s
#                     for 12 s, its participants still connected to it
#   service-gone      every broker killed at 8 s, for the rest of the lesson
#   all               partition, other-road, delay, loss and broker at once
#
# Options:
#   --participants N  room size, 2 to 200 (4); p1 is the teacher
#   --duration S      seconds of sending (24); the run adds 4 s to join and
#                     at least 12 s to settle, 8 s past the last fault
#   --rate R          custom signals a second from each participant (5)
#   --seed N          the participants' random choices (1)
#   --partition S     the length of the partition profiles' cut (12)
#   --no-other-road   the participants send and take nothing on the other road
#   --json FILE       the report as JSON into FILE as well
#   --ledgers DIR     the ledgers and logs kept in DIR, the logs with every
#                     line of the library
#   --bin DIR         the built programs (build/native/bin)
#   --clean           removes what killed runs left (namespaces, their
#                     processes and firewall rules, folders) and exits
#
# Needs root for the namespaces. Every namespace, link and process of a run
# is removed at its end, also on failure, Ctrl-C or SIGTERM (which act
# within a second); what a run killed with SIGKILL leaves is removed by the
# next run when it starts, or by --clean.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
profile=partition
participants=4
duration=24
rate=5
seed=1
partition=12
other_road=1
json=
ledgers=
bin="$here/build/native/bin"
clean_only=0

while [ $# -gt 0 ]; do
    case $1 in
        --profile) profile=$2; shift 2 ;;
        --participants) participants=$2; shift 2 ;;
        --duration) duration=$2; shift 2 ;;
        --rate) rate=$2; shift 2 ;;
        --seed) seed=$2; shift 2 ;;
        --partition) partition=$2; shift 2 ;;
        --no-other-road) other_road=0; shift ;;
        --json) json=$2; shift 2 ;;
        --ledgers) ledgers=$2; shift 2 ;;
        --bin) bin=$2; shift 2 ;;
        --clean) clean_only=1; shift ;;
        --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 0 ;;
        *) echo "netroom: unknown option $1" >&2; exit 2 ;;
    esac
done
# Which faults each profile applies.
fault_partition=0 fault_flap=0 fault_other_road=0 fault_delay=0 fault_loss=0 fault_broker=0
fault_split=0 fault_service_gone=0
case $profile in
    none) ;;
    partition) fault_partition=1 ;;
    flap) fault_flap=1 ;;
    split) fault_split=1 ;;
    service-gone) fault_service_gone=1 ;;
    other-road) fault_other_road=1 ;;
    delay) fault_delay=1 ;;
    loss) fault_loss=1 ;;
    broker) fault_broker=1 ;;
    partition-broker) fault_partition=1; fault_broker=1 ;;
    all) fault_partition=1; fault_other_road=1; fault_delay=1; fault_loss=1; fault_broker=1 ;;
    *) echo "netroom: unknown profile $profile" >&2; exit 2 ;;
esac
[ "$partition" -gt 0 ] || fault_partition=0
if [ "$(id -u)" -ne 0 ]; then
    echo "netroom: network namespaces need root; not run" >&2
    exit 2
fi

NET_TAG=kn$$
# shellcheck source=netroom/net.sh
source "$here/scripts/netroom/net.sh"
# shellcheck source=netroom/leftovers.sh
source "$here/scripts/netroom/leftovers.sh"
# shellcheck source=netroom/cluster.sh
source "$here/scripts/netroom/cluster.sh"
leftovers_clean
[ $clean_only -eq 1 ] && exit 0
if [ "$participants" -lt 2 ] || [ "$participants" -gt 200 ]; then
    echo "netroom: between 2 and 200 participants" >&2
    exit 2
fi
for f in kiv-participant kiv-demo libkiv_signal.so nats/libsignal_sdk.so; do
    [ -e "$bin/$f" ] || { echo "netroom: $bin/$f is missing: build the native preset" >&2; exit 2; }
done

NET_DIR=$(mktemp -d "$LEFTOVER_ROOT/netroom-$NET_TAG.XXXXXX")
owner_mark "$NET_DIR"

cleanup() {
    # The fault timeline's pending sleep, if a signal cut it short.
    if [ -n "${sleeper:-}" ]; then kill "$sleeper" 2>/dev/null || true; fi
    net_down
    if [ -n "$ledgers" ]; then
        mkdir -p "$ledgers"
        cp "$NET_DIR"/*.jsonl "$NET_DIR"/*.log "$ledgers"/ 2>/dev/null || true
    fi
    rm -rf "$NET_DIR"
}
trap cleanup EXIT
trap 'echo "netroom: interrupted; removing the room" >&2; exit 130' INT TERM

PARTICIPANT_FIRST_INDEX=21   # p1 is 198.18.0.21
participant_index() { echo $((PARTICIPANT_FIRST_INDEX + ${1#p} - 1)); }
participant_addr() { net_addr "$(participant_index "$1")"; }

# --- the network and the cluster ------------------------------------------
net_up
cluster_up
for i in $(seq 1 "$participants"); do net_add_host "p$i" "$(participant_index "p$i")"; done
net_static_arp
if [ $fault_delay -eq 1 ]; then
    for i in $(seq 1 "$participants"); do net_delay "p$i" "$(participant_index "p$i")" 80 40; done
fi
cluster_start

# --- the participants -----------------------------------------------------
start_in=4          # seconds from now until every participant starts sending
# After sending, the outage rule, the receipts and the history settle: 12 s,
# and at least 8 s after the last fault ends, should it end after sending.
drain=12
last_fault_end=0
if [ $fault_partition -eq 1 ]; then last_fault_end=$((6 + partition)); fi
if [ $fault_flap -eq 1 ]; then last_fault_end=24; fi
if [ $fault_split -eq 1 ] && [ $last_fault_end -lt 18 ]; then last_fault_end=18; fi
if [ $fault_broker -eq 1 ] && [ $last_fault_end -lt 15 ]; then last_fault_end=15; fi
if [ $((last_fault_end + 8 - duration)) -gt $drain ]; then drain=$((last_fault_end + 8 - duration)); fi
start_at=$(( $(date +%s%3N) + start_in * 1000 ))
export KIV_NATS_REPLICAS=3
# The participants seal their other road with the room's key.
if [ -z "${KIV_ROOM_KEY:-}${KIV_ROOM_KEY_FILE:-}" ]; then
    KIV_ROOM_KEY=$(od -An -tx1 -N32 /dev/urandom | tr -d ' \n')
    export KIV_ROOM_KEY
fi
pids=()
for i in $(seq 1 "$participants"); do
    p="p$i"
    args=("$bin/kiv-participant" --user "user-$i" --room "netroom" --servers "$(broker_urls)"
          --udp-bind "$(participant_addr "$p")" --udp-port 7000
          --start-at "$start_at" --duration-ms $((duration * 1000)) --drain-ms $((drain * 1000))
          --rate "$rate" --seed $((seed * 1000 + i)) --ledger "$NET_DIR/$p.jsonl"
          --library "$bin/libkiv_signal.so" --service "$bin/nats/libsignal_sdk.so")
    if [ "$i" -eq 1 ]; then args+=(--teacher); fi
    if [ "$other_road" -eq 0 ]; then args+=(--no-other-road); fi
    # Kept ledgers come with the library's log lines, for a diagnosis.
    if [ -n "$ledgers" ]; then args+=(--library-log); fi
    in_host "$p" "${args[@]}" </dev/null >"$NET_DIR/$p.log" 2>&1 &
    pids+=($!)
done
echo "netroom: $participants participants started, profile $profile (run $NET_TAG, folder $NET_DIR)"

# --- the faults, on the lesson's clock ------------------------------------
# at SECONDS: waits until that long after the start of sending. The sleep
# runs in the background, so that a signal's trap runs at once, in steps of
# at most a second, so that none outlives a run killed with SIGKILL by more.
at() {
    local wait_ms
    while wait_ms=$(( start_at + $1 * 1000 - $(date +%s%3N) )); [ "$wait_ms" -gt 0 ]; do
        [ "$wait_ms" -gt 1000 ] && wait_ms=1000
        sleep "$(awk -v ms="$wait_ms" 'BEGIN { printf "%.3f", ms / 1000 }')" &
        sleeper=$!
        wait "$sleeper" || true
        sleeper=
    done
}
say() { echo "netroom: [$(( ($(date +%s%3N) - start_at) / 1000 ))s] $*"; }

# The timed faults as "SECONDS ACTION" lines, run in time order.
timeline() {
    local brokers
    brokers=$(broker_set)
    if [ $fault_broker -eq 1 ]; then
        echo "5 say broker b2 killed; broker_kill b2"
        echo "15 say broker b2 restarted; broker_start b2"
    fi
    local last=p$participants
    cut() {   # cut FROM SECONDS: the last participant cut from the brokers
        echo "$1 say $last cut from the brokers for ${2}s;" \
             "net_drop $last partition 'ip saddr $brokers' 'ip daddr $brokers'"
        echo "$(($1 + $2)) say $last rejoined the brokers; net_undrop $last partition"
    }
    if [ $fault_partition -eq 1 ]; then cut 6 "$partition"; fi
    if [ $fault_flap -eq 1 ]; then cut 6 8; cut 16 8; fi
    if [ $fault_split -eq 1 ]; then
        local others
        others="{ $(broker_addr b2), $(broker_addr b3) }"
        echo "6 say broker b1 cut from b2 and b3 for 12s;" \
             "net_drop b1 split 'ip saddr $others' 'ip daddr $others'"
        echo "18 say broker b1 rejoined b2 and b3; net_undrop b1 split"
    fi
    if [ $fault_service_gone -eq 1 ]; then
        echo "8 say every broker killed for the rest of the lesson;" \
             "broker_kill b1; broker_kill b2; broker_kill b3"
    fi
}

apply_faults() {
    if [ $fault_other_road -eq 1 ]; then
        say "other road cut between p1 and p2"
        net_drop p1 other-road "ip saddr $(participant_addr p2) udp dport 7000" \
                               "ip daddr $(participant_addr p2) udp dport 7000"
    fi
    if [ $fault_loss -eq 1 ]; then
        say "15% loss each way on p2's link"
        net_drop p2 loss "numgen random mod 100 < 15" "numgen random mod 100 < 15"
    fi
    local when action
    while read -r when action; do
        at "$when"
        eval "$action"
    done < <(timeline | sort -n -s -k1,1)
}
apply_faults

failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
if [ $failed -ne 0 ]; then
    echo "netroom: a participant failed; its log:" >&2
    for i in $(seq 1 "$participants"); do tail -n 5 "$NET_DIR/p$i.log" >&2; done
    exit 2
fi

report_args=(--report-ledgers "$NET_DIR")
[ -n "$json" ] && report_args+=(--json)
rc=0
if [ -n "$json" ]; then
    "$bin/kiv-demo" "${report_args[@]}" >"$json" || rc=$?
    "$bin/kiv-demo" --report-ledgers "$NET_DIR" || true
else
    "$bin/kiv-demo" "${report_args[@]}" || rc=$?
fi
exit $rc
