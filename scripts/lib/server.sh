# SPDX-License-Identifier: GPL-3.0-or-later
# Starts a Velmar_Server binary in the background with the given arguments, sets velmar_server_pid,
# and returns once it takes connections on port 4000. Fails when the port is taken already, when the
# server ends first, or when it does not listen within 10 s, and then stops it.
velmar_listening() { (exec 3<>/dev/tcp/127.0.0.1/4000) 2>/dev/null; }

velmar_start_server() {
    # Else the clients would reach whatever already holds the port.
    if velmar_listening; then
        echo "port 4000 is already in use: stop the program that holds it first" >&2
        return 1
    fi
    "$@" &
    velmar_server_pid=$!
    for _ in $(seq 100); do
        velmar_listening && return 0
        kill -0 "$velmar_server_pid" 2>/dev/null || { echo "the server ended before it listened" >&2; return 1; }
        sleep 0.1
    done
    echo "the server does not listen on port 4000" >&2
    kill "$velmar_server_pid" 2>/dev/null || true
    return 1
}
