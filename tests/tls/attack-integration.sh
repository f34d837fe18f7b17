#!/usr/bin/env bash
# The TLS checks as an attacker on the network would try them: small SMTP
# servers with TLS from the first byte (tls-smtp-server.py) show
# certificates made here (make-certs.sh, make-attack-certs.sh) or speak an
# old protocol version, and each target's vexor send must refuse them with
# its error text, before any command goes over the connection, while the
# good certificate beside them is still taken. Also the CA file's error.
#   attack-integration.sh [native] [windows] [windows64]      (default: all three)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tests/support/integration.sh"
integration_start tls-attacks "$@"

cleanup() {
  stop_daemon "$work/server.pid"
}
at_exit cleanup
bash "$here/make-certs.sh" "$work/certs" && bash "$here/make-attack-certs.sh" "$work/certs" || exit 1
c=$work/certs
mkdir -p "$work/servers"
servers=(good forged-root forged-leaf through-leaf through-plain ip-entry ip-as-dns ip-as-cn wildcard-tld)
specs=()
for name in "${servers[@]}"; do specs+=("$name=$c/$name.pem,$c/$name.key"); done
specs+=("tls1=$c/good.pem,$c/good.key,TLSv1" "tls1_1=$c/good.pem,$c/good.key,TLSv1_1")
ipv6=
has_ipv6_loopback && ipv6=yes
[ -n "$ipv6" ] && specs+=("v6-good=$c/good.pem,$c/good.key")
python3 "$here/tls-smtp-server.py" "$work/servers" "${specs[@]}" &
echo $! >"$work/server.pid"
for _ in $(seq 1 100); do [ -f "$work/servers/ready" ] && break; sleep 0.1; done
[ -f "$work/servers/ready" ] || { echo "the TLS servers did not start"; exit 1; }


# send SERVER HOST: vexor send over TLS to that server by that host name;
# prints what vexor said.
send() {
  VEXOR_CA_FILE=$(native_path "$c/ca.pem") LC_ALL=C.UTF-8 run_vexor send \
    --server "$2:$(cat "$work/servers/port-$1"):10" --tls --from sender@vexor.test --to first@example.org \
    --subject "tls check" --body "本文" 2>&1 | tr -d '\r'
  return "${PIPESTATUS[0]}"
}

untrusted="vexor: TLS certificate not trusted"
mismatch="vexor: TLS certificate does not match the host"
old="vexor: TLS handshake failed: protocol version"
# server host expected-output ("" for a message sent)
cases=(
  "good localhost "
  "good 127.0.0.1 "
  "forged-root localhost $untrusted"
  "forged-leaf localhost $untrusted"
  "through-leaf localhost $untrusted"
  "through-plain localhost $untrusted"
  "tls1 localhost $old"
  "tls1_1 localhost $old"
  "ip-entry 127.0.0.1 "
  "ip-as-dns 127.0.0.1 $mismatch"
  "ip-as-cn 127.0.0.1 $mismatch"
  "wildcard-tld localhost $mismatch"
)

for target in "${targets[@]}"; do
  target_built || continue
  echo "== TLS checks against attacking servers, $target"
  for row in "${cases[@]}"; do
    read -r server host expected <<<"$row"
    rm -f "$work/servers/lines-$server"
    out=$(send "$server" "$host")
    rc=$?
    if [ -z "$expected" ]; then
      [ $rc -eq 0 ] && grep -q "^MAIL FROM" "$work/servers/lines-$server"
      record $? "$target: $server as $host was refused (status $rc): $out"
    else
      # The library's text first; the command may add its hint behind it.
      [ $rc -eq 4 ] && case $out in "$expected"*) true ;; *) false ;; esac
      record $? "$target: $server as $host gave status $rc and '$out', not '$expected'"
      # Refused in the handshake or right after it: no command went over it.
      [ ! -s "$work/servers/lines-$server" ]
      record $? "$target: commands went to $server as $host: $(cat "$work/servers/lines-$server" 2>/dev/null)"
    fi
  done
  # A server name indication carries names only: a scoped IPv6 address
  # ("%1": the loopback's interface index) is checked against the
  # certificate's IP entries and sent as no name.
  rm -f "$work/servers/sni-good"
  send good localhost >/dev/null
  [ "$(tail -1 "$work/servers/sni-good" 2>/dev/null)" = localhost ]
  record $? "$target: the name sent for localhost was '$(cat "$work/servers/sni-good" 2>/dev/null)'"
  if [ -n "$ipv6" ]; then
    rm -f "$work/servers/sni-v6-good"
    out=$(send v6-good "[::1%1]")
    rc=$?
    [ $rc -eq 0 ] && [ "$(cat "$work/servers/sni-v6-good" 2>/dev/null)" = - ]
    record $? "$target: [::1%1] gave status $rc and '$out', names sent '$(cat "$work/servers/sni-v6-good" 2>/dev/null)'"
  else
    echo "== no IPv6 loopback here: the scoped address is not tried"
  fi
  # A CA file that cannot be read: its path and why.
  missing=$(native_path "$work/no-such-ca.pem")
  out=$(VEXOR_CA_FILE=$missing LC_ALL=C.UTF-8 run_vexor send --server "localhost:$(cat "$work/servers/port-good"):10" \
    --tls --from sender@vexor.test --to first@example.org --subject x --body x 2>&1 | tr -d '\r')
  # The send path's error texts are short: the reason comes before the path.
  full="vexor: TLS handshake failed: cannot read VEXOR_CA_FILE: No such file or directory: $missing"
  [ "${full:0:${#out}}" = "$out" ] && [ ${#out} -ge 83 ]
  record $? "$target: a missing CA file gave '$out'"
  echo "not a certificate" >"$work/empty-ca.pem"
  empty=$(native_path "$work/empty-ca.pem")
  out=$(VEXOR_CA_FILE=$empty LC_ALL=C.UTF-8 run_vexor send --server "localhost:$(cat "$work/servers/port-good"):10" \
    --tls --from sender@vexor.test --to first@example.org --subject x --body x 2>&1 | tr -d '\r')
  full="vexor: TLS handshake failed: cannot read VEXOR_CA_FILE: no certificate in it: $empty"
  [ "${full:0:${#out}}" = "$out" ] && [ ${#out} -ge 78 ]
  record $? "$target: a CA file without certificates gave '$out'"
done
echo "tls attack integration: $passed passed, $failed failed"
exit $status
