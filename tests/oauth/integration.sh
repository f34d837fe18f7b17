#!/usr/bin/env bash
# OAuth 2.0 end to end against the rig (rig.sh: an OpenID provider,
# Dovecot checking tokens by introspection, Exim handing SMTP AUTH to it),
# from the vexor command's account file and from a host program that
# passes "@NAME": each client authentication and the device grant log in
# on SMTP, POP3 and IMAP; runs reuse one token; expired tokens are renewed
# with the rotated refresh token; a revoked token costs one renewal and one
# retry, or ends with "consent needed" where the grant went with it; a
# wrong secret and a denied consent end with their reason and status 5; no
# secret shows in a trace; the store's modes (Linux) and sealing (Windows,
# 32-bit and 64-bit).
#   integration.sh [native] [windows] [windows64]      (default: all three)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tests/support/integration.sh"
integration_start oauth "$@"

at_exit stop_rig
stop_rig() { bash "$here/rig.sh" stop "$work/rig"; }
# Access tokens of the "-short" clients expire while the step runs.
export VEXOR_OAUTH_SHORT_TTL=3
bash "$here/rig.sh" start "$work/rig" >"$work/rig.log" 2>&1 || { cat "$work/rig.log"; echo "!! the OAuth rig did not start"; exit 1; }
. "$work/rig/rig.env"
python3 "$here/rig-check.py" "$work/rig" >"$work/rig-check.log" || {
  cat "$work/rig-check.log"
  echo "!! the OAuth rig fails without Vexor"
  exit 1
}
requests=$OAUTH_DIR/requests.log
# count ROUTE STATUS CLIENT [GRANT]: requests of that kind so far.
count() { grep -c "^$1 $2 $3 ${4:-}" "$requests"; }
echo wrong-secret >"$work/wrong-secret"

# accounts: the account file of the target, one account for each client.
accounts() {
  local p
  p() { native_path "$1"; }
  # entry NAME AUTH [KEY VALUE]...
  entry() {
    printf 'account %s\n  user vexor\n  cacert %s\n  oauth-store %s\n  auth %s\n' "$1" "$(p "$OAUTH_CA")" "$(p "$store")" "$2"
    shift 2
    while [ $# -gt 0 ]; do printf '  %s %s\n' "$1" "$2"; shift 2; done
  }
  entry cc-basic xoauth2 oauth-token-url "$OAUTH_ISSUER/token" oauth-client-id vexor-basic \
    oauth-client-secret-file "$(p "$OAUTH_DIR/secret-basic")" oauth-client-auth basic oauth-scope mail
  entry cc-post oauthbearer oauth-issuer "$OAUTH_ISSUER" oauth-client-id vexor-post \
    oauth-client-secret-file "$(p "$OAUTH_DIR/secret-post")" oauth-client-auth post oauth-scope mail
  entry cc-jwt xoauth2 oauth-issuer "$OAUTH_ISSUER" oauth-client-id vexor-jwt oauth-key-file "$(p "$OAUTH_DIR/jwt.key")" \
    oauth-key-id vexor-rig-key oauth-client-auth private-key-jwt oauth-scope mail
  entry wrong xoauth2 oauth-issuer "$OAUTH_ISSUER" oauth-client-id vexor-post \
    oauth-client-secret-file "$(p "$work/wrong-secret")" oauth-client-auth post
  local name
  for name in dev:vexor-device dev-short:vexor-device-short dev-deny:vexor-device; do
    entry "${name%%:*}" oauthbearer oauth-issuer "$OAUTH_ISSUER" oauth-client-id "${name#*:}" oauth-grant device \
      oauth-scope "openid offline_access mail"
  done
}

# vexor ARGS...: the target's vexor with --verbose, the account file of the
# target; output in $out, standard error in $err (kept for the secret
# check), status in $rc.
runs=0
vexor() {
  runs=$((runs + 1))
  out=$work/$target/out-$runs
  err=$work/$target/err-$runs
  XDG_CONFIG_HOME=$(native_path "$work/$target/config") LC_ALL=C.UTF-8 run_vexor --verbose "$@" </dev/null \
    2>"$err" | tr -d '\r' >"$out"
  rc=${PIPESTATUS[0]}
}
send() {  # ACCOUNT [options]
  local account=$1
  shift
  vexor send --account "$account" --server "127.0.0.1:$SMTP_PORT:20" --starttls --from "a@vexor.test" \
    --to "b@vexor.test" --subject "OAuth $target $account" --body "sent with a token" "$@"
}
pop3() { local account=$1; shift; vexor pop3 --account "$account" "127.0.0.1:$POP3S_PORT:20" --tls "$@" STAT; }
imap() { local account=$1; shift; vexor imap --account "$account" "127.0.0.1:$IMAPS_PORT:20" --tls "$@" STAT; }
says() { tr -d '\r' <"$err" | grep -q -- "$1"; }
last_error() { tr -d '\r' <"$err" | grep '^vexor:' | tail -1; }

# login ACCOUNT approve|deny: vexor oauth login, its code answered through
# the provider's pages by approve.py.
login() {
  local account=$1 action=$2 uri code pid
  runs=$((runs + 1))
  out=$work/$target/out-$runs
  err=$work/$target/err-$runs
  XDG_CONFIG_HOME=$(native_path "$work/$target/config") LC_ALL=C.UTF-8 run_vexor --verbose oauth login "$account" \
    </dev/null >"$out" 2>"$err" &
  pid=$!
  for _ in $(seq 1 100); do grep -q "enter the code" "$out" 2>/dev/null && break; sleep 0.1; done
  uri=$(tr -d '\r' <"$out" | sed -n 's/^or open //p')
  code=$(tr -d '\r' <"$out" | sed -n 's/.* enter the code //p')
  if [ -z "$uri" ] || ! python3 "$here/approve.py" "$OAUTH_CA" "$uri" "$code" "$action" >"$out.pages"; then
    echo "   the device page did not take the code: $(cat "$out" "$out.pages" 2>/dev/null | tr '\n' ' ')"
  fi
  wait "$pid"
  rc=$?
}

for target in "${targets[@]}"; do
  target_built vexor_oauth_host || continue
  echo "== $target"
  mkdir -p "$work/$target/config/vexor"
  store=$work/$target/store
  accounts >"$work/$target/config/vexor/accounts"
  chmod 600 "$work/$target/config/vexor/accounts"

  # Each client authentication logs in on all three protocols; the first
  # run gets the token and the others reuse it.
  for account in cc-basic:vexor-basic cc-post:vexor-post cc-jwt:vexor-jwt; do
    client=${account#*:}
    account=${account%%:*}
    before=$(count token 200 "$client")
    send "$account"
    record $rc "$target: send --account $account gave $rc: $(last_error)"
    pop3 "$account"
    record $rc "$target: pop3 --account $account gave $rc: $(last_error)"
    imap "$account"
    record $rc "$target: imap --account $account gave $rc: $(last_error)"
    [ "$(count token 200 "$client")" -eq $((before + 1)) ]
    record $? "$target: $account made $(($(count token 200 "$client") - before)) token requests for three runs"
  done
  # The other mechanism for the same token.
  send cc-post --auth xoauth2
  record $rc "$target: send --auth xoauth2 gave $rc: $(last_error)"
  imap cc-basic --auth oauthbearer
  record $rc "$target: imap --auth oauthbearer gave $rc: $(last_error)"

  # vexor oauth token: the cached token alone on a line.
  before=$(count token 200 vexor-post)
  vexor oauth token cc-post
  token=$(cat "$out")
  [ $rc -eq 0 ] && [ "$(wc -l <"$out")" -eq 1 ] && [ ${#token} -ge 20 ] && [ "$(count token 200 vexor-post)" -eq "$before" ]
  record $? "$target: oauth token gave $rc and '$(head -c 60 "$out")' after $(($(count token 200 vexor-post) - before)) requests"
  echo "$token" >>"$work/$target/tokens"

  # A token the provider revoked: one renewal, one more login.
  curl -s --cacert "$OAUTH_CA" -d client_id=vexor-post -d client_secret="$(cat "$OAUTH_DIR/secret-post")" \
    -d token="$token" "$OAUTH_ISSUER/token/revocation" >/dev/null
  imap cc-post
  record $rc "$target: imap after the token was revoked gave $rc: $(last_error)"
  [ "$(count token 200 vexor-post)" -eq $((before + 1)) ]
  record $? "$target: a revoked token made $(($(count token 200 vexor-post) - before)) token requests"

  # A wrong secret: the provider's reason, status 5, before any login.
  send wrong
  [ $rc -eq 5 ] && says invalid_client
  record $? "$target: a wrong secret gave $rc: $(last_error)"
  vexor oauth token wrong
  [ $rc -eq 5 ] && says invalid_client
  record $? "$target: oauth token with a wrong secret gave $rc: $(last_error)"

  # The device grant: a sign-in once, then unattended logins.
  login dev approve
  record $rc "$target: oauth login gave $rc: $(last_error) $(head -3 "$out" | tr '\n' ' ')"
  before=$(count token 200 vexor-device)
  send dev
  record $rc "$target: send --account dev gave $rc: $(last_error)"
  pop3 dev --auth xoauth2
  record $rc "$target: pop3 --account dev gave $rc: $(last_error)"
  imap dev
  record $rc "$target: imap --account dev gave $rc: $(last_error)"
  [ "$(count token 200 vexor-device)" -eq "$before" ]
  record $? "$target: the device tokens of the sign-in made $(($(count token 200 vexor-device) - before)) more requests"

  # A consent denied in the browser.
  login dev-deny deny
  [ $rc -eq 5 ] && says access_denied
  record $? "$target: a denied consent gave $rc: $(last_error)"

  # Expired access tokens are renewed with the refresh token, which
  # rotates each time: the second renewal must use the one the first stored.
  login dev-short approve
  record $rc "$target: oauth login dev-short gave $rc: $(last_error)"
  before=$(count token 200 vexor-device-short refresh_token)
  refused=$(count token 400 vexor-device-short refresh_token)
  for protocol in imap pop3; do
    sleep $((VEXOR_OAUTH_SHORT_TTL + 1))
    cp "$store/dev-short.json" "$work/$target/store-before" 2>/dev/null
    $protocol dev-short
    record $rc "$target: $protocol with an expired token gave $rc: $(last_error)"
    ! cmp -s "$store/dev-short.json" "$work/$target/store-before"
    record $? "$target: the renewal before $protocol kept the store as it was"
  done
  [ "$(count token 200 vexor-device-short refresh_token)" -ge $((before + 2)) ] &&
    [ "$(count token 400 vexor-device-short refresh_token)" -eq "$refused" ]
  record $? "$target: renewals $(($(count token 200 vexor-device-short refresh_token) - before)), refused $(($(count token 400 vexor-device-short refresh_token) - refused))"

  # Revoking a device token revokes its grant: one renewal, refused, and
  # the reason says what to do.
  vexor oauth token dev
  echo "$(cat "$out")" >>"$work/$target/tokens"
  curl -s --cacert "$OAUTH_CA" -d client_id=vexor-device -d token="$(cat "$out")" \
    "$OAUTH_ISSUER/token/revocation" >/dev/null
  refused=$(count token 400 vexor-device refresh_token)
  pop3 dev
  [ $rc -eq 5 ] && says "consent needed: run vexor oauth login dev"
  record $? "$target: pop3 after the grant was revoked gave $rc: $(last_error)"
  [ "$(count token 400 vexor-device refresh_token)" -eq $((refused + 1)) ]
  record $? "$target: the revoked grant was tried $(($(count token 400 vexor-device refresh_token) - refused)) times"

  # Signing out revokes at the provider and forgets the tokens.
  before=$(count revocation 200 vexor-device-short)
  vexor oauth logout dev-short
  [ $rc -eq 0 ] && [ "$(count revocation 200 vexor-device-short)" -gt "$before" ] && [ ! -e "$store/dev-short.json" ]
  record $? "$target: oauth logout gave $rc, $(($(count revocation 200 vexor-device-short) - before)) revocations: $(last_error)"
  vexor oauth token dev-short
  [ $rc -eq 5 ] && says "consent needed: run vexor oauth login dev-short"
  record $? "$target: oauth token after the logout gave $rc: $(last_error)"

  # The store: owner-only on Linux, sealed on Windows (no token in it as
  # text, and read back as the same token).
  vexor oauth token cc-jwt
  token=$(cat "$out")
  echo "$token" >>"$work/$target/tokens"
  before=$(count token 200 vexor-jwt)
  vexor oauth token cc-jwt
  [ "$(cat "$out")" = "$token" ] && [ "$(count token 200 vexor-jwt)" -eq "$before" ]
  record $? "$target: the stored token was not read back"
  if [ "$target" != native ]; then
    ! grep -q -F -e "$token" "$store/cc-jwt.json"
    record $? "$target: the store holds the access token as text"
  else
    [ "$(stat -c %a "$store")" = 700 ] && [ "$(stat -c %a "$store/cc-jwt.json")" = 600 ]
    record $? "$target: store modes $(stat -c %a "$store") and $(stat -c %a "$store/cc-jwt.json")"
    python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get("refresh_token",""))' \
      "$store/dev.json" >>"$work/$target/tokens" 2>/dev/null
    chmod 755 "$store"
    vexor oauth token cc-jwt
    [ $rc -eq 5 ]
    record $? "$target: a store others may read gave $rc: $(last_error)"
    chmod 700 "$store"
  fi

  # A host program passing "@NAME" for longer than a token lives.
  printf 'token-url %s/token\nclient-id vexor-post-short\nclient-secret-file %s\nclient-auth post\nscope mail\nuser vexor\ncacert %s\nstore %s\n' \
    "$OAUTH_ISSUER" "$(native_path "$OAUTH_DIR/secret-post")" "$(native_path "$OAUTH_CA")" \
    "$(native_path "$work/$target/host-store")" >"$work/$target/host-settings"
  before=$(count token 200 vexor-post-short)
  # The account's cacert is for the provider; the mail servers' CA comes as for any host.
  VEXOR_CA_FILE=$(native_path "$OAUTH_CA") run_program vexor_oauth_host short "$(native_path "$work/$target/host-settings")" \
    "127.0.0.1:$SMTP_PORT:20:starttls" "127.0.0.1:$IMAPS_PORT:20:tls" 3 $((VEXOR_OAUTH_SHORT_TTL + 1)) \
    </dev/null >"$work/$target/host.out" 2>&1
  rc=$?
  [ $rc -eq 0 ] && [ "$(count token 200 vexor-post-short)" -ge $((before + 2)) ]
  record $? "$target: the host program gave $rc after $(($(count token 200 vexor-post-short) - before)) token requests: $(tr -d '\r' <"$work/$target/host.out" | tr '\n' ' ')"

  # No secret in any trace or error text.
  cat "$OAUTH_DIR/secret-basic" "$OAUTH_DIR/secret-post" "$work/wrong-secret" >>"$work/$target/tokens"
  grep -v '^$' "$work/$target/tokens" >"$work/$target/secrets"
  ! cat "$work/$target"/err-* "$work/$target/host.out" | grep -q -F -f "$work/$target/secrets"
  record $? "$target: a secret shows in a trace: $(cat "$work/$target"/err-* | grep -l -F -f "$work/$target/secrets" 2>/dev/null | head -1)"
  grep -q "AUTH XOAUTH2\|AUTHENTICATE XOAUTH2" "$work/$target"/err-*
  record $? "$target: the traces show no login at all"
done

delivered=$(ls "$DELIVERED/new" "$DELIVERED/cur" 2>/dev/null | grep -c .)
echo "oauth integration: delivered $delivered messages"
echo "oauth integration: $passed passed, $failed failed"
exit $status
