# Test hosts in network namespaces, sourced by scripts/netroom.sh.
#
# One namespace per host, each joined by a veth pair to a bridge that lives
# in a switch namespace of its own, so nothing of the room touches the
# machine's own network. Addresses come from 198.18.0.0/24, the range set
# aside for benchmarking networks: no machine outside these namespaces has
# one, so no packet of the room can reach anything but its test hosts.
#
# Every name carries the run's tag, and net_down removes everything that
# carries it, so a run that failed halfway leaves nothing behind.

NET_PREFIX=198.18.0
NET_TAG=${NET_TAG:-kr$$}
NET_SWITCH="$NET_TAG-sw"
NET_DIR=${NET_DIR:-}
NET_HOSTS=()          # host names, in the order they were made

net_ns() { echo "$NET_TAG-$1"; }
net_addr() { echo "$NET_PREFIX.$1"; }   # net_addr INDEX
in_host() { local h=$1; shift; ip netns exec "$(net_ns "$h")" "$@"; }

net_up() {
    ip netns add "$NET_SWITCH"
    ip -n "$NET_SWITCH" link set lo up
    ip -n "$NET_SWITCH" link add br0 type bridge
    ip -n "$NET_SWITCH" link set br0 up
}

# net_add_host NAME INDEX: a namespace with one link to the bridge, address
# 198.18.0.INDEX/24, and loopback up.
net_add_host() {
    local name=$1 index=$2 ns
    ns=$(net_ns "$name")
    ip netns add "$ns"
    ip -n "$ns" link set lo up
    ip link add "$NET_TAG-$index" type veth peer name eth0 netns "$ns"
    ip link set "$NET_TAG-$index" netns "$NET_SWITCH"
    ip -n "$NET_SWITCH" link set "$NET_TAG-$index" master br0 up
    ip -n "$ns" addr add "$(net_addr "$index")/24" dev eth0
    ip -n "$ns" link set eth0 up
    NET_HOSTS+=("$name:$index")
}

# Static neighbour entries: with many hosts, address resolution under load
# is a source of loss that is not the fault being studied.
net_static_arp() {
    local a b na ia nb ib mac
    for a in "${NET_HOSTS[@]}"; do
        na=${a%%:*}; ia=${a##*:}
        for b in "${NET_HOSTS[@]}"; do
            nb=${b%%:*}; ib=${b##*:}
            [ "$na" = "$nb" ] && continue
            mac=$(ip -n "$(net_ns "$nb")" -br link show eth0 | awk '{print $3}')
            ip -n "$(net_ns "$na")" neigh replace "$NET_PREFIX.$ib" lladdr "$mac" dev eth0 nud permanent
        done
    done
}

# net_delay NAME INDEX MS JITTER: both directions of the host's link pass a
# wirefilter that delays each packet by MS +- JITTER. The link leaves the
# bridge for a bridge of its own with tap A; a hub switch on A feeds the
# wirefilter, whose other end is tap B on the network's bridge.
net_delay() {
    local name=$1 index=$2 ms=$3 jitter=$4 sock
    local link="$NET_TAG-$index" a="ta$index" b="tb$index" hb="hb$index"
    sock="$NET_DIR/vde-$name"
    ip -n "$NET_SWITCH" link set "$link" nomaster
    ip -n "$NET_SWITCH" link add "$hb" type bridge
    ip -n "$NET_SWITCH" tuntap add dev "$a" mode tap
    ip -n "$NET_SWITCH" tuntap add dev "$b" mode tap
    ip -n "$NET_SWITCH" link set "$link" master "$hb"
    ip -n "$NET_SWITCH" link set "$a" master "$hb"
    ip -n "$NET_SWITCH" link set "$b" master br0
    ip -n "$NET_SWITCH" link set "$hb" up
    ip -n "$NET_SWITCH" link set "$a" up
    ip -n "$NET_SWITCH" link set "$b" up
    ip netns exec "$NET_SWITCH" vde_switch --daemon --hub --tap "$a" --sock "$sock" \
        </dev/null >"$NET_DIR/vde-$name.log" 2>&1
    ip netns exec "$NET_SWITCH" setsid -f sh -c \
        "sleep infinity | wirefilter -v '$sock:tap://$b' -d '$ms+$jitter'" \
        </dev/null >"$NET_DIR/wirefilter-$name.log" 2>&1
}

# The host's firewall table, made on first use.
net_table() {
    in_host "$1" nft list table inet room >/dev/null 2>&1 && return
    in_host "$1" nft -f - <<EOF
table inet room {
    chain input { type filter hook input priority 0; policy accept; }
    chain output { type filter hook output priority 0; policy accept; }
}
EOF
}

# net_drop NAME TAG INPUT-MATCH OUTPUT-MATCH: drops what matches on the
# way in and on the way out, until net_undrop NAME TAG.
net_drop() {
    local name=$1 tag=$2
    net_table "$name"
    in_host "$name" nft add rule inet room input $3 drop comment "\"$tag\""
    in_host "$name" nft add rule inet room output $4 drop comment "\"$tag\""
}

net_undrop() {  # net_undrop NAME TAG: removes the rules that carry TAG
    local name=$1 tag=$2 handle
    for chain in input output; do
        in_host "$name" nft -a list chain inet room "$chain" 2>/dev/null \
            | awk -v t="\"$tag\"" '$0 ~ "comment " t {print $NF}' \
            | while read -r handle; do
                in_host "$name" nft delete rule inet room "$chain" handle "$handle"
            done
    done
}

# Ends every process in the run's namespaces (brokers, participants, the
# delay links' switches and filters) and removes the namespaces, which takes
# their links and firewall rules with them.
net_down() { net_down_tag "$NET_TAG"; }

# net_down_tag TAG: the same for the namespaces of any run's tag.
net_down_tag() {
    local tag=$1 ns pid
    for ns in $(ip netns list | awk '{print $1}' | grep "^$tag-" || true); do
        for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null || true; done
        ip netns delete "$ns" 2>/dev/null || true
    done
}
