#!/usr/bin/env bash
# POP3 over TLS against private Dovecots with certificates made here by
# openssl: STLS and TLS on connect with the good certificate (USER/PASS and
# AUTH PLAIN; a message saved and compared byte for byte), and the refusals
# of a certificate for another host, an expired one and one from an unknown
# CA, each with its error text and without a login; XOAUTH2 with a token a
# local introspection endpoint checks, and the server's refusal of another. Runs every target that
# is built:
#   pop3-integration.sh [native] [windows] [windows64]      (default: all three)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tests/support/integration.sh"
integration_start pop3-tls "$@"

names=(good wrong-host expired unknown-ca strict)
checker=
cleanup() {
  if [ -n "$checker" ]; then kill "$checker" 2>/dev/null; wait "$checker" 2>/dev/null; fi
  for name in "${names[@]}" plain; do "$root/tests/dovecot/dovecot-server.sh" stop "$work/$name"; done
}
at_exit cleanup
bash "$here/make-certs.sh" "$work/certs" || exit 1
mkdir -p "$work/mail"
python3 "$root/tests/dovecot/mailbox.py" fill "$work/mail" "$work/expected" || exit 1
(umask 077; echo "ya29.vexor-pop3-token" >"$work/token")
python3 "$here/token-check.py" "$work/token" "$work/token-port" &
checker=$!
for _ in $(seq 1 50); do [ -s "$work/token-port" ] && break; sleep 0.1; done
for name in "${names[@]}"; do
  oauth=
  [ "$name" = good ] && oauth="http://127.0.0.1:$(cat "$work/token-port")/introspect"
  # strict: the good certificate, logins inside TLS only.
  cert=$name clear=yes
  [ "$name" = strict ] && cert=good clear=no
  VEXOR_DOVECOT_CERT="$work/certs/$cert" VEXOR_DOVECOT_OAUTH=$oauth VEXOR_DOVECOT_CLEAR_LOGIN=$clear \
    "$root/tests/dovecot/dovecot-server.sh" start "$work/$name" "$work/mail" || exit 1
done
(umask 077; echo "ya29.someone-else" >"$work/wrong-token")
# One without TLS, for a refused STLS.
"$root/tests/dovecot/dovecot-server.sh" start "$work/plain" "$work/mail" || exit 1
user=$(cat "$work/good/user")
cp "$work/good/password" "$work/password"

# pop3 CERT MODE [--password-file F] [options] COMMAND...: output in $work/out, errors (without
# the progress lines) in $work/error, status in $rc. MODE tls, starttls or "" (none); the host
# is localhost, or HOST.
pop3() {
  local cert=$1 mode=$2 port secret=$work/password
  shift 2
  if [ "$1" = --password-file ]; then secret=$2; shift 2; fi
  port=$(cat "$work/$cert/port")
  [ "$mode" = tls ] && port=$(cat "$work/$cert/tls-port")
  VEXOR_CA_FILE=$(native_path "$work/certs/ca.pem") LC_ALL=C.UTF-8 run_vexor pop3 "${HOST:-localhost}:$port:20" ${mode:+"--$mode"} \
    --user "$user" --password-file "$(native_path "$secret")" "$@" </dev/null 2>"$work/err" | tr -d '\r' >"$work/out"
  rc=${PIPESTATUS[0]}
  tr -d '\r' <"$work/err" | grep -v "^message " >"$work/error"
}
logins() { cat "$work"/*/log/dovecot.log 2>/dev/null | grep -c "Login: user=<$user>"; }

total=0
for n in 1 2 3 4 5; do total=$((total + $(cat "$work/expected/$n.size"))); done
for target in "${targets[@]}"; do
  target_built || continue
  echo "== POP3 over TLS, $target"
  for mode in starttls tls; do
    pop3 good "$mode" STAT
    [ "$rc" -eq 0 ] && [ "$(cat "$work/out")" = "5 $total" ]
    record $? "$target: STAT with $mode gave status $rc and '$(cat "$work/out")'"
    rm -rf "$work/saved" && mkdir -p "$work/saved" && chmod 777 "$work/saved"
    pop3 good "$mode" --auth plain SAVE 2 --folder "$(native_path "$work/saved")"
    [ "$rc" -eq 0 ] && cmp -s "$(unix_path "$(head -1 "$work/out")")" "$work/expected/2.stored"
    record $? "$target: SAVE 2 with $mode and AUTH PLAIN gave status $rc and '$(cat "$work/out")'"
    for bad in "wrong-host:TLS certificate does not match the host" "expired:TLS certificate expired" \
               "unknown-ca:TLS certificate not trusted"; do
      cert=${bad%%:*} text=${bad#*:}
      before=$(logins)
      pop3 "$cert" "$mode" STAT
      [ "$rc" -eq 4 ] && case $(cat "$work/error") in "vexor: $text"*) true ;; *) false ;; esac && [ "$(logins)" -eq "$before" ]
      record $? "$target: $mode with the $cert certificate gave status $rc and '$(cat "$work/error")'"
    done
  done
  pop3 good tls --password-file "$work/token" --auth xoauth2 STAT
  [ "$rc" -eq 0 ] && [ "$(cat "$work/out")" = "5 $total" ]
  record $? "$target: XOAUTH2 gave status $rc and '$(cat "$work/out")' '$(cat "$work/error")'"
  pop3 good starttls --password-file "$work/wrong-token" --auth xoauth2 STAT
  [ "$rc" -eq 5 ] && grep -q '^vexor: AUTH XOAUTH2 error {"status":"401"' "$work/error"
  record $? "$target: a refused token gave status $rc and '$(cat "$work/error")'"
  # A server that takes logins inside TLS only (on 127.0.0.2): AUTH PLAIN
  # in the clear goes nowhere, with the hint; USER/PASS is sent and refused
  # as before.
  before=$(logins)
  pop3 strict starttls --auth plain STAT
  [ "$rc" -eq 0 ] && [ "$(cat "$work/out")" = "5 $total" ]
  record $? "$target: AUTH PLAIN after STLS on the strict server gave status $rc and '$(cat "$work/error")'"
  HOST=127.0.0.2 pop3 strict "" --auth plain STAT
  [ "$rc" -eq 5 ] && grep -q "^vexor: AUTH PLAIN error the server offers this login only after STARTTLS: use --starttls" \
    "$work/error"
  record $? "$target: AUTH PLAIN in the clear gave status $rc and '$(cat "$work/error")'"
  HOST=127.0.0.2 pop3 strict "" STAT
  [ "$rc" -eq 5 ] && grep -q "^vexor: POP3 error -ERR" "$work/error"
  record $? "$target: USER/PASS in the clear gave status $rc and '$(cat "$work/error")'"
  [ "$(logins)" -eq $((before + 1)) ]
  record $? "$target: only the login inside TLS went through"
  before=$(logins)
  pop3 plain starttls STAT
  [ "$rc" -eq 4 ] && grep -q "^vexor: STLS refused -ERR" "$work/error" && [ "$(logins)" -eq "$before" ]
  record $? "$target: a server without TLS gave status $rc and '$(cat "$work/error")'"
done
echo "pop3 tls integration: $passed passed, $failed failed"
exit $status
