# SPDX-License-Identifier: GPL-3.0-or-later
# Starting one of the programs in the background and knowing it is ready, for every script: as
# the C++ tools do (common/programs.*), it waits until that very process listens on its port, so
# that another program that holds the port is never taken for it. ss is iproute2's.

# Whether something accepts connections on 127.0.0.1 at port $1 now.
velmar_listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Whether process $1 itself listens on port $2.
velmar_listens() { ss -Hltnp "sport = :$2" 2>/dev/null | grep -q "pid=$1,"; }

# velmar_start PORT COMMAND...: runs COMMAND in the background, sets velmar_pid, and returns once
# it listens on PORT. Fails when the port is taken already, when the program ends first, or when
# it does not listen within 30 s, and then stops it.
velmar_start() {
    local port=$1
    shift
    # Else its users would reach whatever already holds the port.
    if velmar_listening "$port"; then
        echo "port $port is already in use: stop the program that holds it first" >&2
        return 1
    fi
    "$@" &
    velmar_pid=$!
    for _ in $(seq 300); do
        velmar_listens "$velmar_pid" "$port" && return 0
        kill -0 "$velmar_pid" 2>/dev/null || { echo "$1 ended before it listened on port $port" >&2; return 1; }
        sleep 0.1
    done
    echo "$1 does not listen on port $port" >&2
    kill "$velmar_pid" 2>/dev/null || true
    return 1
}
