# What a run leaves behind when it is killed before it can clean up, and
# its removal; sourced by scripts/netroom.sh after net.sh.
#
# A run's tag is "kn" and its process id. Its folder, made before anything
# else, is /tmp/netroom-TAG.XXXXXX and holds the file "owner": the run's
# process id and that process's start time, so that a process id used again
# by another program does not pass for the run. A tag whose owner is gone is
# a leftover: its namespaces (with every process in them and their firewall
# rules) and its folders are removed.

LEFTOVER_ROOT=/tmp

# The start time of a process in clock ticks since boot; empty when it is gone.
process_start() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
    # The command name in parentheses may hold spaces: count fields after it.
    stat=${stat##*) }
    echo "$stat" | awk '{print $20}'
}

# owner_mark DIR: writes this run as the owner of its folder.
owner_mark() { echo "$$ $(process_start $$)" >"$1/owner"; }

# owner_alive TAG: true while the run of that tag is still running.
owner_alive() {
    local tag=$1 pid start owner
    pid=${tag#kn}
    for owner in "$LEFTOVER_ROOT/netroom-$tag".*/owner; do
        [ -f "$owner" ] || continue
        read -r pid start <"$owner" || true
        [ -n "$start" ] && [ "$(process_start "$pid")" = "$start" ]
        return
    done
    # A folder without its owner file yet (the run is starting), or none at
    # all: the process of that id must be a netroom run.
    tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q netroom
}

# The tags of every run that has namespaces or folders, one a line.
leftover_tags() {
    local dir
    {
        ip netns list | awk '{print $1}' | sed -n 's/^\(kn[0-9][0-9]*\)-.*/\1/p'
        for dir in "$LEFTOVER_ROOT"/netroom-kn*; do
            [ -d "$dir" ] || continue
            dir=${dir##*/netroom-}
            echo "${dir%%.*}"
        done
    } | sort -u
}

# Removes every run's leftovers whose owner is gone and says what went;
# leaves running rooms alone.
leftovers_clean() {
    local tag
    for tag in $(leftover_tags); do
        [ "$tag" = "$NET_TAG" ] && continue
        owner_alive "$tag" && continue
        net_down_tag "$tag"
        rm -rf "$LEFTOVER_ROOT/netroom-$tag".*
        echo "netroom: removed the leftovers of run $tag, whose owner is gone"
    done
}
