#!/usr/bin/env bash
# Sends real mail through the vexor command to a private Exim and reads it
# back with Python's email package: AUTH LOGIN and AUTH CRAM-MD5, Japanese
# subject and body, two attachments, To, Cc and Bcc recipients, the
# background sender, text in Shift_JIS as it stands, UTF-8 mail with
# SMTPUTF8, and UTF-8 host text in every script. Runs every target that is
# built:
#   integration.sh [native] [windows] [windows64]      (default: all three)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tests/support/integration.sh"
integration_start exim "$@"

cleanup() {
  "$here/exim-server.sh" stop "$work/exim"
}
at_exit cleanup
"$here/exim-server.sh" start "$work/exim" || exit 1
port=$(cat "$work/exim/port")
user=$(cat "$work/exim/user")
cp "$work/exim/password" "$work/password"

# What is sent: a Japanese body, a binary attachment with every byte value
# and one with a Japanese name.
cat >"$work/body.txt" <<'TEXT'
こんにちは、世界。
二行目は半角ｶﾀｶﾅと ASCII を含みます。
.一つの点で始まる行
最後の行
TEXT
# ISO-2022-JP has no half-width katakana: they arrive full-width.
sed 's/半角ｶﾀｶﾅ/半角カタカナ/' "$work/body.txt" >"$work/body-delivered.txt"
python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 40)' >"$work/data.bin"
printf '報告書の本文です。\n' >"$work/報告.txt"


# The checks below the UTF-8 host text ones were made for Shift_JIS host
# text (half-width katakana arrive full-width there) and keep it.
export VEXOR_HOST_CHARSET=Shift_JIS

send_and_check() {  # auth-type exim-authenticator
  local auth=$1 seen=$2 subject="日本語の件名 $target $1 $(date +%s%N)"
  LC_ALL=C.UTF-8 run_vexor send --server "127.0.0.1:$port:30" \
    --from "送信者 <sender@vexor.test>" --login "$user" --password-file "$(native_path "$work/password")" --auth "$auth" \
    --to "first@example.org" --to "二番目 <second@example.org>" --cc "copy@example.org" --bcc "hidden@example.org" \
    --subject "$subject" --body-file "$(native_path "$work/body.txt")" \
    --attach "$(native_path "$work/data.bin")" --attach "$(native_path "$work/報告.txt")"
  record $? "$target: vexor send with $auth failed"
  python3 "$here/delivered.py" check "$work/exim" --subject "$subject" --auth "$seen" \
    --from sender@vexor.test --to first@example.org --to second@example.org --cc copy@example.org \
    --rcpt first@example.org --rcpt second@example.org --rcpt copy@example.org --rcpt hidden@example.org \
    --body-file "$work/body-delivered.txt" --attach "$work/data.bin" --attach "$work/報告.txt"
  record $? "$target: the $auth message did not come back as sent"
}

background_and_check() {
  local subject="バックグラウンド $target $(date +%s%N)" log="$work/background-$target.log"
  VEXOR_SMTP_PASSWORD=$(cat "$work/password") LC_ALL=C.UTF-8 run_vexor send --background "$(native_path "$log")" \
    --server "127.0.0.1:$port:30" --from "sender@vexor.test" --login "$user" --auth cram-md5 \
    --to "later@example.org" --subject "$subject" --body-file "$(native_path "$work/body.txt")" \
    --attach "$(native_path "$work/data.bin")"
  record $? "$target: vexor send --background failed"
  python3 "$here/delivered.py" check "$work/exim" --subject "$subject" --auth cram --wait 30 \
    --from sender@vexor.test --to later@example.org --rcpt later@example.org \
    --body-file "$work/body-delivered.txt" --attach "$work/data.bin"
  record $? "$target: the background message did not come back as sent"
  for _ in $(seq 1 100); do grep -q "end " "$log" 2>/dev/null && break; sleep 0.1; done
  grep -q "end   127.0.0.1:$port:30 " "$log"
  record $? "$target: the background sender logged no end line: $(cat "$log" 2>/dev/null)"
  if grep -q "$(cat "$work/password")" "$log"; then record 1 "$target: the log shows the password"; fi
  # The sender deletes its hand-off file, which held the password.
  sleep 0.5
  if grep -lsF "$(cat "$work/password")" "${TMPDIR:-/tmp}"/*.txt "$root"/build/wine*prefix/drive_c/users/*/Temp/*.txt \
       "$root"/build/wine*prefix/drive_c/users/*/AppData/Local/Temp/*.txt 2>/dev/null | grep -q .; then
    record 1 "$target: a file with the password was left behind"
  fi
}

# The body from standard input, extra header lines, Reply-To and a sender
# without a display name; no attachment, so the message is one part.
options_and_check() {
  local subject="options $target $(date +%s%N)"
  sed 's/半角ｶﾀｶﾅ/半角カタカナ/' "$work/body.txt" | LC_ALL=C.UTF-8 VEXOR_SMTP_PASSWORD=$(cat "$work/password") \
    run_vexor send --server "127.0.0.1:$port:30" --from sender@vexor.test --login "$user" \
    --to "first@example.org" --reply-to "answers@example.org" --header "X-Priority: 1" \
    --header "X-Vexor-Note: sent by vexor" --subject "$subject" --body-file -
  record $? "$target: vexor send with options failed"
  python3 "$here/delivered.py" check "$work/exim" --subject "$subject" --auth login \
    --to first@example.org --rcpt first@example.org --header "X-Priority=1" \
    --header "X-Vexor-Note=sent by vexor" --header "Reply-To=answers@example.org" \
    --body-file "$work/body-delivered.txt"
  record $? "$target: the message with options did not come back as sent"
}

# Shift_JIS text as it stands (a content-type override): the subject and
# the attachment's name start with one ASCII letter, so a word cut by bytes
# alone would split a double-byte character, which the email package's
# strict decoding shows as garbage.
other_charset_and_check() {
  local forty subject name
  forty=$(printf '件名%.0s' $(seq 1 20))
  subject="a${forty} $target $(date +%s%N)"
  name="b${forty}.txt"
  printf 'シフトJISの添付です。\n' >"$work/$name"
  printf 'シフトJISの本文です。\n' >"$work/sjis-body.txt"
  LC_ALL=C.UTF-8 VEXOR_SMTP_PASSWORD=$(cat "$work/password") run_vexor send --server "127.0.0.1:$port:30" \
    --from sender@vexor.test --login "$user" --to "first@example.org" \
    --content-type "text/plain; charset=Shift_JIS" --subject "$subject" \
    --body-file "$(native_path "$work/sjis-body.txt")" --attach "$(native_path "$work/$name")"
  record $? "$target: vexor send in Shift_JIS failed"
  python3 "$here/delivered.py" check "$work/exim" --subject "$subject" --auth login --to first@example.org \
    --body-file "$work/sjis-body.txt" --attach "$work/$name"
  record $? "$target: the Shift_JIS message did not come back as sent"
}

# UTF-8 mail: names and subject beyond JIS X 0208 (code page 932
# extensions), a recipient whose address is not ASCII (SMTPUTF8), a Japanese
# body (Base64) and a mostly ASCII one (quoted-printable).
utf8_and_check() {
  local subject="UTF-8 件名 ①㈱髙 $target $(date +%s%N)" plain="UTF-8 plain $target $(date +%s%N)"
  printf 'こんにちは ①②③ 髙橋さん\n.点で始まる行\n' >"$work/utf8-body.txt"
  LC_ALL=C.UTF-8 VEXOR_SMTP_PASSWORD=$(cat "$work/password") run_vexor send --utf8 --server "127.0.0.1:$port:30" \
    --from "送信者 <sender@vexor.test>" --login "$user" --to "山田 太郎 <yamada@example.org>" --to "太郎@例え.jp" \
    --subject "$subject" --body-file "$(native_path "$work/utf8-body.txt")" --attach "$(native_path "$work/報告.txt")"
  record $? "$target: vexor send --utf8 failed"
  python3 "$here/delivered.py" check "$work/exim" --subject "$subject" --auth login --from sender@vexor.test \
    --to yamada@example.org --to "太郎@例え.jp" --to-name "山田 太郎" --rcpt yamada@example.org --rcpt "太郎@例え.jp" \
    --charset utf-8 --encoding base64 --body-file "$work/utf8-body.txt" --attach "$work/報告.txt"
  record $? "$target: the UTF-8 message did not come back as sent"
  printf 'Plain words with one mark: ①\n' >"$work/utf8-plain.txt"
  LC_ALL=C.UTF-8 VEXOR_SMTP_PASSWORD=$(cat "$work/password") run_vexor send --utf8 --server "127.0.0.1:$port:30" \
    --from sender@vexor.test --login "$user" --to first@example.org --subject "$plain" \
    --body-file "$(native_path "$work/utf8-plain.txt")"
  record $? "$target: vexor send --utf8 of a plain body failed"
  python3 "$here/delivered.py" check "$work/exim" --subject "$plain" --to first@example.org \
    --charset utf-8 --encoding quoted-printable --body-file "$work/utf8-plain.txt"
  record $? "$target: the quoted-printable UTF-8 message did not come back as sent"
}

# UTF-8 host text (the command's own under a UTF-8 locale): every text
# arrives exactly as written, ISO-2022-JP where it carries the text, UTF-8
# otherwise; subject, body and attachment name each hold the text.
utf8_host_and_check() {
  local text charset i=0 names
  while IFS='|' read -r charset text; do
    i=$((i + 1))
    # ISO-2022-JP display names keep the blank before '<' in their word, as
    # they always have; only the UTF-8 ones are compared.
    names=()
    [ "$charset" = utf-8 ] && names=(--to-name "$text")
    local subject="$text $target $i $(date +%s%N)" name="$text $i.txt"
    printf '%s\n二行目 %s\n' "$text" "$i" >"$work/host-body-$i.txt"
    printf 'attachment %s\n' "$i" >"$work/$name"
    LC_ALL=C.UTF-8 VEXOR_HOST_CHARSET=UTF-8 VEXOR_SMTP_PASSWORD=$(cat "$work/password") \
      run_vexor send --server "127.0.0.1:$port:30" --from "送信者 <sender@vexor.test>" --login "$user" \
      --to "$text <first@example.org>" --subject "$subject" --body-file "$(native_path "$work/host-body-$i.txt")" \
      --attach "$(native_path "$work/$name")"
    record $? "$target: vexor send of UTF-8 host text '$text' failed"
    python3 "$here/delivered.py" check "$work/exim" --subject "$subject" --auth login --from sender@vexor.test \
      --to first@example.org "${names[@]}" --charset "$charset" --body-file "$work/host-body-$i.txt" \
      --attach "$work/$name"
    record $? "$target: UTF-8 host text '$text' did not come back as written"
  done <<'TEXTS'
utf-8|Résumé – café
utf-8|Ελληνικά
iso-2022-jp|Привет мир
utf-8|𠮷野家
utf-8|絵文字 😀
utf-8|①㈱髙﨑 ｶﾀｶﾅ
iso-2022-jp|会議資料のお知らせ
TEXTS
  # The background sender takes the command's host text with the hand-off.
  local subject="バックグラウンド Résumé 😀 $target $(date +%s%N)" log="$work/background-utf8-$target.log"
  printf 'Grüße 😀\n' >"$work/background-utf8.txt"
  VEXOR_SMTP_PASSWORD=$(cat "$work/password") LC_ALL=C.UTF-8 VEXOR_HOST_CHARSET= run_vexor send \
    --background "$(native_path "$log")" --server "127.0.0.1:$port:30" --from "sender@vexor.test" --login "$user" \
    --to "later@example.org" --subject "$subject" --body-file "$(native_path "$work/background-utf8.txt")"
  record $? "$target: vexor send --background in UTF-8 host text failed"
  python3 "$here/delivered.py" check "$work/exim" --subject "$subject" --wait 30 --to later@example.org \
    --charset utf-8 --body-file "$work/background-utf8.txt"
  record $? "$target: the background message in UTF-8 host text did not come back as written"
}

# The same Exim on ::1, its address in brackets.
ipv6_and_check() {
  if ! has_ipv6_loopback; then echo "   (no ::1 here: the IPv6 send is skipped)"; return; fi
  local subject="IPv6 $target $(date +%s%N)"
  LC_ALL=C.UTF-8 VEXOR_SMTP_PASSWORD=$(cat "$work/password") run_vexor send --server "[::1]:$port:30" \
    --from sender@vexor.test --login "$user" --auth cram-md5 --to first@example.org --subject "$subject" \
    --body-file "$(native_path "$work/body.txt")"
  record $? "$target: vexor send to [::1] failed"
  python3 "$here/delivered.py" check "$work/exim" --subject "$subject" --auth cram --to first@example.org \
    --rcpt first@example.org --body-file "$work/body-delivered.txt"
  record $? "$target: the message sent to [::1] did not come back as sent"
}

wrong_password() {
  (umask 077; printf 'wrong\n' >"$work/wrong")
  local out
  out=$(LC_ALL=C.UTF-8 run_vexor send --server "127.0.0.1:$port" --from sender@vexor.test --login "$user" \
    --password-file "$(native_path "$work/wrong")" --auth cram-md5 --to a@example.org --subject x 2>&1)
  local rc=$?
  [ $rc -eq 5 ] && printf '%s' "$out" | grep -q '535'
  record $? "$target: a wrong password gave status $rc and '$out'"
}

for target in "${targets[@]}"; do
  target_built || continue
  echo "== SMTP integration, $target"
  send_and_check login login
  # The conversation with --verbose: the AUTH answers masked.
  LC_ALL=C.UTF-8 run_vexor send --server "127.0.0.1:$port:30" --from sender@vexor.test --login "$user" \
    --password-file "$(native_path "$work/password")" --to first@example.org --subject "traced $target" \
    --body "$(printf 'one\ntwo\nthree\nfour\nfive\nsix')" --verbose 2>"$work/trace-raw" >/dev/null
  rc=$?
  tr -d '\r' <"$work/trace-raw" >"$work/trace"
  secret=$(head -1 "$work/password")
  [ $rc -eq 0 ] && [ "$(grep -c '^[0-9:.]\{12\} > <secret>$' "$work/trace")" -eq 2 ] && grep -q ' < 235' "$work/trace" &&
    grep -q ' \* body: ' "$work/trace" && ! grep -q ' > six$' "$work/trace" && ! grep -qF "$secret" "$work/trace" &&
    ! grep -qF "$(printf '%s' "$secret" | base64)" "$work/trace"
  record $? "$target: send --verbose traced '$(cat "$work/trace")'"
  send_and_check cram-md5 cram
  ipv6_and_check
  background_and_check
  options_and_check
  other_charset_and_check
  utf8_and_check
  utf8_host_and_check
  wrong_password
done
echo "smtp integration: $passed passed, $failed failed"
exit $status
