#!/usr/bin/env bash
# Two private FTP servers on loopback high ports for the integration tests,
# each with its files under one folder:
#   ftp-servers.sh start vsftpd|pyftpdlib DIR   writes DIR/port, DIR/user,
#                                               DIR/password; files in DIR/home
#   ftp-servers.sh stop DIR                     stops the server started in DIR
# pyftpdlib logs in a user of its authorizer with a password; vsftpd, which
# takes other users only through the system's PAM, logs in "anonymous" (any
# password) and refuses every other name; its files are in DIR/home/files,
# since it serves no writable root. Both offer active and passive mode, and
# convert line ends in type A.
set -euo pipefail

command=${1:?start or stop}
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3  # Debian's, which has pyftpdlib

. "$here/../servers/daemon.sh"

start() {
  local kind=$1 dir=$2 user=vexor password=Ftp-Secret-7 port
  mkdir -p "$dir/home"
  dir=$(cd "$dir" && pwd)
  chmod 755 "$dir"
  echo "$user" >"$dir/user"
  (umask 077; echo "$password" >"$dir/password")
  case $kind in
    vsftpd)
      user=anonymous
      echo "$user" >"$dir/user"
      mkdir -p "$dir/home/files" "$dir/empty"
      chmod 555 "$dir/home"
      # Anonymous sessions run as the system user ftp; uploads belong to it.
      if [ "$(id -u)" -eq 0 ] && id ftp >/dev/null 2>&1; then chown ftp "$dir/home/files"; fi
      chmod 777 "$dir/home/files"
      port=$(free_port)
      local low
      low=$(free_port)
      echo "$port" >"$dir/port"
      cat >"$dir/vsftpd.conf" <<CONF
listen=YES
listen_address=127.0.0.1
listen_port=$port
background=NO
anonymous_enable=YES
no_anon_password=NO
anon_root=$dir/home
local_enable=NO
write_enable=YES
anon_upload_enable=YES
anon_other_write_enable=YES
anon_umask=022
ascii_upload_enable=YES
ascii_download_enable=YES
pasv_min_port=$low
pasv_max_port=$((low + 50))
connect_from_port_20=NO
secure_chroot_dir=$dir/empty
seccomp_sandbox=NO
vsftpd_log_file=$dir/vsftpd.log
CONF
      /usr/sbin/vsftpd "$dir/vsftpd.conf" >"$dir/server.out" 2>&1 &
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
  if ! wait_for_greeting "$port" 220 "$dir/server.pid"; then
    echo "the FTP server in $dir did not start:" >&2
    cat "$dir/server.out" >&2 || true
    stop "$dir"
    return 1
  fi
}

stop() { stop_daemon "$1/server.pid"; }

case $command in
  start) start "${2:?vsftpd or pyftpdlib}" "${3:?folder}" ;;
  stop) stop "${2:?folder}" ;;
  *) echo "usage: $0 start vsftpd|pyftpdlib DIR | stop DIR" >&2; exit 2 ;;
esac
