#!/usr/bin/env bash
# OAuth token requests over HTTPS (libcurl on Linux, WinHTTP on Windows)
# against a loopback token endpoint with certificates made here: the good
# certificate gives a token with HTTP Basic and with the secret in the form;
# a certificate for another host, an expired one and one from an unknown CA
# are refused, and none of their servers ever sees the client's secret.
# Runs every target that is built:
#   oauth-https-integration.sh [native] [windows] [windows64]   (default: all three)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tests/support/integration.sh"
integration_start oauth-https "$@"

names=(good wrong-host expired unknown-ca)
servers=()
cleanup() {
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
}
at_exit cleanup
bash "$here/make-certs.sh" "$work/certs" || exit 1
for name in "${names[@]}"; do
  python3 "$here/https-token-server.py" "$work/certs/$name.pem" "$work/certs/$name.key" "$work/$name.port" \
    "$work/$name.log" &
  servers+=($!)
done
for name in "${names[@]}"; do
  for _ in $(seq 1 50); do [ -s "$work/$name.port" ] && break; sleep 0.1; done
done
secret=probe-secret-$$

# probe CERT HOST AUTH: the probe's output in $out, its status in $rc.
probe() {
  local port
  port=$(cat "$work/$1.port")
  mkdir -p "$work/store-$target"
  out=$(run_program vexor_oauth_probe acct "token-url https://$2:$port/token" "client-id app" \
    "client-secret $secret" "client-auth $3" "cacert $(native_path "$work/certs/ca.pem")" \
    "store $(native_path "$work/store-$target/$1-$3")" 2>&1 | tr -d '\r')
  rc=$?
}

for target in "${targets[@]}"; do
  target_built vexor_oauth_probe || continue
  echo "== OAuth over HTTPS, $target"
  for auth in basic post; do
    for host in 127.0.0.1 localhost; do
      probe good "$host" "$auth"
      [ "$rc" -eq 0 ] && [[ $out == https-token-* ]]
      record $? "$target: good certificate, $host, $auth: '$out'"
    done
  done
  grep -q "auth=Basic " "$work/good.log" && grep -q "client_secret=$secret" "$work/good.log"
  record $? "$target: the good server got the secret both ways"
  for name in wrong-host expired unknown-ca; do
    for auth in basic post; do
      probe "$name" localhost "$auth"
      [ "$rc" -ne 0 ] && [[ $out == "error: OAuth HTTP error: "* ]]
      record $? "$target: $name, $auth: '$out'"
    done
  done
  # Whatever reached the refused servers holds no secret.
  basic=$(printf 'app:%s' "$secret" | base64)
  ! cat "$work"/wrong-host.log "$work"/expired.log "$work"/unknown-ca.log 2>/dev/null | grep -q -e "$secret" -e "$basic"
  record $? "$target: a refused server saw the secret"
  rm -f "$work"/wrong-host.log "$work"/expired.log "$work"/unknown-ca.log "$work/good.log"
done
echo "oauth https: $passed passed, $failed failed"
exit $status
