#!/usr/bin/env bash
# The OAuth test rig on loopback: a test CA, the OpenID provider
# (oauth-provider.sh), Dovecot checking tokens by introspection for IMAP and
# POP3, and Exim handing SMTP AUTH XOAUTH2 and OAUTHBEARER to that Dovecot.
#   rig.sh start DIR    writes DIR/rig.env (shell variables: OAUTH_ISSUER,
#                       OAUTH_CA, OAUTH_DIR, SMTP_PORT (STARTTLS), IMAPS_PORT,
#                       IMAP_PORT (STARTTLS), POP3S_PORT, POP3_PORT (STLS),
#                       MAILBOX_USER, DELIVERED (the maildir Exim delivers
#                       into and Dovecot serves))
#   rig.sh stop DIR
# The provider's files (secrets, key, requests.log) are in DIR/provider.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
command=${1:?start or stop}
dir=${2:?folder}

stop() {
  bash "$here/../exim/exim-server.sh" stop "$dir/exim" || true
  bash "$here/../dovecot/dovecot-server.sh" stop "$dir/dovecot" || true
  bash "$here/oauth-provider.sh" stop "$dir/provider" || true
}

start() {
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  bash "$here/../tls/make-certs.sh" "$dir/certs"
  bash "$here/oauth-provider.sh" start "$dir/provider" "$dir/certs"
  local issuer
  issuer=$(cat "$dir/provider/issuer")
  # Exim first: Dovecot serves the maildir Exim delivers into, and Exim
  # only needs the path of Dovecot's socket until a client logs in.
  VEXOR_EXIM_DOVECOT="$dir/dovecot/run/auth-exim" \
    bash "$here/../exim/exim-server.sh" start "$dir/exim" "$dir/certs"
  # Exim delivers as the owner of its mail folder: the maildir's folders
  # must be that owner's before Dovecot makes them.
  mkdir -p "$dir/exim/mail/cur" "$dir/exim/mail/new" "$dir/exim/mail/tmp"
  chown -R --reference="$dir/exim/mail" "$dir/exim/mail"
  VEXOR_DOVECOT_CERT="$dir/certs/good" VEXOR_DOVECOT_IMAP=1 VEXOR_DOVECOT_AUTH_SOCKET=1 \
    VEXOR_DOVECOT_OAUTH="$issuer/token/introspection" VEXOR_DOVECOT_OAUTH_CA="$dir/certs/ca.pem" \
    VEXOR_DOVECOT_OAUTH_CLIENT=dovecot VEXOR_DOVECOT_OAUTH_SECRET_FILE="$dir/provider/secret-dovecot" \
    bash "$here/../dovecot/dovecot-server.sh" start "$dir/dovecot" "$dir/exim/mail" --no-apop
  cat >"$dir/rig.env" <<ENV
OAUTH_ISSUER=$issuer
OAUTH_CA=$dir/certs/ca.pem
OAUTH_DIR=$dir/provider
SMTP_PORT=$(cat "$dir/exim/port-good-starttls")
IMAPS_PORT=$(cat "$dir/dovecot/imaps-port")
IMAP_PORT=$(cat "$dir/dovecot/imap-port")
POP3S_PORT=$(cat "$dir/dovecot/tls-port")
POP3_PORT=$(cat "$dir/dovecot/port")
MAILBOX_USER=$(cat "$dir/dovecot/user")
DELIVERED=$dir/exim/mail
ENV
}

case $command in
  start) start || { stop; exit 1; } ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
