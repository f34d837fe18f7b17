#!/usr/bin/env bash
# The main job, end to end on this machine: builds both targets, starts a
# private SMTP server (Exim on a loopback port), sends a Japanese message
# with an attachment through `vexor send` with STARTTLS and AUTH CRAM-MD5 from libvexor.so,
# from Vexor.dll under Wine and from the 64-bit Vexor.dll under 64-bit Wine, shows the delivered mail decoded by
# Python's email package, fetches it back over POP3 with TLS from a private Dovecot
# serving the maildir Exim delivered into (`vexor pop3` LIST, then SAVE from
# each target) and over IMAP with TLS from the same Dovecot (`vexor imap`
# UIDL, then SAVE from each target, the same bytes as over POP3), reads the
# saved mail back with every target's `vexor read` (the 64-bit one too),
# sends and reads back a message in UTF-8 host text with characters Shift_JIS
# lacks, reads a UTF-8 message written by Python's email package on both
# targets in each host text,
# lists it sorted by date with `vexor sort`, uploads and downloads the
# attachment over FTP to a private pyftpdlib server from both targets and shows that
# the bytes match, then starts a private OpenID provider (oidc-provider)
# with an Exim and a Dovecot that check its tokens, sends through that Exim
# and lists the mail over IMAP from that Dovecot from both targets with
# tokens the library got itself for an account of the account file
# (client credentials, private_key_jwt), and stops the servers.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/setup.sh
export VEXOR_WINEPREFIX="$root/build/wineprefix"
export VEXOR_WINE64PREFIX="$root/build/wine64prefix"
work=$(mktemp -d "${TMPDIR:-/tmp}/vexor-main-job.XXXXXX")
chmod 755 "$work"
cleanup() {
  tests/dovecot/dovecot-server.sh stop "$work/dovecot" || true
  tests/exim/exim-server.sh stop "$work/exim" || true
  tests/ftp/ftp-servers.sh stop "$work/ftp" || true
  tests/oauth/rig.sh stop "$work/oauth" >/dev/null 2>&1 || true
  WINEPREFIX="$VEXOR_WINEPREFIX" wineserver -k >/dev/null 2>&1 || true
  WINEPREFIX="$VEXOR_WINE64PREFIX" wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

if [ ! -d "$VEXOR_WINEPREFIX" ]; then
  WINEPREFIX="$VEXOR_WINEPREFIX" WINEARCH=win32 WINEDEBUG=-all LC_ALL=ja_JP.UTF-8 wineboot -i >/dev/null 2>&1 || true  # a first boot may report failure and still make the prefix
fi
if [ ! -d "$VEXOR_WINE64PREFIX" ]; then
  cmake/wine64-run.sh wineboot -i >/dev/null 2>&1 || true
fi
for preset in native windows windows64; do
  cmake --preset "$preset" -Wno-dev >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)" >/dev/null
done
echo "libvexor.so:         $(build/native/bin/vexor version)"
echo "Vexor.dll (Wine):    $(cmake/wine-run.sh build/windows/bin/vexor.exe version | tr -d '\r')"
echo "Vexor.dll (64-bit):  $(cmake/wine64-run.sh build/windows64/bin/vexor.exe version | tr -d '\r')"

# A test CA made here signs the server's certificate; VEXOR_CA_FILE names it.
bash tests/tls/make-certs.sh "$work/certs"
tests/exim/exim-server.sh start "$work/exim" "$work/certs"
port=$(cat "$work/exim/port-good-starttls")
echo "SMTP server:         Exim on localhost:$port, STARTTLS with a test CA, user $(cat "$work/exim/user"), AUTH CRAM-MD5"
echo

cat >"$work/本文.txt" <<'TEXT'
お世話になっております。
来週の会議の資料を添付いたします。
よろしくお願いいたします。
TEXT
printf '議題,時間\n予算,30分\n日程,15分\n' >"$work/会議資料.csv"

send() {  # label, vexor command..., then the path form of the work folder
  local label=$1 folder=$2
  shift 2
  echo "== sending through $label"
  VEXOR_CA_FILE="$folder/certs/ca.pem" LC_ALL=C.UTF-8 "$@" send --server "localhost:$port:30" --starttls \
    --from "山田太郎 <yamada@vexor.test>" \
    --login "$(cat "$work/exim/user")" --password-file "$folder/exim/password" --auth cram-md5 \
    --to "鈴木花子 <suzuki@example.org>" --cc "sato@example.org" \
    --subject "会議資料の送付 ($label)" \
    --body-file "$folder/本文.txt" --attach "$folder/会議資料.csv"
}
send libvexor.so "$work" build/native/bin/vexor
send "Vexor.dll" "Z:${work//\//\\}" cmake/wine-run.sh build/windows/bin/vexor.exe
send "Vexor.dll 64-bit" "Z:${work//\//\\}" cmake/wine64-run.sh build/windows64/bin/vexor.exe

echo
echo "== delivered, as Python's email package reads it"
python3 tests/exim/delivered.py check "$work/exim" --subject "会議資料の送付 (libvexor.so)" --auth cram --tls \
  --from yamada@vexor.test --to suzuki@example.org --cc sato@example.org \
  --rcpt suzuki@example.org --rcpt sato@example.org \
  --body-file "$work/本文.txt" --attach "$work/会議資料.csv" >/dev/null
python3 tests/exim/delivered.py check "$work/exim" --subject "会議資料の送付 (Vexor.dll)" --auth cram --tls \
  --from yamada@vexor.test --to suzuki@example.org --cc sato@example.org \
  --rcpt suzuki@example.org --rcpt sato@example.org \
  --body-file "$work/本文.txt" --attach "$work/会議資料.csv" >/dev/null
python3 tests/exim/delivered.py check "$work/exim" --subject "会議資料の送付 (Vexor.dll 64-bit)" --auth cram --tls \
  --from yamada@vexor.test --to suzuki@example.org --cc sato@example.org \
  --rcpt suzuki@example.org --rcpt sato@example.org \
  --body-file "$work/本文.txt" --attach "$work/会議資料.csv" >/dev/null
python3 tests/exim/delivered.py show "$work/exim"
echo "== the three messages arrived as sent"

# The vexor command's host text is UTF-8 under a UTF-8 locale: nothing
# passes through Shift_JIS, so what it lacks arrives too (in UTF-8 mail;
# text that ISO-2022-JP carries still goes out as ISO-2022-JP).
echo
utf8_subject="Résumé – 会議 ✓ 𠮷 😀 ｶﾀｶﾅ ①"
printf 'Grüße aus Tōkyō – 𠮷野家 😀\n' >"$work/utf8-body.txt"
echo "== sending in UTF-8 host text through libvexor.so: $utf8_subject"
VEXOR_CA_FILE="$work/certs/ca.pem" LC_ALL=C.UTF-8 build/native/bin/vexor send --server "localhost:$port:30" --starttls \
  --from "山田太郎 <yamada@vexor.test>" --login "$(cat "$work/exim/user")" --password-file "$work/exim/password" \
  --auth cram-md5 --to "Zoë <zoe@example.org>" --subject "$utf8_subject" --body-file "$work/utf8-body.txt"
python3 tests/exim/delivered.py check "$work/exim" --subject "$utf8_subject" --auth cram --tls \
  --to zoe@example.org --to-name "Zoë" --charset utf-8 --body-file "$work/utf8-body.txt"
python3 tests/exim/delivered.py show "$work/exim" --subject-contains "Résumé"
# The delivered file, with the CR LF line ends a POP3 retrieval saves.
python3 - "$work/exim/mail/new" "$utf8_subject" "$work/utf8-delivered.txt" <<'PY'
import email, email.policy, os, sys
folder, subject, out = sys.argv[1:]
for name in sorted(os.listdir(folder)):
    data = open(os.path.join(folder, name), "rb").read()
    if str(email.message_from_bytes(data, policy=email.policy.default)["Subject"]) == subject:
        open(out, "wb").write(data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n"))
        break
else:
    sys.exit("no delivered message with subject %r" % subject)
PY
echo "== and read back by vexor read in UTF-8 host text (libvexor.so, then Vexor.dll)"
for out in "$(LC_ALL=C.UTF-8 build/native/bin/vexor read "$work/utf8-delivered.txt" --select 'Subject:')" \
           "$(LC_ALL=C.UTF-8 cmake/wine-run.sh build/windows/bin/vexor.exe read "Z:${work//\//\\}\\utf8-delivered.txt" \
               --select 'Subject:' | tr -d '\r')"; do
  printf '%s\n' "$out" | sed 's/^/    /'
  printf '%s\n' "$out" | grep -qxF "Subject: $utf8_subject"
  printf '%s\n' "$out" | grep -qxF "Body: Grüße aus Tōkyō – 𠮷野家 😀"
done
echo "== every character arrived and came back"

echo
VEXOR_DOVECOT_IMAP=1 VEXOR_DOVECOT_CERT="$work/certs/good" tests/dovecot/dovecot-server.sh start "$work/dovecot" "$work/exim/mail"
pop3_port=$(cat "$work/dovecot/tls-port")
echo "POP3 server:         Dovecot on localhost:$pop3_port, TLS with the test CA, user $(cat "$work/dovecot/user"), APOP, serving Exim's maildir"
mkdir -p "$work/received"
chmod 777 "$work/received"
pop3() {  # target (libvexor.so or Vexor.dll), then the POP3 command and its options
  local target=$1 folder=$work program=(build/native/bin/vexor)
  shift
  if [ "$target" = Vexor.dll ]; then
    folder="Z:${work//\//\\}"
    program=(cmake/wine-run.sh build/windows/bin/vexor.exe)
  fi
  VEXOR_CA_FILE="$folder/certs/ca.pem" LC_ALL=C.UTF-8 "${program[@]}" pop3 "localhost:$pop3_port:30" --tls --user "$(cat "$work/dovecot/user")" \
    --password-file "$folder/dovecot/password" --apop-only "$@" | tr -d '\r'
}
echo "== the mailbox, listed over POP3 by libvexor.so (Subject, From, Date)"
pop3 libvexor.so LIST
# Each target saves the first copy of the message it sent.
for target in libvexor.so Vexor.dll; do
  if [ "$target" = libvexor.so ]; then
    saved=$(pop3 "$target" SAVE 1 --folder "$work/received")
    path=$saved
  else
    # The Windows program names the folder and its file in Windows form.
    saved=$(pop3 "$target" SAVE 3 --folder "Z:${work//\//\\}\\received")
    path=${saved#Z:}
    path=${path//\\//}
  fi
  echo "== saved by $target over POP3: $saved ($(stat -c %s "$path") bytes)"
  if [ "$target" = libvexor.so ]; then saved_mail=$path; fi
done
received_folder="$work/received"

imap_port=$(cat "$work/dovecot/imaps-port")
echo
echo "IMAP server:         the same Dovecot on localhost:$imap_port, TLS with the test CA"
mkdir -p "$work/imap-received"
chmod 777 "$work/imap-received"
imap() {  # target (libvexor.so or Vexor.dll), then the IMAP command and its options
  local target=$1 folder=$work program=(build/native/bin/vexor)
  shift
  if [ "$target" = Vexor.dll ]; then
    folder="Z:${work//\//\\}"
    program=(cmake/wine-run.sh build/windows/bin/vexor.exe)
  fi
  VEXOR_CA_FILE="$folder/certs/ca.pem" LC_ALL=C.UTF-8 "${program[@]}" imap "localhost:$imap_port:30" --tls \
    --user "$(cat "$work/dovecot/user")" --password-file "$folder/dovecot/password" "$@" | tr -d '\r'
}
echo "== the mailbox's unique ids over IMAP (UIDVALIDITY.UID), listed by libvexor.so"
imap libvexor.so UIDL
for target in libvexor.so Vexor.dll; do
  if [ "$target" = libvexor.so ]; then
    saved=$(imap "$target" SAVE 1 --folder "$work/imap-received")
    path=$saved
    pop3_copy=$saved_mail
  else
    saved=$(imap "$target" SAVE 3 --folder "Z:${work//\//\\}\\imap-received")
    path=${saved#Z:}
    path=${path//\\//}
    pop3_copy=$(ls -d "$work"/received/* | grep -v "^$saved_mail\$" | head -n 1)
  fi
  echo "== saved by $target over IMAP: $saved ($(stat -c %s "$path") bytes)"
  # Both are the message as the server stores it, byte for byte.
  cmp "$pop3_copy" "$path"
done
echo "== both targets saved over IMAP the bytes they saved over POP3"

# vexor read decodes a saved mail file: the fetched one when a step above
# sets saved_mail, else a message as Exim delivered it, with the CR LF line
# ends a POP3 retrieval saves (Exim's mail folder keeps LF alone).
if [ -n "${saved_mail:-}" ]; then
  saved=$saved_mail
else
  saved="$work/saved-mail.txt"
  sed 's/$/\r/' "$(ls -d "$work"/exim/mail/new/* | head -n 1)" >"$saved"
fi
mkdir "$work/read-native" "$work/read-windows" "$work/read-windows64"
echo
echo "== the saved mail read by vexor read (libvexor.so)"
LC_ALL=C.UTF-8 build/native/bin/vexor read "$saved" --save "$work/read-native"
cmp "$work/会議資料.csv" "$work/read-native/会議資料.csv"
echo "== and by Vexor.dll under Wine"
LC_ALL=C.UTF-8 cmake/wine-run.sh build/windows/bin/vexor.exe read "Z:${saved//\//\\}" \
  --save "Z:${work//\//\\}\\read-windows" | tr -d '\r' | grep -e '^Body: ' -e '^File: '
cmp "$work/会議資料.csv" "$work/read-windows/会議資料.csv"
echo "== and by the 64-bit Vexor.dll under 64-bit Wine"
LC_ALL=C.UTF-8 cmake/wine64-run.sh build/windows64/bin/vexor.exe read "Z:${saved//\//\\}" \
  --save "Z:${work//\//\\}\\read-windows64" | tr -d '\r' | grep -e '^Body: ' -e '^File: '
cmp "$work/会議資料.csv" "$work/read-windows64/会議資料.csv"
echo "== every target wrote the attachment as sent"

# Mail as today's mailers write it: UTF-8 from Python's email package (the
# subject in UTF-8 words, a quoted-printable UTF-8 body, the attachment's
# name in RFC 2231 form), read by both targets in UTF-8 host text with every
# character, and in Shift_JIS host text with '?' where Shift_JIS has no form
# (the umlaut, the dash, the emoji). The name on disk reads the same in both.
utf8_mail="$work/utf8-mail.txt"
python3 - "$utf8_mail" <<'PY'
import email.policy, sys
from email.message import EmailMessage
m = EmailMessage(policy=email.policy.default.clone(linesep="\r\n"))
m["From"], m["To"], m["Subject"] = "tanaka@example.org", "suzuki@example.org", "UTF-8 の件名 – ①②"
m.set_content("UTF-8 で書かれた本文です。\nGrüße – 😀\n", charset="utf-8", cte="quoted-printable")
m.add_attachment("報告です。\n".encode(), maintype="text", subtype="plain", filename="令和六年度の報告書.txt")
open(sys.argv[1], "wb").write(m.as_bytes())
PY
printf '報告です。\n' >"$work/utf8-report.txt"
for charset in UTF-8 Shift_JIS; do
  mkdir "$work/utf8-native-$charset" "$work/utf8-windows-$charset"
  echo
  echo "== a UTF-8 message written by Python's email package, read by vexor read in $charset host text (libvexor.so)"
  LC_ALL=C.UTF-8 VEXOR_HOST_CHARSET=$charset build/native/bin/vexor read "$utf8_mail" --save "$work/utf8-native-$charset" |
    tee "$work/utf8-native-$charset.out" | grep -e '^Subject: ' -e '^Body: ' -e '^Gr' -e '^File: '
  echo "== and by Vexor.dll under Wine"
  LC_ALL=C.UTF-8 VEXOR_HOST_CHARSET=$charset cmake/wine-run.sh build/windows/bin/vexor.exe read "Z:${utf8_mail//\//\\}" \
    --save "Z:${work//\//\\}\\utf8-windows-$charset" | tr -d '\r' | tee "$work/utf8-windows-$charset.out" |
    grep -e '^Subject: ' -e '^Body: ' -e '^Gr' -e '^File: '
  for out in "$work/utf8-native-$charset.out" "$work/utf8-windows-$charset.out"; do
    if [ "$charset" = UTF-8 ]; then
      grep -qx 'Subject: UTF-8 の件名 – ①②' "$out"
      grep -qx 'Grüße – 😀' "$out"
    else
      grep -qx 'Subject: UTF-8 の件名 ? ①②' "$out"
      grep -qx 'Gr??e ? ?' "$out"
    fi
    grep -qx 'Body: UTF-8 で書かれた本文です。' "$out"
  done
  cmp "$work/utf8-report.txt" "$work/utf8-native-$charset/令和六年度の報告書.txt"
  cmp "$work/utf8-report.txt" "$work/utf8-windows-$charset/令和六年度の報告書.txt"
done
echo "== both targets read the UTF-8 message: every character in UTF-8 host text, '?' for what Shift_JIS lacks in Shift_JIS host text"

# vexor sort lists the received mail oldest first: the folder a POP3 step
# above fetched into when it sets received_folder, else the delivered
# messages saved with CR LF.
if [ -n "${received_folder:-}" ]; then
  inbox=$received_folder
else
  inbox="$work/inbox"
  mkdir "$inbox"
  for delivered in "$work"/exim/mail/new/*; do sed 's/$/\r/' "$delivered" >"$inbox/$(basename "$delivered").txt"; done
fi
echo
echo "== the received mail sorted by date (vexor sort, libvexor.so), each with vexor read --select"
LC_ALL=C.UTF-8 build/native/bin/vexor sort "$inbox" --key Date: | while read -r path; do
  echo "$path"
  LC_ALL=C.UTF-8 build/native/bin/vexor read "$path" --select 'Date:Subject:nobody:' | sed 's/^/    /'
done
echo "== newest first, sent through Vexor.dll, by Vexor.dll under Wine"
LC_ALL=C.UTF-8 cmake/wine-run.sh build/windows/bin/vexor.exe sort "Z:${inbox//\//\\}" --key Date: --desc \
  --filter 'Subject:=(Vexor.dll)' | tr -d '\r'
echo "== both messages arrived as sent"

echo
tests/ftp/ftp-servers.sh start pyftpdlib "$work/ftp"
ftp_port=$(cat "$work/ftp/port")
echo "FTP server:          pyftpdlib on 127.0.0.1:$ftp_port, user $(cat "$work/ftp/user"), passive mode"
ftp_with() {  # label, path form of the work folder, the vexor command, --, the operation
  local label=$1 folder=$2 program=()
  shift 2
  while [ "$1" != -- ]; do program+=("$1"); shift; done
  shift
  LC_ALL=C.UTF-8 "${program[@]}" ftp "127.0.0.1:$ftp_port:30" --user "$(cat "$work/ftp/user")" \
    --password-file "$folder/ftp/password" --log "$folder/ftp-$label.log" "$@"
}
wine_work="Z:${work//\//\\}"
echo "== uploading 会議資料.csv through libvexor.so and through Vexor.dll"
ftp_with libvexor.so "$work" build/native/bin/vexor -- put "$work/会議資料.csv" from-libvexor.csv
ftp_with Vexor.dll "$wine_work" cmake/wine-run.sh build/windows/bin/vexor.exe -- \
  put "$wine_work\\会議資料.csv" from-vexor-dll.csv
echo "== downloading each through the other target"
ftp_with libvexor.so "$work" build/native/bin/vexor -- get from-vexor-dll.csv "$work/back-libvexor.csv"
ftp_with Vexor.dll "$wine_work" cmake/wine-run.sh build/windows/bin/vexor.exe -- \
  get from-libvexor.csv "$wine_work\\back-vexor-dll.csv"
for copy in "$work/ftp/home/from-libvexor.csv" "$work/ftp/home/from-vexor-dll.csv" \
            "$work/back-libvexor.csv" "$work/back-vexor-dll.csv"; do
  cmp "$work/会議資料.csv" "$copy"
  echo "  $(sha256sum <"$copy" | cut -c1-16)  $(basename "$copy")"
done
echo "  $(sha256sum <"$work/会議資料.csv" | cut -c1-16)  会議資料.csv (the original)"
grep -h "bytes \(sent\|received\) in" "$work"/ftp-*.log | tr -d '\r' | sed 's/^/  log: /'
echo "== the attachment went up and came back byte for byte"

# OAuth 2.0: the library gets its own tokens from the provider the rig
# starts, for an account that signs its client assertion with a key.
echo
bash tests/oauth/rig.sh start "$work/oauth" >"$work/oauth-rig.log" 2>&1 || { cat "$work/oauth-rig.log"; exit 1; }
. "$work/oauth/rig.env"
echo "OAuth provider:      oidc-provider at $OAUTH_ISSUER (HTTPS, the test CA), client vexor-jwt (private_key_jwt)"
echo "Mail servers:        Exim on 127.0.0.1:$SMTP_PORT (STARTTLS) and Dovecot on 127.0.0.1:$IMAPS_PORT (TLS), checking tokens by introspection"
oauth_with() {  # label, path form (native or wine), the vexor command..., then its arguments
  local label=$1 form=$2 program=()
  shift 2
  while [ "$1" != -- ]; do program+=("$1"); shift; done
  shift
  p() { if [ "$form" = wine ]; then echo "Z:${1//\//\\}"; else echo "$1"; fi; }
  label=${label// /-}
  mkdir -p "$work/oauth-$label/vexor"
  cat >"$work/oauth-$label/vexor/accounts" <<ACCOUNT
account office
  user $MAILBOX_USER
  auth xoauth2
  cacert $(p "$OAUTH_CA")
  oauth-issuer $OAUTH_ISSUER
  oauth-client-id vexor-jwt
  oauth-client-auth private-key-jwt
  oauth-key-file $(p "$OAUTH_DIR/jwt.key")
  oauth-key-id vexor-rig-key
  oauth-scope mail
  oauth-store $(p "$work/oauth-$label/store")
ACCOUNT
  chmod 600 "$work/oauth-$label/vexor/accounts"
  XDG_CONFIG_HOME=$(p "$work/oauth-$label") LC_ALL=C.UTF-8 "${program[@]}" "$@" | tr -d '\r'
}
for target in libvexor.so Vexor.dll "Vexor.dll 64-bit"; do
  case $target in
    libvexor.so) run=(native build/native/bin/vexor) ;;
    Vexor.dll) run=(wine cmake/wine-run.sh build/windows/bin/vexor.exe) ;;
    *) run=(wine cmake/wine64-run.sh build/windows64/bin/vexor.exe) ;;
  esac
  echo "== sending through Exim with a token $target got itself (vexor send --account office, XOAUTH2)"
  oauth_with "$target" "${run[@]}" -- send --account office --server "127.0.0.1:$SMTP_PORT:30" --starttls \
    --from "山田太郎 <yamada@vexor.test>" --to "suzuki@example.org" --subject "OAuth で送信 ($target)" \
    --body "トークンはライブラリが自分で取得しました。"
  echo "== the mailbox over IMAP from Dovecot with the same token (OAUTHBEARER), by $target"
  oauth_with "$target" "${run[@]}" -- imap --account office "127.0.0.1:$IMAPS_PORT:30" --tls --auth oauthbearer LIST
done
echo "== the provider handed out $(grep -c '^token 200 vexor-jwt ' "$OAUTH_DIR/requests.log") access tokens, one a target, for two logins each"
echo "== stopping the servers"
