# A three-node broker cluster with JetStream, one broker per test host,
# sourced by scripts/netroom.sh after net.sh.

BROKERS=(b1 b2 b3)
BROKER_FIRST_INDEX=11   # b1 is 198.18.0.11, b2 .12, b3 .13

broker_index() { echo $((BROKER_FIRST_INDEX + ${1#b} - 1)); }
broker_addr() { net_addr "$(broker_index "$1")"; }

# The addresses of all three, one a line.
broker_addrs() {
    local b
    for b in "${BROKERS[@]}"; do broker_addr "$b"; done
}

# The client URLs of all three, for the participants' list of servers.
broker_urls() { broker_addrs | sed 's|.*|nats://&:4222|' | paste -sd, -; }

# The addresses of all three as an nftables set.
broker_set() { echo "{ $(broker_addrs | paste -sd, - | sed 's/,/, /g') }"; }

broker_config() {
    local b=$1 addr routes=() other
    addr=$(broker_addr "$b")
    for other in "${BROKERS[@]}"; do
        [ "$other" = "$b" ] || routes+=("nats://$(broker_addr "$other"):6222")
    done
    cat <<EOF
server_name: $b
listen: $addr:4222
http: $addr:8222
jetstream { store_dir: "$NET_DIR/store-$b" }
cluster {
    name: room
    listen: $addr:6222
    routes: [$(IFS=,; echo "${routes[*]}")]
}
EOF
}

broker_start() {
    local b=$1
    broker_config "$b" >"$NET_DIR/$b.conf"
    in_host "$b" setsid -f nats-server -c "$NET_DIR/$b.conf" -P "$NET_DIR/$b.pid" \
        </dev/null >>"$NET_DIR/$b.log" 2>&1
}

broker_kill() {
    local b=$1
    [ -f "$NET_DIR/$b.pid" ] && kill -9 "$(cat "$NET_DIR/$b.pid")" 2>/dev/null || true
    rm -f "$NET_DIR/$b.pid"
}

# broker_wait_healthy B SECONDS: the broker answers that it and its JetStream
# are up, within the time given.
broker_wait_healthy() {
    local b=$1 seconds=$2 addr
    addr=$(broker_addr "$b")
    # In the background, so that a signal's trap runs at once.
    in_host "$b" python3 - "$addr" "$seconds" <<'EOF' &
import sys, time, urllib.request
addr, deadline = sys.argv[1], time.monotonic() + float(sys.argv[2])
while time.monotonic() < deadline:
    try:
        with urllib.request.urlopen("http://%s:8222/healthz" % addr, timeout=1) as r:
            if r.status == 200:
                sys.exit(0)
    except Exception:
        pass
    time.sleep(0.2)
sys.exit(1)
EOF
    wait $!
}

# cluster_wait_ready SECONDS: every broker names the same JetStream leader,
# and the leader sees its two peers current, within the time given. Until
# then a stream of three replicas cannot be made, and a participant that
# tries times out.
cluster_wait_ready() {
    local seconds=$1
    # shellcheck disable=SC2046
    in_host b1 python3 - "$seconds" $(broker_addrs) <<'EOF' &
import json, sys, time, urllib.request
deadline, addrs = time.monotonic() + float(sys.argv[1]), sys.argv[2:]
def meta(addr):
    with urllib.request.urlopen("http://%s:8222/jsz" % addr, timeout=1) as r:
        return json.load(r).get("meta_cluster") or {}
while time.monotonic() < deadline:
    try:
        metas = [meta(addr) for addr in addrs]
        leaders = {m.get("leader") or "" for m in metas}
        # Only the leader lists its peers.
        peers = [p for m in metas for p in m.get("replicas") or []]
        if len(leaders) == 1 and "" not in leaders and len(peers) == 2 and \
                all(p.get("current") for p in peers):
            sys.exit(0)
    except Exception:
        pass
    time.sleep(0.2)
sys.exit(1)
EOF
    wait $!
}

cluster_up() {
    local b
    for b in "${BROKERS[@]}"; do net_add_host "$b" "$(broker_index "$b")"; done
}

cluster_start() {
    local b
    for b in "${BROKERS[@]}"; do broker_start "$b"; done
    for b in "${BROKERS[@]}"; do
        broker_wait_healthy "$b" 30 || { echo "netroom: broker $b did not come up" >&2; return 1; }
    done
    cluster_wait_ready 60 || { echo "netroom: the brokers agreed on no JetStream leader" >&2; return 1; }
}
