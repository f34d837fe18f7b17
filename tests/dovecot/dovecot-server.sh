#!/usr/bin/env bash
# A private Dovecot serving POP3 on a loopback high port for the integration
# tests. Its configuration, state and logs live under one folder.
#   dovecot-server.sh start DIR MAILDIR [--no-apop]
#       writes DIR/port, DIR/user and DIR/password and serves MAILDIR to
#       that user (USER/PASS, and APOP unless --no-apop)
#       With VEXOR_DOVECOT_CERT=PATH (PATH.pem and PATH.key, as
#       tests/tls/make-certs.sh makes them) it offers STLS there and TLS on
#       connect on DIR/tls-port, with that certificate. With
#       VEXOR_DOVECOT_OAUTH=URL it also takes XOAUTH2 and OAUTHBEARER, the
#       token checked by the introspection endpoint URL (POST); an https URL
#       is trusted through VEXOR_DOVECOT_OAUTH_CA (a CA file), and with
#       VEXOR_DOVECOT_OAUTH_CLIENT=ID and VEXOR_DOVECOT_OAUTH_SECRET_FILE the
#       request carries that client's id and secret in its body. With
#       VEXOR_DOVECOT_AUTH_SOCKET=1 its authentication serves other programs
#       (Exim's dovecot authenticator) on the socket DIR/run/auth-exim,
#       named in DIR/auth-socket. With VEXOR_DOVECOT_PREFORK=1
#       logins and sessions run in processes kept ready, so a login costs
#       no process start (for benchmarks that log in many times). With
#       VEXOR_DOVECOT_IMAP=1 it serves IMAP too, on DIR/imap-port (and TLS
#       on connect on DIR/imaps-port with a certificate). With
#       VEXOR_DOVECOT_CLEAR_LOGIN=no it takes logins in the clear on no
#       connection it counts as insecure: those to 127.0.0.2.
#   dovecot-server.sh stop DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../servers/daemon.sh"

command=${1:?start or stop}
dir=${2:?folder}

start() {
  local maildir=${1:?maildir} apop=${2:-} port user=vexor password=Pop-Secret-7 mechanisms="plain apop"
  [ "$apop" = --no-apop ] && mechanisms=plain
  mkdir -p "$dir" "$maildir"/{cur,new,tmp}
  dir=$(cd "$dir" && pwd)
  maildir=$(cd "$maildir" && pwd)
  mkdir -p "$dir/run" "$dir/state" "$dir/log"
  port=$(free_port)
  # IPv6 clients reach it on ::1 where the machine has it.
  local addresses=127.0.0.1
  if has_ipv6_loopback; then addresses="127.0.0.1, ::1"; fi
  # Dovecot counts a client whose address is its own as secure; one that
  # reaches 127.0.0.2 comes from 127.0.0.1 and is not.
  if [ "${VEXOR_DOVECOT_CLEAR_LOGIN:-}" = no ]; then addresses="$addresses, 127.0.0.2"; fi
  local login_processes="" session_processes=""
  if [ "${VEXOR_DOVECOT_PREFORK:-}" = 1 ]; then
    login_processes=$'  service_count = 0\n  process_min_avail = 1'
    session_processes=$'service pop3 {\n  service_count = 0\n  process_min_avail = 2\n}'
  fi
  local tls_port=0 ssl="ssl = no"
  if [ -n "${VEXOR_DOVECOT_CERT:-}" ]; then
    tls_port=$(free_port)
    while [ "$tls_port" = "$port" ]; do tls_port=$(free_port); done
    echo "$tls_port" >"$dir/tls-port"
    ssl="ssl = yes
ssl_cert = <$VEXOR_DOVECOT_CERT.pem
ssl_key = <$VEXOR_DOVECOT_CERT.key"
  fi
  local protocols=pop3 imap_service=""
  if [ "${VEXOR_DOVECOT_IMAP:-}" = 1 ]; then
    protocols="pop3 imap"
    local imap_port imaps_port=0
    imap_port=$(free_port)
    while [ "$imap_port" = "$port" ] || [ "$imap_port" = "$tls_port" ]; do imap_port=$(free_port); done
    echo "$imap_port" >"$dir/imap-port"
    if [ "$tls_port" != 0 ]; then
      imaps_port=$(free_port)
      while [ "$imaps_port" = "$port" ] || [ "$imaps_port" = "$tls_port" ] || [ "$imaps_port" = "$imap_port" ]; do
        imaps_port=$(free_port)
      done
      echo "$imaps_port" >"$dir/imaps-port"
    fi
    imap_service="service imap-login {
  chroot =
$login_processes
  inet_listener imap {
    address = $addresses
    port = $imap_port
  }
  inet_listener imaps {
    address = $addresses
    port = $imaps_port
    ssl = yes
  }
}"
  fi
  local oauth_mechanism= oauth_passdb= oauth_settings= anvil_penalty= plain_mechanisms=
  if [ -n "${VEXOR_DOVECOT_OAUTH:-}" ]; then
    oauth_mechanism=" xoauth2 oauthbearer"
    plain_mechanisms="  mechanisms = $mechanisms"
    cat >"$dir/oauth2.conf.ext" <<OAUTH
introspection_mode = post
introspection_url = $VEXOR_DOVECOT_OAUTH
force_introspection = yes
username_attribute = username
active_attribute = active
active_value = true
OAUTH
    if [ -n "${VEXOR_DOVECOT_OAUTH_CA:-}" ]; then
      echo "tls_ca_cert_file = $VEXOR_DOVECOT_OAUTH_CA" >>"$dir/oauth2.conf.ext"
    fi
    if [ -n "${VEXOR_DOVECOT_OAUTH_CLIENT:-}" ]; then
      printf 'client_id = %s\nclient_secret = %s\n' "$VEXOR_DOVECOT_OAUTH_CLIENT" \
        "$(cat "${VEXOR_DOVECOT_OAUTH_SECRET_FILE:?the secret of the introspecting client}")" >>"$dir/oauth2.conf.ext"
    fi
    # A refused token is answered at once and costs the next login no
    # penalty, so that tests of refusals stay quick.
    oauth_settings="auth_failure_delay = 0"
    anvil_penalty=$'  unix_listener anvil-auth-penalty {\n    mode = 0\n  }'
    oauth_passdb="passdb {
  driver = oauth2
  mechanisms = xoauth2 oauthbearer
  args = $dir/oauth2.conf.ext
}"
  fi
  local auth_service=
  if [ "${VEXOR_DOVECOT_AUTH_SOCKET:-}" = 1 ]; then
    echo "$dir/run/auth-exim" >"$dir/auth-socket"
    auth_service="service auth {
  unix_listener auth-exim {
    mode = 0666
  }
}"
  fi
  local login_user internal_user
  if [ "$(id -u)" -eq 0 ]; then
    login_user=dovenull
    internal_user=dovecot
    # Mail is never read as root: a mailbox of root's goes to dovecot.
    if [ "$(stat -c %u "$maildir")" -eq 0 ]; then chown -R dovecot:dovecot "$maildir"; fi
  else
    login_user=$(id -un)
    internal_user=$login_user
  fi
  chmod 755 "$dir"
  echo "$port" >"$dir/port"
  echo "$user" >"$dir/user"
  (umask 077; echo "$password" >"$dir/password")
  echo "$user:{PLAIN}$password" >"$dir/users"
  cat >"$dir/dovecot.conf" <<CONF
instance_name = vexor-pop3-$port
base_dir = $dir/run
state_dir = $dir/state
protocols = $protocols
listen = $addresses
$ssl
disable_plaintext_auth = $([ "${VEXOR_DOVECOT_CLEAR_LOGIN:-}" = no ] && echo yes || echo no)
auth_mechanisms = $mechanisms$oauth_mechanism
$oauth_settings
log_path = $dir/log/dovecot.log
default_login_user = $login_user
default_internal_user = $internal_user
first_valid_uid = 1
mail_location = maildir:$maildir
pop3_uidl_format = %08Xu%08Xv
$oauth_passdb
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $dir/users
$plain_mechanisms
}
userdb {
  driver = static
  args = uid=$(stat -c %u "$maildir") gid=$(stat -c %g "$maildir") home=$maildir
}
service pop3-login {
  chroot =
$login_processes
  inet_listener pop3 {
    address = $addresses
    port = $port
  }
  inet_listener pop3s {
    address = $addresses
    port = $tls_port
    ssl = yes
  }
}
$session_processes
$imap_service
$auth_service
service anvil {
  chroot =
$anvil_penalty
}
CONF
  # -F keeps the master in the foreground of its own background job, so its
  # pid is ours to stop.
  dovecot -F -c "$dir/dovecot.conf" >"$dir/log/daemon.out" 2>&1 &
  echo $! >"$dir/daemon.pid"
  if wait_for_greeting "$port" "+OK" "$dir/daemon.pid"; then return 0; fi
  echo "dovecot did not start:" >&2
  cat "$dir/log/daemon.out" "$dir/log/dovecot.log" 2>/dev/null >&2 || true
  stop_daemon "$dir/daemon.pid"
  return 1
}

case $command in
  start) start "${3:-}" "${4:-}" ;;
  stop) stop_daemon "$dir/daemon.pid" ;;
  *) echo "usage: $0 start|stop DIR [MAILDIR [--no-apop]]" >&2; exit 2 ;;
esac
