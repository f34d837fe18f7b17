#!/usr/bin/env bash
# Two private FTP servers on loopback high ports for the integration tests,
# each with its files under one folder:
#   ftp-servers.sh start pure|pyftpdlib DIR   writes DIR/port, DIR/user,
#                                             DIR/password; files in DIR/home
#   ftp-servers.sh stop DIR                   stops the server started in DIR
# pure-ftpd logs in a virtual user from a password file of its own;
# pyftpdlib a user of its authorizer. Both offer active and passive mode.
set -euo pipefail

command=${1:?start or stop}
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3  # Debian's, which has pyftpdlib

free_port() {
  "$python" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

wait_ready() {  # DIR PORT
  for _ in $(seq 1 100); do
    if "$python" - "$2" <<'PY' 2>/dev/null; then return 0; fi
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=1)
assert s.recv(512).startswith(b"220")
s.sendall(b"QUIT\r\n")
PY
    if ! kill -0 "$(cat "$1/server.pid")" 2>/dev/null; then break; fi
    sleep 0.1
  done
  echo "the FTP server in $1 did not start:" >&2
  cat "$1/server.out" >&2 || true
  return 1
}

start() {
  local kind=$1 dir=$2 user=vexor password=Ftp-Secret-7 port
  mkdir -p "$dir/home"
  dir=$(cd "$dir" && pwd)
  chmod 755 "$dir"
  echo "$user" >"$dir/user"
  echo "$password" >"$dir/password"
  case $kind in
    pure)
      # Virtual users act as a system user; files belong to it.
      local uid gid
      if [ "$(id -u)" -eq 0 ]; then uid=$(id -u nobody); gid=$(id -g nobody); else uid=$(id -u); gid=$(id -g); fi
      chown "$uid:$gid" "$dir/home"
      # pure-pw's own hash costs seconds a login; a SHA-512 crypt hash,
      # which the password file takes too, is checked at once.
      echo "$user:$(openssl passwd -6 "$password"):$uid:$gid::$dir/home/./::::::::::::" >"$dir/passwd"
      pure-pw mkdb "$dir/pureftpd.pdb" -f "$dir/passwd"
      port=$(free_port)
      local low=$(free_port)
      echo "$port" >"$dir/port"
      # -E no anonymous logins, -A every user in a chroot of its home, -H no
      # reverse lookups, -u 1 any uid but root, passive ports from low up.
      pure-ftpd -l "puredb:$dir/pureftpd.pdb" -S "127.0.0.1,$port" -E -A -H -u 1 \
        -p "$low:$((low + 50))" -g "$dir/pure-ftpd.pid" >"$dir/server.out" 2>&1 &
      echo $! >"$dir/server.pid"
      ;;
    pyftpdlib)
      "$python" "$here/pyftpd.py" "$dir" "$user" "$password" >"$dir/server.out" 2>&1 &
      echo $! >"$dir/server.pid"
      for _ in $(seq 1 100); do [ -f "$dir/port" ] && break; sleep 0.05; done
      port=$(cat "$dir/port" 2>/dev/null || echo 0)
      ;;
    *) echo "unknown server $kind" >&2; return 2 ;;
  esac
  wait_ready "$dir" "$port" || { stop "$dir"; return 1; }
}

stop() {
  local dir=$1 pid
  [ -f "$dir/server.pid" ] || return 0
  pid=$(cat "$dir/server.pid")
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$dir/server.pid"
}

case $command in
  start) start "${2:?pure or pyftpdlib}" "${3:?folder}" ;;
  stop) stop "${2:?folder}" ;;
  *) echo "usage: $0 start pure|pyftpdlib DIR | stop DIR" >&2; exit 2 ;;
esac
