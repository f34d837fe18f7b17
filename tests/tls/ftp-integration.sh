#!/usr/bin/env bash
# FTP over TLS against pyftpdlib servers that require it on the control and
# data connections, with certificates made here by openssl: AUTH TLS and TLS
# on connect, a protected upload and download (PBSZ 0, PROT P) with the good
# certificate, and the refusals of the others with their error texts and no
# login. Runs every target that is built:
#   ftp-integration.sh [native] [windows] [windows64]      (default: all three)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tests/support/integration.sh"
integration_start ftp-tls "$@"

server=
reuse_server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; fi
  if [ -n "$reuse_server" ]; then kill "$reuse_server" 2>/dev/null; wait "$reuse_server" 2>/dev/null; fi
}
at_exit cleanup
bash "$here/make-certs.sh" "$work/certs" || exit 1
(umask 077; echo "Secret-42" >"$work/password")
# Debian's own Python has pyOpenSSL for pyftpdlib's TLS.
/usr/bin/python3 "$here/ftp-server.py" "$work/certs" "$work" >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 1 100); do [ -f "$work/ready" ] && break; sleep 0.1; done
[ -f "$work/ready" ] || { echo "the FTP server did not start"; cat "$work/server.log"; exit 1; }
head -c 1500000 /dev/urandom >"$work/upload.bin"

probe() {
  VEXOR_CA_FILE=$(native_path "$work/certs/ca.pem") run_program vexor_ftp_probe "$@" | tr -d '\r'
  return "${PIPESTATUS[0]}"
}

for target in "${targets[@]}"; do
  target_built vexor_ftp_probe || continue
  echo "== FTP over TLS, $target"
  for mode in starttls tls; do
    name="up-$target-$mode.bin"
    out=$(probe "localhost:$mode" "$(cat "$work/port-good-$mode")" vexor "$(native_path "$work/password")" \
      put "$(native_path "$work/upload.bin")" "$name" get "$name" "$(native_path "$work/down-$target-$mode.bin")")
    [ "$out" = ok ] && cmp -s "$work/upload.bin" "$work/home/$name" && cmp -s "$work/upload.bin" "$work/down-$target-$mode.bin"
    record $? "$target: $mode upload and download: '$out'"
    for bad in "wrong-host:TLS certificate does not match the host" "expired:TLS certificate expired" \
               "unknown-ca:TLS certificate not trusted"; do
      cert=${bad%%:*} text=${bad#*:}
      logins=$(grep -c "logged in" "$work/server.log")
      out=$(probe "localhost:$mode" "$(cat "$work/port-$cert-$mode")" vexor "$(native_path "$work/password")")
      want="login: $text"
      [ "$mode" = tls ] && want="connect 10053: $text"
      [ "$out" = "$want" ] && [ "$(grep -c "logged in" "$work/server.log")" -eq "$logins" ]
      record $? "$target: $mode with the $cert certificate gave '$out'"
    done
  done
  # The vexor command: up with AUTH TLS, back down with TLS on connect.
  cp "$work/upload.bin" "$work/cli-$target.bin"
  VEXOR_CA_FILE=$(native_path "$work/certs/ca.pem") run_vexor ftp "localhost:$(cat "$work/port-good-starttls")" --starttls \
    --user vexor --password-file "$(native_path "$work/password")" put "$(native_path "$work/cli-$target.bin")" >/dev/null 2>&1
  record $? "$target: vexor ftp --starttls put failed"
  rm -f "$work/cli-$target.bin"
  VEXOR_CA_FILE=$(native_path "$work/certs/ca.pem") run_vexor ftp "localhost:$(cat "$work/port-good-tls")" --tls \
    --user vexor --password-file "$(native_path "$work/password")" get "cli-$target.bin" "$(native_path "$work/cli-$target.bin")" >/dev/null 2>&1
  cmp -s "$work/upload.bin" "$work/cli-$target.bin"
  record $? "$target: vexor ftp --tls get did not bring the file back"
  # The same over IPv6: EPSV, the certificate's IP:::1 entry.
  if [ -f "$work/ipv6" ]; then
    rm -f "$work/cli-$target.bin"
    VEXOR_CA_FILE=$(native_path "$work/certs/ca.pem") run_vexor ftp "[::1]:$(cat "$work/port-good-tls")" --tls \
      --user vexor --password-file "$(native_path "$work/password")" get "cli-$target.bin" "$(native_path "$work/cli-$target.bin")" >/dev/null 2>&1
    cmp -s "$work/upload.bin" "$work/cli-$target.bin"
    record $? "$target: vexor ftp --tls get over IPv6 did not bring the file back"
    VEXOR_CA_FILE=$(native_path "$work/certs/ca.pem") run_vexor ftp "[::1]:$(cat "$work/port-good-starttls")" --starttls \
      --user vexor --password-file "$(native_path "$work/password")" put "$(native_path "$work/cli-$target.bin")" >/dev/null 2>&1
    record $? "$target: vexor ftp --starttls put over IPv6 failed"
  fi
done
# vsftpd refuses a data connection that does not resume the control
# connection's TLS session. Native only: Wine's Schannel resumes no sessions
# (Windows' own does, for the same credentials and host, as the library asks).
if [ -x /usr/sbin/vsftpd ] && [ -x "$root/build/native/bin/vexor_ftp_probe" ]; then
  target=native
  mkdir -p "$work/vsftpd/root" "$work/vsftpd/empty"
  chmod 755 "$work/vsftpd/root" "$work/vsftpd/empty"
  cp "$work/upload.bin" "$work/vsftpd/root/file.bin"
  chmod 644 "$work/vsftpd/root/file.bin"
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  cat >"$work/vsftpd/vsftpd.conf" <<CONF
listen=YES
listen_address=127.0.0.1
listen_port=$port
background=NO
anonymous_enable=YES
no_anon_password=YES
anon_root=$work/vsftpd/root
local_enable=NO
write_enable=NO
ssl_enable=YES
allow_anon_ssl=YES
force_anon_logins_ssl=YES
force_anon_data_ssl=YES
require_ssl_reuse=YES
rsa_cert_file=$work/certs/good.pem
rsa_private_key_file=$work/certs/good.key
secure_chroot_dir=$work/vsftpd/empty
seccomp_sandbox=NO
vsftpd_log_file=$work/vsftpd/vsftpd.log
CONF
  /usr/sbin/vsftpd "$work/vsftpd/vsftpd.conf" >"$work/vsftpd/out.log" 2>&1 &
  reuse_server=$!
  for _ in $(seq 1 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
  echo "== FTP over TLS with session reuse required (vsftpd), native"
  out=$(probe "localhost:starttls" "$port" anonymous "$work/password" get file.bin "$work/reused.bin")
  [ "$out" = ok ] && cmp -s "$work/upload.bin" "$work/reused.bin"
  record $? "native: a download from vsftpd, which requires session reuse: '$out'"
fi
echo "ftp tls integration: $passed passed, $failed failed"
exit $status
