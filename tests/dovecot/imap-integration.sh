#!/usr/bin/env bash
# Receives real mail over IMAP through the vexor command from a private
# Dovecot, in the clear, with STARTTLS and with TLS on connect (a test CA made
# here by openssl): every command, the saved files compared byte for byte
# with what the server stores, unique ids stable across sessions, nothing
# marked seen by saving, deletion of only the messages asked for, Maildir
# delivery, a refused login, no login in the clear where the server takes
# logins only after STARTTLS, and a watch that saves a message delivered
# while it waits in IDLE. Runs every target named (default: both):
#   imap-integration.sh [native] [windows] [windows64]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tests/support/integration.sh"
integration_start imap "$@"
. "$here/mailbox.sh"

watcher=
cleanup() {
  if [ -n "$watcher" ]; then kill "$watcher" 2>/dev/null; wait "$watcher" 2>/dev/null; fi
  "$here/dovecot-server.sh" stop "$work/server"
  "$here/dovecot-server.sh" stop "$work/strict"
}
at_exit cleanup
bash "$root/tests/tls/make-certs.sh" "$work/certs" >/dev/null || exit 1
mkdir -p "$work/mail"
VEXOR_DOVECOT_IMAP=1 VEXOR_DOVECOT_CERT="$work/certs/good" "$here/dovecot-server.sh" start "$work/server" "$work/mail" ||
  exit 1
# A second one takes logins inside TLS only: in the clear on 127.0.0.2.
mkdir -p "$work/strict-mail"
VEXOR_DOVECOT_IMAP=1 VEXOR_DOVECOT_CERT="$work/certs/good" VEXOR_DOVECOT_CLEAR_LOGIN=no \
  "$here/dovecot-server.sh" start "$work/strict" "$work/strict-mail" || exit 1
strict_port=$(cat "$work/strict/imap-port")
imap_port=$(cat "$work/server/imap-port")
imaps_port=$(cat "$work/server/imaps-port")
user=$(cat "$work/server/user")
cp "$work/server/password" "$work/password"
(umask 077; printf 'wrong\n' >"$work/wrong")
owner=$(stat -c %u:%g "$work/mail")

# imap [--password-file F] [options] COMMAND...: over the connection $mode
# (plain, starttls or tls); output in $work/out (CR removed), errors without
# the progress lines in $work/err, status in $rc. The host is localhost,
# or HOST.
imap() {
  local pw=$work/password port=$imap_port tls=()
  if [ "$1" = --password-file ]; then pw=$2; shift 2; fi
  case $mode in
    starttls) tls=(--starttls) ;;
    tls) tls=(--tls); port=$imaps_port ;;
  esac
  VEXOR_CA_FILE=$(native_path "$work/certs/ca.pem") LC_ALL=C.UTF-8 run_vexor imap "${HOST:-localhost}:$port:30" "${tls[@]}" \
    --user "$user" --password-file "$(native_path "$pw")" "$@" </dev/null 2>"$work/err.raw" | tr -d '\r' >"$work/out"
  rc=${PIPESTATUS[0]}
  tr -d '\r' <"$work/err.raw" | tr '\r' '\n' | grep -v "^message " >"$work/err"
}
# same_file SAVED-PATH N: the saved file holds message N as stored.
same_file() {
  cmp -s "$(unix_path "$1")" "$work/expected/$2.stored"
  record $? "$target $mode: '$(unix_path "$1")' differs from message $2 as the server stores it"
}
# No message of the mailbox carries the \Seen flag (S in its Maildir name).
none_seen() {
  local seen
  seen=$(find "$work/mail/cur" -name '*:2,*S*' 2>/dev/null | wc -l)
  record $(( seen != 0 )) "$target $mode: $1 marked $seen message(s) seen"
}

for target in "${targets[@]}"; do
  target_built || { record 1 "$target: vexor is not built"; continue; }
  for mode in plain starttls tls; do
    echo "== $target $mode"
    refill
    imap STAT; expect_out "STAT" "5 $total"
    imap SIZE; expect_out "SIZE" "$(for n in 1 2 3 4 5; do echo "$n $(cat "$work/expected/$n.size")"; done)"
    imap UIDL; uids=$(cat "$work/out")
    [ "$rc" -eq 0 ] && [ "$(echo "$uids" | grep -cE '^[1-5] [0-9]+\.[0-9]+$')" -eq 5 ]
    record $? "$target $mode: UIDL gave '$uids'"
    # The same ids in another session.
    imap UIDL; expect_out "UIDL again" "$uids"
    # Over IPv6 too; with TLS the certificate's IP:::1 entry names the host.
    if has_ipv6_loopback; then
      HOST="[::1]" imap UIDL; expect_out "UIDL over IPv6" "$uids"
    fi
    imap FOLDERS; expect_out "FOLDERS" "INBOX"
    imap LIST 1-2
    head -1 "$work/out" | grep -qxE $'1 Subject: 会議資料\tFrom: 山田 <yamada@vexor.test>\tDate: 2000/12/0[45] [0-9:]{8}'
    record $? "$target $mode: LIST 1 reads '$(head -1 "$work/out")'"
    sed -n 2p "$work/out" | grep -qxE $'2 Subject: a folded subject line\tFrom:\tDate: 2000/(02/2[89]|03/01) [0-9:]{8}'
    record $? "$target $mode: LIST 2 reads '$(sed -n 2p "$work/out")'"

    fresh_folder plain-saved
    imap SAVE 1-3 --folder "$(native_path "$work/plain-saved")"
    record $(( rc != 0 || $(wc -l <"$work/out") != 3 )) "$target $mode: SAVE 1-3 gave status $rc, '$(cat "$work/out")' '$(cat "$work/err")'"
    n=1; while read -r path; do same_file "$path" $n; n=$((n + 1)); done <"$work/out"
    none_seen "listing and saving"

    # Names by unique id: '>' reports files saved before, '<' skips them.
    fresh_folder by-id
    id1=$(echo "$uids" | sed -n 1p | cut -d' ' -f2)
    imap SAVE 1-2 --folder ">$(native_path "$work/by-id")"
    [ "$rc" -eq 0 ] && [ "$(unix_path "$(head -1 "$work/out")")" = "$work/by-id/$id1" ]
    record $? "$target $mode: SAVE 1-2 into >folder gave '$(cat "$work/out")'"
    imap SAVE 1-2 --folder "<$(native_path "$work/by-id")"
    record $(( rc != 0 || $(wc -l <"$work/out") != 2 )) "$target $mode: SAVE 1-2 into <folder gave '$(cat "$work/out")'"
    same_file "$(sed -n 1p "$work/out")" 3
    same_file "$(sed -n 2p "$work/out")" 4

    rm -rf "$work/maildir"
    imap SAVEALL --maildir "$(native_path "$work/maildir")"
    record $(( rc != 0 || $(ls "$work/maildir/new" | wc -l) != 5 || $(ls "$work/maildir/tmp" | wc -l) != 0 )) \
      "$target $mode: SAVEALL into a Maildir gave status $rc, '$(cat "$work/out")' '$(cat "$work/err")'"
    n=1; while read -r path; do same_file "$path" $n; n=$((n + 1)); done <"$work/out"

    # Deleting touches the messages asked for and no other.
    fresh_folder deleted
    imap SAVD 5 --folder "$(native_path "$work/deleted")"
    same_file "$(cat "$work/out")" 5
    imap STAT; expect_out "STAT after SAVD 5" "4 $((total - $(cat "$work/expected/5.size")))"
    imap DELE 4; expect_out "DELE 4" "1 message(s) deleted"
    id3=$(echo "$uids" | sed -n 3p | cut -d' ' -f2)
    imap DELU "$id3"; expect_out "DELU of message 3" "1 message(s) deleted"
    imap UIDL; expect_out "UIDL after the deletions" "$(echo "$uids" | sed -n 1,2p)"
    # Into a Maildir, a message is deleted once it lies in new/.
    saved_into_maildir imap 2
    imap UIDL; expect_out "UIDL after SAVD 2 into a Maildir" "$(echo "$uids" | sed -n 1p)"
    fresh_folder all
    imap SAVEALLD --folder "$(native_path "$work/all")"
    record $(( rc != 0 || $(wc -l <"$work/out") != 1 )) "$target $mode: SAVEALLD gave '$(cat "$work/out")'"
    same_file "$(sed -n 1p "$work/out")" 1
    imap STAT; expect_out "STAT after SAVEALLD" "0 0"

    imap --password-file "$work/wrong" STAT
    [ "$rc" -eq 5 ] && grep -q "IMAP error NO" "$work/err"
    record $? "$target $mode: a wrong password gave status $rc, '$(cat "$work/err")'"
  done

  # Neither LOGIN nor AUTHENTICATE PLAIN goes out in the clear where the
  # server takes logins only after STARTTLS; the hint names --starttls.
  mode=plain
  for auth in "" "--auth plain"; do
    # shellcheck disable=SC2086
    HOST=127.0.0.2 imap_port=$strict_port imap $auth STAT
    [ "$rc" -eq 5 ] && grep -qx "vexor: the server offers this login only after STARTTLS: use --starttls" "$work/err"
    record $? "$target: ${auth:-LOGIN} in the clear to the strict server gave status $rc, '$(cat "$work/err")'"
  done
  mode=starttls
  imap_port=$strict_port imap --auth plain STAT
  [ "$rc" -eq 0 ] && [ "$(cat "$work/out")" = "0 0" ]
  record $? "$target: AUTHENTICATE PLAIN after STARTTLS on the strict server gave status $rc, '$(cat "$work/out")' '$(cat "$work/err")'"

  # A watch saves the message that arrives while it waits in IDLE.
  mode=tls
  refill
  rm -rf "$work/watched"
  (imap watch --stop-after 1 --maildir "$(native_path "$work/watched")"; echo "$rc" >"$work/watch-rc") &
  watcher=$!
  for _ in $(seq 1 100); do
    [ "$(grep -c "imap(.*IDLE\|Logged out" "$work/server/log/dovecot.log" 2>/dev/null)" -gt 0 ] && break
    sleep 0.2
  done
  sleep 2
  arrived="$work/mail/new/$(date +%s).M1P2.arrived"
  printf 'Subject: arrived\r\nFrom: late@vexor.test\r\n\r\nwhile it waited\r\n' >"$work/arrived.stored"
  cp "$work/arrived.stored" "$work/mail/tmp/arrived" && mv "$work/mail/tmp/arrived" "$arrived"
  [ "$(id -u)" -eq 0 ] && chown "$owner" "$arrived"
  for _ in $(seq 1 300); do kill -0 "$watcher" 2>/dev/null || break; sleep 0.2; done
  if kill -0 "$watcher" 2>/dev/null; then kill "$watcher"; fi
  wait "$watcher"
  watcher=
  rc=$(cat "$work/watch-rc" 2>/dev/null || echo killed)
  saved=$(ls "$work/watched/new" 2>/dev/null)
  [ "$rc" = 0 ] && [ "$(echo "$saved" | wc -w)" -eq 1 ] && cmp -s "$work/watched/new/$saved" "$work/arrived.stored"
  record $? "$target: watch gave status $rc, saved '$saved', errors '$(cat "$work/err")'"
done

echo "dovecot imap: $passed passed, $failed failed"
exit $status
