# Shell helpers of the test servers' start scripts (sourced).

# A loopback port free at this moment.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# Whether this machine has an IPv6 loopback to listen on.
has_ipv6_loopback() {
  python3 -c 'import socket; s=socket.socket(socket.AF_INET6); s.bind(("::1",0)); s.close()' 2>/dev/null
}

# wait_for_greeting PORT PREFIX PIDFILE: true once a connection to PORT is
# greeted with PREFIX; false when the daemon of PIDFILE died or 10 s passed.
wait_for_greeting() {
  local port=$1 prefix=$2 pidfile=$3
  for _ in $(seq 1 100); do
    if python3 - "$port" "$prefix" <<'PY' 2>/dev/null; then return 0; fi
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=1)
assert s.recv(512).startswith(sys.argv[2].encode())
s.sendall(b"QUIT\r\n")
PY
    if ! kill -0 "$(cat "$pidfile")" 2>/dev/null; then return 1; fi
    sleep 0.1
  done
  return 1
}

# stop_daemon PIDFILE: stops the daemon started with that pid file, if any.
stop_daemon() {
  local pidfile=$1 pid
  [ -f "$pidfile" ] || return 0
  pid=$(cat "$pidfile")
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$pidfile"
}
