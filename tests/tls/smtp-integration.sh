#!/usr/bin/env bash
# SMTP over TLS against a private Exim with certificates made here by
# openssl: STARTTLS and TLS on connect with the good certificate (AUTH
# PLAIN, CRAM-MD5 and XOAUTH2), and the refusals of a certificate for
# another host, an expired one and one from an unknown CA, each with its
# error text and without a login. Runs every target that is built:
#   smtp-integration.sh [native] [windows] [windows64]      (default: all three)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tests/support/integration.sh"
integration_start smtp-tls "$@"

cleanup() {
  "$root/tests/exim/exim-server.sh" stop "$work/exim"
}
at_exit cleanup
bash "$here/make-certs.sh" "$work/certs" || exit 1
"$root/tests/exim/exim-server.sh" start "$work/exim" "$work/certs" || exit 1
user=$(cat "$work/exim/user")



# send MODE CERT AUTH SECRET-FILE SUBJECT: vexor send over the Exim port of
# that certificate and mode; prints what vexor said.
# The host is localhost, or HOST.
send() {
  local mode=$1 cert=$2 auth=$3 secret=$4 subject=$5
  VEXOR_CA_FILE=$(native_path "$work/certs/ca.pem") LC_ALL=C.UTF-8 run_vexor send \
    --server "${HOST:-localhost}:$(cat "$work/exim/port-$cert-$mode"):20" "--$mode" \
    --from sender@vexor.test --login "$user" --password-file "$(native_path "$secret")" --auth "$auth" \
    --to "first@example.org" --subject "$subject" --body "暗号化された本文" "${@:6}" 2>&1 | tr -d '\r'
  return "${PIPESTATUS[0]}"
}

delivered() {  # subject exim-authenticator
  python3 "$root/tests/exim/delivered.py" check "$work/exim" --subject "$1" --auth "$2" \
    --from sender@vexor.test --to first@example.org --rcpt first@example.org --tls
}

for target in "${targets[@]}"; do
  target_built || continue
  echo "== SMTP over TLS, $target"
  for mode in starttls tls; do
    for auth in plain:plain cram-md5:cram xoauth2:xoauth2; do
      secret=$work/exim/password
      [ "${auth%%:*}" = xoauth2 ] && secret=$work/exim/token
      subject="tls $target $mode ${auth%%:*} $(date +%s%N)"
      out=$(send "$mode" good "${auth%%:*}" "$secret" "$subject")
      record $? "$target: $mode with ${auth%%:*} failed: $out"
      delivered "$subject" "${auth##*:}"
      record $? "$target: the $mode ${auth%%:*} message did not arrive"
    done
    # --verbose names the protocol version and cipher of the handshake.
    out=$(send "$mode" good plain "$work/exim/password" "verbose $target $mode" --verbose)
    printf '%s\n' "$out" | grep -qE '^[0-9:.]{12} \* TLS TLSv1\.[23] [A-Z0-9_-]+'
    record $? "$target: $mode --verbose shows no TLS version and cipher: $(printf '%s\n' "$out" | grep -m4 ' \* ')"
    for bad in "wrong-host:TLS certificate does not match the host" "expired:TLS certificate expired" \
               "unknown-ca:TLS certificate not trusted"; do
      cert=${bad%%:*} text=${bad#*:}
      logins=$(grep -c " A=" "$work/exim/log/mainlog")
      out=$(send "$mode" "$cert" plain "$work/exim/password" "refused $target $mode $cert")
      rc=$?
      [ $rc -eq 4 ] && case $out in "vexor: $text"*) true ;; *) false ;; esac
      record $? "$target: $mode with the $cert certificate gave status $rc and '$out'"
      [ "$(grep -c " A=" "$work/exim/log/mainlog")" -eq "$logins" ] && ! grep -q "authenticator failed" "$work/exim/log/mainlog"
      record $? "$target: a login went to the server with the $cert certificate"
    done
  done
  # Over IPv6 the certificate's IP:::1 entry names the host; one without it
  # is refused before the login.
  if has_ipv6_loopback; then
    for mode in starttls tls; do
      subject="tls $target $mode ipv6 $(date +%s%N)"
      out=$(HOST="[::1]" send "$mode" good plain "$work/exim/password" "$subject")
      record $? "$target: $mode to [::1] failed: $out"
      delivered "$subject" plain
      record $? "$target: the $mode message to [::1] did not arrive"
      out=$(HOST="[::1]" send "$mode" wrong-host plain "$work/exim/password" "refused $target $mode ipv6")
      rc=$?
      [ $rc -eq 4 ] && case $out in "vexor: TLS certificate does not match the host"*) true ;; *) false ;; esac
      record $? "$target: $mode to [::1] with the wrong-host certificate gave status $rc and '$out'"
    done
  else
    echo "   (no ::1 here: the IPv6 checks are skipped)"
  fi
  # The background sender secures its connection the same way.
  subject="background tls $target $(date +%s%N)"
  VEXOR_SMTP_PASSWORD=$(cat "$work/exim/password") VEXOR_CA_FILE=$(native_path "$work/certs/ca.pem") LC_ALL=C.UTF-8 \
    run_vexor send --background "$(native_path "$work/background-$target.log")" \
    --server "localhost:$(cat "$work/exim/port-good-starttls"):20" --starttls --from sender@vexor.test \
    --login "$user" --auth plain --to first@example.org --subject "$subject" --body "後で送る本文"
  record $? "$target: vexor send --background --starttls failed"
  python3 "$root/tests/exim/delivered.py" check "$work/exim" --subject "$subject" --auth plain --wait 30 \
    --from sender@vexor.test --to first@example.org --rcpt first@example.org --tls
  record $? "$target: the background message did not arrive over TLS: $(cat "$work/background-$target.log" 2>/dev/null)"
  # Without the test CA the good certificate is not trusted either.
  out=$(LC_ALL=C.UTF-8 run_vexor send --server "localhost:$(cat "$work/exim/port-good-tls"):20" --tls \
    --from sender@vexor.test --to first@example.org --subject x 2>&1 | tr -d '\r')
  [ "$out" = "vexor: TLS certificate not trusted: name a CA file with --cacert" ]
  record $? "$target: the test CA was trusted without VEXOR_CA_FILE: '$out'"
  # A server that does not offer STARTTLS: refused before any login.
  out=$(VEXOR_CA_FILE=$(native_path "$work/certs/ca.pem") LC_ALL=C.UTF-8 run_vexor send \
    --server "localhost:$(cat "$work/exim/port"):20" --starttls --from sender@vexor.test --login "$user" \
    --password-file "$(native_path "$work/exim/password")" --to first@example.org --subject x 2>&1 | tr -d '\r')
  [ "$out" = "vexor: STARTTLS not offered" ]
  record $? "$target: a server without STARTTLS gave '$out'"
done
echo "smtp tls integration: $passed passed, $failed failed"
exit $status
