#!/usr/bin/env bash
# A private Exim on a loopback high port for the integration tests. All its
# files (configuration, spool, logs, delivered mail) live under one folder.
#   exim-server.sh start DIR [CERTS]   writes DIR/port, starts the daemon,
#                                      waits for it
#   exim-server.sh stop DIR    stops the daemon this script started in DIR
# The server offers AUTH LOGIN, PLAIN, CRAM-MD5 and XOAUTH2 (the token in
# DIR/token) for the user in DIR/user and DIR/password, takes mail only from
# a logged-in client, and delivers every recipient into one maildir,
# DIR/mail/, a copy each, with Envelope-to.
# With CERTS (a folder of tests/tls/make-certs.sh) it also listens with each
# of its server certificates NAME, on DIR/port-NAME-starttls (STARTTLS) and
# DIR/port-NAME-tls (TLS on connect); DIR/port offers no STARTTLS.
# With VEXOR_EXIM_DOVECOT=SOCKET (a Dovecot authentication socket) XOAUTH2
# and OAUTHBEARER are Dovecot's to check, through Exim's dovecot
# authenticator, in place of the fixed token.
set -euo pipefail

command=${1:?start or stop}
dir=${2:?folder}
certs=${3:-}
exim=$(command -v exim4 || command -v exim || echo /usr/sbin/exim4)

here=$(cd "$(dirname "$0")" && pwd)
. "$here/../servers/daemon.sh"

oauth_authenticators() {  # user token
  local mechanism
  if [ -n "${VEXOR_EXIM_DOVECOT:-}" ]; then
    for mechanism in XOAUTH2 OAUTHBEARER; do
      cat <<AUTH
dovecot_${mechanism,,}:
  driver = dovecot
  public_name = $mechanism
  server_socket = $VEXOR_EXIM_DOVECOT
  server_set_id = \$auth1

AUTH
    done
    return
  fi
  cat <<AUTH
# XOAUTH2's answer is one field: user=NAME ^A auth=Bearer TOKEN ^A ^A.
xoauth2:
  driver = plaintext
  public_name = XOAUTH2
  server_prompts = :
  server_condition = \${if match{\$auth1}{\N^user=$1\x01auth=Bearer $2\x01\x01\$\N}}
  server_set_id = $1
AUTH
}

start() {
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  mkdir -p "$dir/spool" "$dir/log" "$dir/mail"
  local port user=vexor password=Secret-42 token=ya29.vexor-test-token run_user run_group
  port=$(free_port)
  local ports=$port tls_ports= tls_options="tls_advertise_hosts ="
  if [ -n "$certs" ]; then
    certs=$(cd "$certs" && pwd)
    # The certificate follows the port the client came to.
    : >"$dir/tls-certificates"
    : >"$dir/tls-keys"
    local name mode p
    for name in good wrong-host expired unknown-ca; do
      for mode in starttls tls; do
        p=$(free_port)
        while [ "$p" = "$port" ] || grep -q "^$p:" "$dir/tls-certificates"; do p=$(free_port); done
        echo "$p" >"$dir/port-$name-$mode"
        echo "$p: $certs/$name.pem" >>"$dir/tls-certificates"
        echo "$p: $certs/$name.key" >>"$dir/tls-keys"
        ports="$ports : $p"
        if [ "$mode" = tls ]; then tls_ports="$tls_ports${tls_ports:+ : }$p"; fi
      done
    done
    tls_options="tls_advertise_hosts = \${if eq{\$received_port}{$port}{}{*}}
tls_certificate = \${lookup{\$received_port}lsearch{$dir/tls-certificates}}
tls_privatekey = \${lookup{\$received_port}lsearch{$dir/tls-keys}}
tls_on_connect_ports = $tls_ports"
  fi
  if [ "$(id -u)" -eq 0 ]; then
    # Exim never delivers as root; the mail belongs to its own system user.
    run_user=Debian-exim
    getent passwd "$run_user" >/dev/null || run_user=nobody
    run_group=$(id -gn "$run_user")
    chown -R "$run_user:$run_group" "$dir/spool" "$dir/log" "$dir/mail"
  else
    run_user=$(id -un)
    run_group=$(id -gn)
  fi
  chmod 755 "$dir"
  # IPv6 clients reach it on ::1 where the machine has it.
  local interfaces=127.0.0.1
  if has_ipv6_loopback; then interfaces="<; 127.0.0.1 ; ::1"; fi
  echo "$port" >"$dir/port"
  echo "$user" >"$dir/user"
  (umask 077; echo "$password" >"$dir/password")
  (umask 077; echo "$token" >"$dir/token")
  cat >"$dir/exim.conf" <<CONF
primary_hostname = mail.vexor.test
qualify_domain = vexor.test
exim_user = $run_user
exim_group = $run_group
never_users =
spool_directory = $dir/spool
log_file_path = $dir/log/%slog
pid_file_path = $dir/exim.pid
daemon_smtp_ports = $ports
local_interfaces = $interfaces
host_lookup =
rfc1413_hosts =
rfc1413_query_timeout = 0s
smtp_accept_max = 50
smtp_accept_queue_per_connection = 0
smtp_accept_max_per_connection = 0
received_headers_max = 100
message_size_limit = 50M
auth_advertise_hosts = *
$tls_options
keep_environment =
acl_smtp_rcpt = acl_rcpt
acl_smtp_data = acl_data

begin acl
acl_rcpt:
  accept authenticated = *
  deny message = authentication required

acl_data:
  accept add_header = X-Vexor-Auth: \$sender_host_authenticated \$authenticated_id
         add_header = X-Vexor-TLS: \${if def:tls_in_cipher{\$tls_in_cipher}{none}}

begin routers
everyone:
  driver = accept
  transport = maildir

begin transports
maildir:
  driver = appendfile
  directory = $dir/mail
  maildir_format
  create_directory
  delivery_date_add
  envelope_to_add
  return_path_add
  user = $run_user
  group = $run_group
  mode = 0644

begin authenticators
login:
  driver = plaintext
  public_name = LOGIN
  server_prompts = Username:: : Password::
  server_condition = \${if and {{eq{\$auth1}{$user}}{eq{\$auth2}{$password}}}}
  server_set_id = \$auth1

plain:
  driver = plaintext
  public_name = PLAIN
  server_prompts = :
  server_condition = \${if and {{eq{\$auth2}{$user}}{eq{\$auth3}{$password}}}}
  server_set_id = \$auth2

$(oauth_authenticators "$user" "$token")

cram:
  driver = cram_md5
  public_name = CRAM-MD5
  server_secret = \${if eq{\$auth1}{$user}{$password}fail}
  server_set_id = \$auth1
CONF
  # -bdf keeps the daemon in the foreground of its own background job, so
  # its pid is ours to stop; -odi delivers before the next message.
  "$exim" -C "$dir/exim.conf" -bdf -odi >"$dir/log/daemon.out" 2>&1 &
  echo $! >"$dir/daemon.pid"
  if wait_for_greeting "$port" 220 "$dir/daemon.pid"; then return 0; fi
  echo "exim did not start:" >&2
  cat "$dir/log/daemon.out" "$dir/log/paniclog" "$dir/log/mainlog" 2>/dev/null >&2 || true
  stop
  return 1
}

stop() { stop_daemon "$dir/daemon.pid"; }

case $command in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
