#!/usr/bin/env bash
# Receives real mail through the vexor command from a private Dovecot: the
# listings, saving in each folder mode (files compared byte for byte with
# what the server holds), deletion, APOP and its fallback, a refused login.
# Runs every target named (default: both):
#   integration.sh [native] [windows] [windows64]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tests/support/integration.sh"
integration_start dovecot "$@"
. "$here/mailbox.sh"

cleanup() {
  "$here/dovecot-server.sh" stop "$work/apop"
  "$here/dovecot-server.sh" stop "$work/plain"
}
at_exit cleanup
mkdir -p "$work/mail" "$work/other"
"$here/dovecot-server.sh" start "$work/apop" "$work/mail" || exit 1
# A second server without APOP, for the fallback.
"$here/dovecot-server.sh" start "$work/plain" "$work/other" --no-apop || exit 1
port=$(cat "$work/apop/port")
plain_port=$(cat "$work/plain/port")
user=$(cat "$work/apop/user")
cp "$work/apop/password" "$work/password"
(umask 077; printf 'wrong\n' >"$work/wrong")
owner=$(stat -c %u:%g "$work/mail")

# pop3 [--port P] [--password-file F] [options] COMMAND...: output in
# $work/out (CR removed), status in $rc.
# The host is 127.0.0.1, or HOST.
pop3() {
  local p=$port pw=$work/password
  if [ "$1" = --port ]; then p=$2; shift 2; fi
  if [ "$1" = --password-file ]; then pw=$2; shift 2; fi
  LC_ALL=C.UTF-8 run_vexor pop3 "${HOST:-127.0.0.1}:$p:30" --user "$user" --password-file "$(native_path "$pw")" "$@" \
    </dev/null 2>"$work/err" | tr -d '\r' >"$work/out"
  rc=${PIPESTATUS[0]}
}
# same_file SAVED-PATH N: the saved file holds message N as the server
# stores it, byte for byte (dot-stuffing undone, the last line end kept).
same_file() {
  cmp -s "$(unix_path "$1")" "$work/expected/$2.stored"
  record $? "$target: $(unix_path "$1") differs from message $2 as the server holds it"
}

for target in "${targets[@]}"; do
  target_built || { record 1 "$target: vexor is not built"; continue; }
  echo "== $target"
  refill

  pop3 STAT; expect_out "STAT" "5 $total"
  pop3 SIZE; expect_out "SIZE" "$(for n in 1 2 3 4 5; do echo "$n $(cat "$work/expected/$n.size")"; done)"
  pop3 UIDL; uids=$(cat "$work/out")
  [ "$rc" -eq 0 ] && [ "$(echo "$uids" | wc -l)" -eq 5 ]
  record $? "$target: UIDL gave '$uids'"
  if has_ipv6_loopback; then
    HOST="[::1]" pop3 UIDL; expect_out "UIDL over IPv6" "$uids"
  else
    echo "   (no ::1 here: the IPv6 listing is skipped)"
  fi
  pop3 LIST 1-2
  # The blank between an encoded word and the address stays, and so does
  # the one that begins a folded line.
  head -1 "$work/out" | grep -qxE $'1 Subject: 会議資料\tFrom: 山田 <yamada@vexor.test>\tDate: 2000/12/0[45] [0-9:]{8}'
  record $? "$target: LIST 1 reads '$(head -1 "$work/out")'"
  sed -n 2p "$work/out" | grep -qxE $'2 Subject: a folded subject line\tFrom:\tDate: 2000/(02/2[89]|03/01) [0-9:]{8}'
  record $? "$target: LIST 2 reads '$(sed -n 2p "$work/out")'"

  # One JSON object a message; the conversation with the password masked.
  pop3 SIZE --json
  [ "$rc" -eq 0 ] && [ "$(head -1 "$work/out")" = "{\"message\":1,\"size\":$(cat "$work/expected/1.size")}" ]
  record $? "$target: SIZE --json gave status $rc and '$(head -1 "$work/out")'"
  pop3 LIST 1 --json
  grep -qxE '\{"message":1,"subject":"会議資料","from":"山田 <yamada@vexor.test>","date":"2000/12/0[45] [0-9:]{8}"\}' "$work/out"
  record $? "$target: LIST 1 --json gave '$(cat "$work/out")'"
  pop3 STAT --verbose
  tr -d '\r' <"$work/err" >"$work/trace"
  [ "$rc" -eq 0 ] && grep -qE '^[0-9:.]{12} > PASS <secret>$' "$work/trace" && grep -q ' < +OK' "$work/trace" &&
    ! grep -qF "$(head -1 "$work/password")" "$work/trace"
  record $? "$target: STAT --verbose traced '$(cat "$work/trace")'"
  pop3 --apop-only STAT --verbose
  tr -d '\r' <"$work/err" >"$work/trace"
  [ "$rc" -eq 0 ] && grep -qE " > APOP $user <secret>\$" "$work/trace"
  record $? "$target: APOP --verbose traced '$(cat "$work/trace")'"
  # A message the server does not have: refused by the server.
  pop3 SAVE 9 --folder "$(native_path "$work")"
  [ "$rc" -eq 6 ]
  record $? "$target: SAVE of a missing message gave status $rc, '$(cat "$work/err")'"
  if [ "$target" = native ]; then
    LC_ALL=C.UTF-8 run_vexor pop3 "127.0.0.1:$port:30" --user "$user" --password-command "cat $work/password" STAT \
      </dev/null 2>"$work/err" >"$work/out"
    [ $? -eq 0 ] && [ "$(cat "$work/out")" = "5 $total" ]
    record $? "$target: --password-command gave '$(cat "$work/out")' '$(cat "$work/err")'"
  fi

  # Plain names: time-stamped files.
  fresh_folder plain-saved
  pop3 SAVE 1-3 --folder "$(native_path "$work/plain-saved")"
  record $(( rc != 0 || $(wc -l <"$work/out") != 3 )) "$target: SAVE 1-3 gave status $rc and '$(cat "$work/out")'"
  n=1; while read -r path; do same_file "$path" $n; n=$((n + 1)); done <"$work/out"

  # Names by unique id: '>' reports files saved before, '<' skips them.
  fresh_folder by-id
  pop3 SAVE 1-2 --folder ">$(native_path "$work/by-id")"
  id1=$(echo "$uids" | sed -n 1p | cut -d' ' -f2)
  # The file is named by the id with its upper-case letters (Dovecot's ids
  # are upper-case hexadecimal) escaped as 'X' and two hexadecimal digits.
  name1=$(printf '%s' "$id1" | python3 -c 'import sys; print("".join(c if c.isdigit() or c == "." or "a" <= c <= "z" else "X%02X" % ord(c) for c in sys.stdin.read()))')
  [ "$rc" -eq 0 ] && [ "$(unix_path "$(head -1 "$work/out")")" = "$work/by-id/$name1" ]
  record $? "$target: SAVE 1-2 into >folder gave '$(cat "$work/out")'"
  same_file "$(head -1 "$work/out")" 1
  pop3 SAVE 1-3 --folder ">$(native_path "$work/by-id")"
  record $(( rc != 0 || $(wc -l <"$work/out") != 3 )) "$target: SAVE 1-3 into >folder gave '$(cat "$work/out")'"
  same_file "$(sed -n 3p "$work/out")" 3
  pop3 SAVE 1-2 --folder "<$(native_path "$work/by-id")"
  record $(( rc != 0 || $(wc -l <"$work/out") != 2 )) "$target: SAVE 1-2 into <folder gave '$(cat "$work/out")'"
  same_file "$(sed -n 1p "$work/out")" 4
  same_file "$(sed -n 2p "$work/out")" 5

  # Deleting: SAVD, DELE, DELU and SAVEALLD each take effect at QUIT.
  fresh_folder deleted
  pop3 SAVD 5 --folder "$(native_path "$work/deleted")"
  same_file "$(cat "$work/out")" 5
  pop3 STAT; expect_out "STAT after SAVD 5" "4 $((total - $(cat "$work/expected/5.size")))"
  pop3 DELE 4; expect_out "DELE 4" "1 message(s) deleted"
  id3=$(echo "$uids" | sed -n 3p | cut -d' ' -f2)
  pop3 DELU "$id3"; expect_out "DELU of message 3" "1 message(s) deleted"
  pop3 UIDL; expect_out "UIDL after the deletions" "$(echo "$uids" | sed -n 1,2p)"
  # Into a Maildir, a message is deleted once it lies in new/.
  saved_into_maildir pop3 2
  pop3 UIDL; expect_out "UIDL after SAVD 2 into a Maildir" "$(echo "$uids" | sed -n 1p)"
  fresh_folder all
  pop3 SAVEALLD --folder "$(native_path "$work/all")"
  record $(( rc != 0 || $(wc -l <"$work/out") != 1 )) "$target: SAVEALLD gave '$(cat "$work/out")'"
  same_file "$(sed -n 1p "$work/out")" 1
  pop3 STAT; expect_out "STAT after SAVEALLD" "0 0"

  # A run long enough to send the RETRs ahead (Dovecot pipelines): each
  # answer checked by its size, the proof before deleting, every file whole.
  refill 4
  fresh_folder ahead
  pop3 SAVEALLD --folder "$(native_path "$work/ahead")"
  record $(( rc != 0 || $(wc -l <"$work/out") != 20 )) "$target: SAVEALLD of 20 gave status $rc, '$(cat "$work/out")' '$(cat "$work/err")'"
  n=1; while read -r path; do same_file "$path" $n; n=$((n + 1)); done <"$work/out"
  pop3 STAT; expect_out "STAT after SAVEALLD of 20" "0 0"

  # Logins: APOP where offered, USER/PASS where not, and refusals.
  pop3 --apop-only STAT; expect_out "APOP" "0 0"
  pop3 --port "$plain_port" --apop STAT; expect_out "APOP falling back to USER/PASS" "0 0"
  pop3 --port "$plain_port" --apop-only STAT
  [ "$rc" -eq 5 ] && grep -q "POP3 error  no APOP supported" "$work/err"
  record $? "$target: APOP only without APOP gave status $rc, '$(cat "$work/err")'"
  pop3 --password-file "$work/wrong" STAT
  [ "$rc" -eq 5 ] && grep -q "POP3 error -ERR" "$work/err"
  record $? "$target: a wrong password gave status $rc, '$(cat "$work/err")'"
  pop3 --password-file "$work/wrong" --apop-only STAT
  [ "$rc" -eq 5 ] && grep -q "APOP error -ERR" "$work/err"
  record $? "$target: a wrong APOP password gave status $rc, '$(cat "$work/err")'"
done

echo "dovecot: $passed passed, $failed failed"
exit $status
