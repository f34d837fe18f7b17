#!/usr/bin/env bash
# Real FTP servers (vsftpd, pyftpdlib) driven by both targets' vexor ftp:
# a refused login, LIST, and STOR then RETR of a 3 MB
# binary file (type I) and a 3 MB text file (type A, CR LF lines) in passive
# and active mode, each coming back byte for byte, and the session log's
# statistics lines with a positive rate; with pyftpdlib a file name beyond
# Shift_JIS in UTF-8 host text (OPTS UTF8 ON), stored and listed under it.
#   integration.sh [native] [windows] [windows64]      (default: all three)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$root/tests/support/integration.sh"
integration_start ftp "$@"

servers=(vsftpd pyftpdlib)
cleanup() {
  for s in "${servers[@]}"; do "$here/ftp-servers.sh" stop "$work/$s"; done
}
at_exit cleanup
for s in "${servers[@]}"; do "$here/ftp-servers.sh" start "$s" "$work/$s" || exit 1; done

/usr/bin/python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]
with open(os.path.join(work, "data.bin"), "wb") as f:
    f.write(os.urandom(3 * 1024 * 1024))
# Type A: the servers may store other line ends, but what comes back in
# type A has CR LF again.
line = b"".join(bytes([32 + (i % 95)]) for i in range(70)) + b"\r\n"
with open(os.path.join(work, "text.txt"), "wb") as f:
    f.write(line * (3 * 1024 * 1024 // len(line)))
PY

for server in "${servers[@]}"; do
  port=$(cat "$work/$server/port")
  user=$(cat "$work/$server/user")
  cp "$work/$server/password" "$work/password-$server"
  for target in "${targets[@]}"; do
    what="$target against $server"
    log="$work/$server-$target.log"
    ftp() { run_vexor ftp "127.0.0.1:$port:30" --user "$user" \
              --password-file "$(native_path "$work/password-$server")" --log "$(native_path "$log")" "$@"; }

    # vsftpd takes anonymous logins only; pyftpdlib checks the password.
    folder=""; refused=(--user "$user" --password-file "$(native_path "$work/wrong")")
    if [ "$server" = vsftpd ]; then
      folder=files/; refused=(--user vexor --password-file "$(native_path "$work/password-$server")")
    fi
    (umask 077; echo "wrong" >"$work/wrong")
    run_vexor ftp "127.0.0.1:$port:30" "${refused[@]}" ls >/dev/null 2>"$work/err"
    rc=$?
    [ $rc -eq 5 ] && grep -q "login failed: 530" "$work/err"
    record $? "$what: a refused login gave status $rc and '$(tr -d '\r' <"$work/err")'"
    # The conversation on standard error, the password masked (vsftpd's
    # anonymous login sends one too); a command the server refuses.
    run_vexor ftp "127.0.0.1:$port:30" --user "$user" --password-file "$(native_path "$work/password-$server")" \
      --verbose cmd NOOP >/dev/null 2>"$work/err"
    rc=$?
    tr -d '\r' <"$work/err" >"$work/trace"
    [ $rc -eq 0 ] && grep -qE '^[0-9:.]{12} > PASS <secret>$' "$work/trace" && grep -q ' < 230' "$work/trace" &&
      ! grep -qF "$(head -1 "$work/password-$server")" "$work/trace"
    record $? "$what: --verbose traced '$(cat "$work/trace")'"
    run_vexor ftp "127.0.0.1:$port:30" --user "$user" --password-file "$(native_path "$work/password-$server")" \
      cmd "NOSUCHCOMMAND x" >/dev/null 2>"$work/err"
    rc=$?
    [ $rc -eq 6 ]
    record $? "$what: a refused command gave status $rc and '$(tr -d '\r' <"$work/err")'"

    for mode in passive active; do
      flag=""; [ $mode = active ] && flag=--active
      for file in data.bin text.txt; do
        type=""; [ $file = text.txt ] && type=--ascii
        remote="$folder$target-$mode-$file"
        rm -f "$work/back"
        ftp $flag $type put "$(native_path "$work/$file")" "$remote"
        record $? "$what: put $file ($mode${type:+, ascii})"
        ftp $flag $type get "$remote" "$(native_path "$work/back")"
        record $? "$what: get $file ($mode${type:+, ascii})"
        cmp -s "$work/$file" "$work/back"
        record $? "$what: $file came back changed ($mode${type:+, ascii})"
      done
      ftp $flag ls $folder >"$work/listing"
      record $? "$what: ls ($mode)"
      grep -q "$target-$mode-data.bin" "$work/listing"
      record $? "$what: the listing ($mode) names no $target-$mode-data.bin"
    done

    if [ "$server" = pyftpdlib ]; then
      name="資料 Résumé 😀 $target.txt"
      printf 'named %s\n' "$target" >"$work/$name"
      rm -f "$work/back"
      VEXOR_HOST_CHARSET=UTF-8 ftp put "$(native_path "$work/$name")" "$name"
      record $? "$what: put of a UTF-8 name"
      cmp -s "$work/$name" "$work/$server/home/$name"
      record $? "$what: the server holds no file named '$name'"
      VEXOR_HOST_CHARSET=UTF-8 ftp ls >"$work/listing"
      grep -qF "$name" "$work/listing"
      record $? "$what: the listing names no '$name'"
      VEXOR_HOST_CHARSET=UTF-8 ftp get "$name" "$(native_path "$work/back")" && cmp -s "$work/$name" "$work/back"
      record $? "$what: '$name' did not come back"
      grep -q "OPTS UTF8 ON" "$log"
      record $? "$what: no OPTS UTF8 ON in the log"
    fi

    # Over IPv6 the data connections come by EPSV and EPRT.
    if [ -f "$work/$server/ipv6" ]; then
      for flag in "" --active; do
        rm -f "$work/back"
        remote="$target-ipv6$flag-data.bin"
        ftp6() { run_vexor ftp "[::1]:$port:30" --user "$user" \
                   --password-file "$(native_path "$work/password-$server")" --log "$(native_path "$log")" "$@"; }
        ftp6 $flag put "$(native_path "$work/data.bin")" "$remote" && ftp6 $flag get "$remote" "$(native_path "$work/back")" &&
          cmp -s "$work/data.bin" "$work/back"
        record $? "$what: data.bin over IPv6 ${flag:-(passive)} did not come back"
      done
      tr -d '\r' <"$log" | grep -q "EPSV" && tr -d '\r' <"$log" | grep -qE "EPRT \|2\|::1\|[0-9]+\|"
      record $? "$what: the log shows no EPSV or EPRT"
    fi

    # Every transfer logged its statistics with a rate above zero.
    tr -d '\r' <"$log" | /usr/bin/python3 -c '
import re, sys
lines = [l for l in sys.stdin if re.search(r"bytes (received|sent) in", l)]
ok = len(lines) >= 8 and all(
    re.search(r"\d+ bytes (received|sent) in \d+\.\d\d seconds \((\d+\.\d\d) Kbytes/sec\)$", l.strip())
    and float(re.search(r"\((\d+\.\d\d) Kbytes", l).group(1)) > 0 for l in lines)
sys.exit(0 if ok else 1)'
    record $? "$what: the log lacks statistics lines with a positive rate"
    grep -q "PASS xxxxx" "$log" && ! grep -q "$(cat "$work/password-$server")" "$log"
    record $? "$what: the log shows the password"
  done
done

echo "FTP integration: $passed checks passed, $failed failed"
exit $status
