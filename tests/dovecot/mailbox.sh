# Shell pieces of the Dovecot integration steps (sourced after
# tests/support/integration.sh): the mailbox the script fills and the
# checks of what vexor printed. Uses here, work, owner, target and, where
# the step has one, mode.

# refill [COPIES]: the five messages of mailbox.py (COPIES times over) in
# $work/mail again, what the server must hand out in $work/expected, the
# sizes of the first five added up in $total.
refill() {
  rm -rf "$work/mail"/{new,cur,tmp} "$work/mail"/dovecot* "$work/expected"
  python3 "$here/mailbox.py" fill "$work/mail" "$work/expected" "$@"
  [ "$(id -u)" -eq 0 ] && chown -R "$owner" "$work/mail"
  total=0
  for n in 1 2 3 4 5; do total=$((total + $(cat "$work/expected/$n.size"))); done
}
# fresh_folder NAME: an empty $work/NAME that the target's program may write.
fresh_folder() { rm -rf "$work/$1"; mkdir -p "$work/$1"; chmod 777 "$work/$1"; }
# expect_out DESCRIPTION EXPECTED: the last command succeeded and printed that.
expect_out() {
  local got
  got=$(cat "$work/out")
  [ "$rc" -eq 0 ] && [ "$got" = "$2" ]
  record $? "$target${mode:+ $mode}: $1: status $rc, output '$got' (want '$2'), errors '$(tr -d '\r' <"$work/err")'"
}
# saved_into_maildir RUN N: RUN (pop3 or imap) SAVD N --maildir put message
# N into a fresh Maildir's new/, whole, before deleting it.
saved_into_maildir() {
  rm -rf "$work/deleting-md"
  "$1" SAVD "$2" --maildir "$(native_path "$work/deleting-md")"
  record $(( rc != 0 || $(ls "$work/deleting-md/new" | wc -l) != 1 )) \
    "$target${mode:+ $mode}: SAVD $2 into a Maildir gave status $rc, '$(cat "$work/out")' '$(cat "$work/err")'"
  same_file "$(cat "$work/out")" "$2"
}
