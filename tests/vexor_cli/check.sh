#!/bin/sh
# check.sh VEXOR SERVER [RUNNER]: runs the vexor command through RUNNER
# (Wine for the Windows build) on a UTF-8 terminal and checks output and
# status; SERVER is the scripted server program (script_server.cpp).
vexor=$1
server=$2
runner=${3:-}
export LC_ALL=C.UTF-8
failed=0
checked=0
work=$(mktemp -d "${TMPDIR:-/tmp}/vexor-cli.XXXXXX")
trap 'rm -rf "$work"' EXIT

# serve SCRIPT-LINES...: starts the scripted server with one step a line
# (script_server.cpp) and sets port; served checks that the client followed
# the script.
serve() {
  printf '%s\n' "$@" >"$work/script"; rm -f "$work/port"
  $runner "$server" "$work/script" "$work/port" 2>"$work/server-err" &
  server_pid=$!
  # Under Wine on a busy machine the program may take long to start.
  # A counted loop: the callers may have changed IFS for their script lines.
  tries=0
  while [ $tries -lt 1200 ] && [ ! -s "$work/port" ]; do sleep 0.1; tries=$((tries + 1)); done
  port=$(tr -d '\r' <"$work/port" 2>/dev/null)
  [ -n "$port" ] || echo "the scripted server did not start: $(cat "$work/server-err")"
}
served() {
  checked=$((checked + 1))
  if ! wait "$server_pid"; then
    echo "FAILED: $1: the server's script: $(tr -d '\r' <"$work/server-err")"
    failed=$((failed + 1))
  fi
}
run() { $runner "$vexor" "$@" >"$work/out" 2>"$work/err" </dev/null; echo $? >"$work/rc"; }
# run_password PASSWORD ARGS...: run with VEXOR_POP3_PASSWORD set.
run_password() { pw=$1; shift; VEXOR_POP3_PASSWORD=$pw $runner "$vexor" "$@" >"$work/out" 2>"$work/err" </dev/null; echo $? >"$work/rc"; }
run_stdin() { input=$1; shift; printf '%s' "$input" | $runner "$vexor" "$@" >"$work/out" 2>"$work/err"; echo $? >"$work/rc"; }
# expect STATUS OUTPUT-TEXT (stdout, CR removed) DESCRIPTION
expect() {
  checked=$((checked + 1))
  got_rc=$(cat "$work/rc")
  got=$(tr -d '\r' <"$work/out")
  if [ "$got_rc" != "$1" ] || [ "$got" != "$2" ]; then
    echo "FAILED: $3: status $got_rc (want $1), output '$got' (want '$2'), errors '$(tr -d '\r' <"$work/err")'"
    failed=$((failed + 1))
  fi
}
# expect_error STATUS TEXT-IN-STDERR DESCRIPTION
expect_error() {
  checked=$((checked + 1))
  got_rc=$(cat "$work/rc")
  if [ "$got_rc" != "$1" ] || { [ -n "$2" ] && ! tr -d '\r' <"$work/err" | grep -qF -- "$2"; }; then
    echo "FAILED: $3: status $got_rc (want $1), errors '$(tr -d '\r' <"$work/err")' (want '$2')"
    failed=$((failed + 1))
  fi
}

run --help; expect_error 0 "" "--help"
tr -d '\r' <"$work/out" | grep -q '^  send' || { echo "FAILED: --help lists no send"; failed=$((failed + 1)); }
run; expect_error 2 "usage: vexor" "no command"
run frobnicate; expect_error 2 "unknown command 'frobnicate'" "unknown command"
run sned; expect_error 2 "unknown command 'sned'; did you mean 'send'?" "misspelled command"
# Misspelled options get the option meant; "--" ends the options.
run send --server 127.0.0.1:1 --from a@x --too b@x; expect_error 2 "send: unknown option --too; did you mean --to?" "misspelled option"
run send --server 127.0.0.1:1 --from a@x --to b@x --pasword-file f; expect_error 2 "did you mean --password-file?" "misspelled long option"
run send --server 127.0.0.1:1 --from a@x --to b@x --xyzzy; expect_error 2 "unknown option --xyzzy" "unknown option without a near one"
grep -q "did you mean" "$work/err" && { echo "FAILED: a suggestion for --xyzzy"; failed=$((failed + 1)); }
run base64 encode -- --help; expect 0 "LS1oZWxw" "an operand after --"
run base64 -- decode-words --x; expect 0 "--x" "options end at --"
run_password p pop3 127.0.0.1:1 --user u LSIT; expect_error 2 "pop3: unknown command LSIT; did you mean LIST?" "misspelled POP3 command"
for command in send base64 read sort ftp pop3 oauth version; do
  run $command --help; expect_error 0 "" "$command --help"
  tr -d '\r' <"$work/out" | grep -q "^usage: vexor $command" || { echo "FAILED: $command --help"; failed=$((failed + 1)); }
done

# Options as other mail programs name them.
run send --server 127.0.0.1:1 --from a@x --to b@x --user u; expect_error 2 "send: unknown option --user; did you mean --login?" "send --user"
run send --server 127.0.0.1:1 --from a@x --to b@x --password pw
expect_error 2 "could be read by other users of the machine; give it with --password-file FILE, --password-command CMD, --account NAME, or VEXOR_SMTP_PASSWORD" "send --password"
run_password p pop3 127.0.0.1:1 --user u --password pw STAT; expect_error 2 "or VEXOR_POP3_PASSWORD" "pop3 --password"
run help send; expect_error 0 "" "help send"
tr -d '\r' <"$work/out" | grep -q "^usage: vexor send" || { echo "FAILED: vexor help send"; failed=$((failed + 1)); }
run help sned; expect_error 2 "did you mean 'send'?" "help of a misspelled command"
run -v version; expect 0 "vexor 1.0 (VEXOR.DLL = Dec 17 2000)" "-v before the command"
run base64 encode -v -- -v; expect 0 "LXY=" "-v among a command's options"
run base64 encod x; expect_error 2 "base64: unknown mode encod; did you mean encode?" "misspelled base64 mode"
VEXOR_FTP_PASSWORD=p run ftp 127.0.0.1:1:5 --user u gett x; expect_error 2 "ftp: unknown operation gett; did you mean get?" "misspelled ftp operation"
for unbracketed in '::1:2525' '[::1:2525'; do
  run send --server "$unbracketed" --from a@x --to b@x
  expect_error 2 "write an IPv6 address in brackets: [::1]:2525" "send --server $unbracketed"
  run_password p pop3 "$unbracketed" --user u STAT; expect_error 2 "write an IPv6 address in brackets: [::1]:2525" "pop3 $unbracketed"
  VEXOR_FTP_PASSWORD=p run ftp "$unbracketed" --user u ls
  expect_error 2 "write an IPv6 address in brackets: [::1]:2525" "ftp $unbracketed"
done
# Anonymous FTP needs no password source.
for user in anonymous ftp; do
  env -u VEXOR_FTP_PASSWORD $runner "$vexor" ftp 127.0.0.1:1:5 --user $user ls >"$work/out" 2>"$work/err" </dev/null; echo $? >"$work/rc"
  expect_error 3 "connection refused" "anonymous ftp as $user"
done

run version; expect 0 "vexor 1.0 (VEXOR.DLL = Dec 17 2000)" "version"
run --version; expect 0 "vexor 1.0 (VEXOR.DLL = Dec 17 2000)" "--version"
run --verbose version; expect 0 "vexor 1.0 (VEXOR.DLL = Dec 17 2000)" "--verbose before the command"
# Host text is UTF-8 under a UTF-8 or the C locale; VEXOR_HOST_CHARSET=Shift_JIS
# keeps Shift_JIS ("日本語" is 93FA 967B 8CEA there).
run base64 encode 日本語; expect 0 "5pel5pys6Kqe" "encode of the UTF-8 host text"
LC_ALL=C run base64 encode 日本語; expect 0 "5pel5pys6Kqe" "encode in the C locale"
VEXOR_HOST_CHARSET=Shift_JIS run base64 encode 日本語; expect 0 "k/qWe4zq" "encode of the Shift_JIS text"
run base64 0 Hello; expect 0 "SGVsbG8=" "mode by number"
run base64 decode 5pel5pys6Kqe; expect 0 "日本語" "decode into the terminal's text"
VEXOR_HOST_CHARSET=Shift_JIS run base64 decode k/qWe4zq; expect 0 "日本語" "decode of Shift_JIS into the terminal's text"
run base64 word 日本語; expect 0 "=?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=" "encoded word"
VEXOR_HOST_CHARSET=Shift_JIS run base64 word 日本語; expect 0 "=?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=" "encoded word of Shift_JIS"
run base64 word 'Résumé ✓'; expect 0 "=?UTF-8?B?UsOpc3Vtw6kg4pyT?=" "encoded word beyond ISO-2022-JP"
run base64 decode-words "Re: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?="; expect 0 "Re: 日本語" "decoded words"
run base64 decode-words "=?UTF-8?B?UsOpc3Vtw6kg4oCTIOS8muitsCDinJM=?="; expect 0 "Résumé – 会議 ✓" "decoded words keep every character"
run_stdin 'Hello' base64 encode; expect 0 "SGVsbG8=" "encode of standard input"
run_stdin "$(printf '5pel5pys6Kqe\n')" base64 decode; expect 0 "日本語" "decode of standard input"
run base64; expect_error 2 "needs a MODE" "no mode"
run base64 rot13 x; expect_error 2 "unknown mode rot13" "unknown mode"

run pop3 --user u STAT; expect_error 2 "needs a COMMAND" "pop3 without server"
run pop3 127.0.0.1:1 STAT; expect_error 2 "needs --user" "pop3 without user"
run_password "" pop3 127.0.0.1:1 --user u STAT; expect_error 2 "password is empty" "pop3 with an empty password"
env -u VEXOR_POP3_PASSWORD $runner "$vexor" pop3 127.0.0.1:1 --user u STAT >"$work/out" 2>"$work/err" </dev/null; echo $? >"$work/rc"
expect_error 2 "VEXOR_POP3_PASSWORD" "pop3 without a password"
run_password 'a b' pop3 127.0.0.1:1 --user u STAT; expect_error 2 "needs --apop" "pop3 with a password like the APOP marker"
run_password p pop3 127.0.0.1:1 --user u SAVE 3-2; expect_error 2 "Invalid COMMAND field" "pop3 with a bad range"
run_password p pop3 127.0.0.1:1 --user u STAT --folder "$work/none"; expect_error 7 "Path is not Directory: $work/none does not exist" "pop3 with a missing folder"
run send --from a@x --to b@x; expect_error 2 "needs --server" "send without server"
run send --server 127.0.0.1:1 --to b@x; expect_error 2 "needs --from" "send without sender"
run send --server 127.0.0.1:1 --from a@x; expect_error 2 "needs --to" "send without recipient"
run send --server 127.0.0.1:1 --from a@x --to "$(printf 'b@x\tc@x')"; expect_error 2 "no TAB" "a TAB in a value"
run send --server 127.0.0.1:1 --from a@x --to b@x --subject; expect_error 2 "--subject needs a value" "option without value"
run send --server 127.0.0.1:1 --from a@x --to b@x --frobnicate 1; expect_error 2 "unknown option --frobnicate" "unknown option"
run send --server 127.0.0.1:1 --from a@x --to b@x --login user; expect_error 2 "needs a password" "login without password"
# The library's own checks come before any connection; its text is shown.
run send --server 127.0.0.1:1 --from a@x --to nobody; expect_error 2 "vexor: TO field invalid nobody" "library error text"
run send --server 127.0.0.1:1 --from a@x --to b@x --attach "$work/none.bin"; expect_error 7 "File notfound" "missing attachment"

# Connections that fail: the library's text, then the system's reason.
run send --server 127.0.0.1:1:5 --from a@x --to b@x
expect_error 3 "vexor: Cant connect Server 10061: connection refused (127.0.0.1 port 1)" "send to a closed port"
run_password p pop3 127.0.0.1:1:5 --user u STAT
expect_error 3 "vexor: Cant connect Server 10061: connection refused (127.0.0.1 port 1)" "pop3 to a closed port"

# LIST lines carry their message's number, as UIDL and SIZE lines do.
serve 'S +OK ready' 'C USER u' 'S +OK' 'C PASS p' 'S +OK in' 'C STAT' 'S +OK 2 300' 'C TOP 2 1' 'S +OK' 'S Subject: one' \
  'S From: a@x' 'S Date: Mon, 4 Jan 2027 10:00:00 +0900' 'S ' 'S .' 'C QUIT' 'S +OK bye' E
run_password p pop3 "127.0.0.1:$port:5" --user u LIST 2
expect 0 "$(printf '2 Subject: one\tFrom: a@x\tDate: 2027/01/04 01:00:00')" "pop3 LIST numbers its lines"
served "pop3 LIST numbers its lines"

# A server that hangs up at once is no time-out and no empty error.
serve X
run send --server "127.0.0.1:$port:5" --from a@x --to b@x
expect_error 3 "connection closed by the server: 127.0.0.1 port $port" "send to a server that hangs up"
served "send to a server that hangs up"
serve X
run_password p pop3 "127.0.0.1:$port:5" --user u STAT
expect_error 3 "vexor: POP3 error connection closed by the server: 127.0.0.1 port $port" "pop3 to a server that hangs up"
served "pop3 to a server that hangs up"

# Exit statuses by what happened: a refused IMAP login is 5 as for the
# other protocols, a mailbox or message number that is not there is the
# caller's mistake (2).
imap_login='S * OK ready|C A1 CAPABILITY|S * CAPABILITY IMAP4rev1|S A1 OK done|L A2 LOGIN .*'
IFS='|'; set -f
serve $imap_login 'S A2 NO [AUTHENTICATIONFAILED] Invalid credentials' E
unset IFS; set +f
VEXOR_IMAP_PASSWORD=p run imap "127.0.0.1:$port:5" --user u STAT
expect_error 5 "IMAP error NO [AUTHENTICATIONFAILED]" "imap with a refused login"
served "imap with a refused login"
IFS='|'; set -f
serve $imap_login 'S A2 OK in' 'C A3 CAPABILITY' 'S * CAPABILITY IMAP4rev1' 'S A3 OK' 'C A4 EXAMINE "Nope"' \
  'S A4 NO [NONEXISTENT] Unknown Mailbox: Nope' 'C A5 LOGOUT' 'S * BYE' 'S A5 OK' E
unset IFS; set +f
VEXOR_IMAP_PASSWORD=p run imap "127.0.0.1:$port:5" --user u --mailbox Nope STAT
expect_error 2 "Unknown Mailbox: Nope: the server has no such mailbox (FOLDERS lists them)" "imap with a mailbox not there"
served "imap with a mailbox not there"
serve 'S +OK ready' 'C USER u' 'S +OK' 'C PASS p' 'S +OK in' 'C STAT' 'S +OK 21 12836' 'C QUIT' 'S +OK bye' E
run_password p pop3 "127.0.0.1:$port:5" --user u LIST 99
expect_error 2 "Over Message number+OK 21 12836: no message 99 (the mailbox has 21)" "pop3 LIST past the last message"
served "pop3 LIST past the last message"
run base64 decode '!!!'; expect_error 2 "the input is no Base64: '!' at byte 1" "base64 decode of no Base64"
# A local file get cannot write fails before anything is fetched.
VEXOR_FTP_PASSWORD=p run ftp 127.0.0.1:1:5 --user u get big.bin "$work/none/x"
expect_error 7 "get: cannot write $work/none/x: the folder $work/none does not exist" "ftp get into a missing folder"
VEXOR_FTP_PASSWORD=p run ftp 127.0.0.1:1:5 --user u get big.bin "$work"
expect_error 7 "get: cannot write $work: it is a folder" "ftp get onto a folder"

# Password sources: a program that prints it (no shell), the account file.
run send --server 127.0.0.1:1:5 --from a@x --to b@x --login u --password-command "$work/none-such"
expect_error 1 "the password command $work/none-such" "a password command that is not there"
# Programs of this machine (the Windows build under Wine finds none of them).
if [ -z "$runner" ]; then
  printf '#!/bin/sh\nexit 3\n' >"$work/fails.sh"; chmod 755 "$work/fails.sh"
  run send --server 127.0.0.1:1:5 --from a@x --to b@x --login u --password-command "$work/fails.sh"
  expect_error 1 "the password command $work/fails.sh ended with status 3" "a password command that fails"
  run send --server 127.0.0.1:1:5 --from a@x --to b@x --login u --password-command "echo 'pw;' && rm -rf $work" --verbose
  expect_error 3 "Cant connect Server" "a password command is no shell line"
  [ -d "$work" ] || { echo "FAILED: the password command ran through a shell"; failed=$((failed + 1)); mkdir -p "$work"; }
  # Only the first line is read; a program that goes on writing or running
  # is not waited for (either would hang the command before).
  run send --server 127.0.0.1:1:5 --from a@x --to b@x --login u --password-command yes
  expect_error 3 "Cant connect Server" "a password command that never stops writing"
  printf '#!/bin/sh\necho pw\necho $$ >"%s"\nexec sleep 600\n' "$work/lingers.pid" >"$work/lingers.sh"; chmod 755 "$work/lingers.sh"
  run send --server 127.0.0.1:1:5 --from a@x --to b@x --login u --password-command "$work/lingers.sh"
  expect_error 3 "Cant connect Server" "a password command that goes on running"
  [ -s "$work/lingers.pid" ] && kill "$(cat "$work/lingers.pid")" 2>/dev/null
  printf '#!/bin/sh\nhead -c 70000 /dev/zero | tr "\\0" a\n' >"$work/long.sh"; chmod 755 "$work/long.sh"
  run send --server 127.0.0.1:1:5 --from a@x --to b@x --login u --password-command "$work/long.sh"
  expect_error 1 "printed no line end in its first 64 KiB" "a password command without a line end"
  # A password file others may read is refused as an account file is.
  printf 'pw\n' >"$work/pw"; chmod 644 "$work/pw"
  run send --server 127.0.0.1:1:5 --from a@x --to b@x --login u --password-file "$work/pw"
  expect_error 7 "$work/pw holds a password but others may read it: chmod 600" "a password file others may read"
  chmod 600 "$work/pw"
  run send --server 127.0.0.1:1:5 --from a@x --to b@x --login u --password-file "$work/pw"
  expect_error 3 "Cant connect Server" "a password file of its owner's"
fi
if [ -n "$runner" ]; then
  # A name alone comes from the search path (Wine's own hostname), never
  # from the current folder, where anyone may have put a program.
  run send --server 127.0.0.1:1:5 --from a@x --to b@x --login u --password-command hostname
  expect_error 3 "Cant connect Server" "a password command on the search path"
  cp "$vexor" "$work/planted.exe" && cp "$(dirname "$vexor")/Vexor.dll" "$work/"
  (cd "$work" && run send --server 127.0.0.1:1:5 --from a@x --to b@x --login u --password-command "planted version")
  expect_error 1 "the password command planted could not be started" "a password command only in the current folder"
  rm -f "$work/planted.exe" "$work/Vexor.dll"
fi
# On a terminal without a password source the password is asked for,
# unseen; standard input that is no terminal is never read for it.
if [ -z "$runner" ] && command -v python3 >/dev/null; then
  env -u VEXOR_SMTP_PASSWORD python3 - "$vexor" >"$work/out" 2>&1 <<'PY'
import os, pty, sys, time
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], [sys.argv[1], "send", "--server", "127.0.0.1:1:5", "--from", "a@x", "--to", "b@x", "--login", "u"])
seen = b""
def read_until(want, limit=10.0):
    global seen
    end = time.time() + limit
    while want not in seen and time.time() < end:
        try:
            seen += os.read(fd, 1024)
        except OSError:
            break
read_until(b"password: ")
os.write(fd, b"typed-secret\n")
read_until(b"Cant connect")
# A command still waiting would hang the test: it is stopped instead.
for _ in range(50):
    done, status = os.waitpid(pid, os.WNOHANG)
    if done == pid:
        break
    time.sleep(0.1)
else:
    os.kill(pid, 9)
    status = os.waitpid(pid, 0)[1]
ok = b"password: " in seen and b"typed-secret" not in seen and b"Cant connect" in seen and os.WEXITSTATUS(status) == 3
print("ok" if ok else "terminal: %r, status %d" % (seen, os.WEXITSTATUS(status)))
PY
  checked=$((checked + 1))
  [ "$(cat "$work/out")" = ok ] || { echo "FAILED: the password asked on a terminal: $(cat "$work/out")"; failed=$((failed + 1)); }
fi
run send --server 127.0.0.1:1:5 --from a@x --to b@x --login u --password-file "$work/pw" --password-command true
expect_error 2 "give one of --password-file and --password-command" "two password sources"
mkdir -p "$work/config/vexor"
export XDG_CONFIG_HOME="$work/config" HOME="$work/home"
printf 'account work\n  server 127.0.0.1:1:5\n  user u\n  password secret-pw\n' >"$work/config/vexor/accounts"
# Windows has no mode bits to check.
if [ -z "$runner" ]; then
  chmod 644 "$work/config/vexor/accounts"
  run send --account work --from a@x --to b@x; expect_error 7 "holds a password but others may read it" "an account file others may read"
  chmod 600 "$work/config/vexor/accounts"
  # One that others may change or that is another user's is refused
  # whatever it holds: it could run a program or name a server.
  printf 'account other\n  server 127.0.0.1:1:5\n  user u\n  password-command true\n' >"$work/other-accounts"
  cp "$work/config/vexor/accounts" "$work/kept-accounts"
  cp "$work/other-accounts" "$work/config/vexor/accounts"
  for mode in 664 646; do
    chmod $mode "$work/config/vexor/accounts"
    run send --account other --from a@x --to b@x; expect_error 7 "may be changed by others: chmod 600" "an account file at $mode"
  done
  chmod 600 "$work/config/vexor/accounts"
  if [ "$(id -u)" -eq 0 ]; then
    chown 65534 "$work/config/vexor/accounts"
    run send --account other --from a@x --to b@x; expect_error 7 "belongs to another user" "an account file of another user"
    chown 0 "$work/config/vexor/accounts"
  else
    echo "skipped: an account file of another user (not root)"
  fi
  # An account's password file is held to the same rule.
  printf 'account other\n  server 127.0.0.1:1:5\n  user u\n  password-file %s\n' "$work/pw" >"$work/config/vexor/accounts"
  chmod 644 "$work/pw"
  run send --account other --from a@x --to b@x; expect_error 7 "holds a password but others may read it" "an account's password file others may read"
  chmod 600 "$work/pw"
  run send --account other --from a@x --to b@x; expect_error 3 "(127.0.0.1 port 1)" "an account's private password file"
  cp "$work/kept-accounts" "$work/config/vexor/accounts"
fi
run send --account work --from a@x --to b@x; expect_error 3 "(127.0.0.1 port 1)" "send with an account"
run pop3 --account work STAT; expect_error 3 "(127.0.0.1 port 1)" "pop3 with an account, no SERVER"
run send --account home --from a@x --to b@x; expect_error 2 "no account 'home'" "an account that is not there"
printf 'account work\n  sever x\n' >"$work/config/vexor/accounts"
run send --account work --from a@x --to b@x; expect_error 2 "accounts:2: unknown key 'sever'" "a misspelled key"
# OAuth accounts: the command's own checks, and a provider that cannot be
# reached (status 5, as every failure to get a token).
printf 'account work\n  user u\naccount office\n  user u\n  auth xoauth2\n  oauth-token-url https://127.0.0.1:1/token\n  oauth-client-id c\n  oauth-client-secret-file %s\n  oauth-store %s\naccount half\n  oauth-scope mail\n' "$work/secret" \
  "$work/store" >"$work/config/vexor/accounts"
echo s3cret >"$work/secret"
run oauth token; expect_error 2 "usage: vexor oauth login|token|logout ACCOUNT" "oauth without an account"
run oauth tokn office; expect_error 2 "oauth: unknown action tokn; did you mean token?" "a misspelled oauth action"
run oauth token work; expect_error 2 "account work names no OAuth provider" "oauth for an account without a provider"
run oauth token half; expect_error 2 "account half: OAuth setting missing" "an OAuth account the library refuses"
run oauth token office; expect_error 5 "OAuth" "a provider that cannot be reached"
printf 'account office\n  oauth-secret x\n' >"$work/config/vexor/accounts"
run oauth token office; expect_error 2 "accounts:2: unknown key 'oauth-secret'" "a misspelled OAuth key"
rm "$work/config/vexor/accounts"
# netrc is the home folder's (HOME here; USERPROFILE on Windows).
if [ -z "$runner" ]; then
  mkdir -p "$work/home"; printf 'machine 127.0.0.1 login u password pw\n' >"$work/home/.netrc"; chmod 600 "$work/home/.netrc"
  run pop3 127.0.0.1:1:5 --account 127.0.0.1 STAT; expect_error 3 "connection refused" "pop3 with a netrc login"
fi
unset XDG_CONFIG_HOME

run ftp --user u ls; expect_error 2 "ftp needs an operation" "ftp without operation"
run ftp 127.0.0.1:1 ls; expect_error 2 "ftp needs --user" "ftp without user"
run ftp 127.0.0.1:1 --user u get; expect_error 2 "wrong operands" "ftp get without a name"
run ftp 127.0.0.1:1 --user u ls; expect_error 2 "needs a password" "ftp without password"
VEXOR_FTP_PASSWORD=p run ftp 127.0.0.1:1:5 --user u ls; expect_error 3 "cannot connect to 127.0.0.1:1:5 (10061): connection refused" "ftp to a closed port"
# A name no resolver knows (.invalid is never a real domain) is a connection failure too.
run send --server nosuch.invalid:25:5 --from a@x --to b@x
expect_error 3 "vexor: Cant connect Server 11001: host not found (nosuch.invalid port 25)" "send to a host not found"
run_password p pop3 nosuch.invalid:110:5 --user u STAT
expect_error 3 "vexor: Cant connect Server 11001: host not found (nosuch.invalid port 110)" "pop3 to a host not found"
VEXOR_FTP_PASSWORD=p run ftp nosuch.invalid:21:5 --user u ls; expect_error 3 "(11001): host not found" "ftp to a host not found"
# IPv6 addresses in brackets, where the machine has ::1 (port 1 is closed there too).
if ip -6 addr show dev lo 2>/dev/null | grep -q '::1/128'; then
  run send --server '[::1]:1:5' --from a@x --to b@x
  expect_error 3 "vexor: Cant connect Server 10061: connection refused ([::1] port 1)" "send to a closed IPv6 port"
  run send --server '[::1]' --tls --from a@x --to b@x
  expect_error 3 "vexor: Cant connect Server 10061: connection refused ([::1] port 465)" "send --tls to an IPv6 address"
  VEXOR_FTP_PASSWORD=p run ftp '[::1]:1:5' --user u ls; expect_error 3 "(10061): connection refused" "ftp to a closed IPv6 port"
else
  echo "skipped: the IPv6 checks (no ::1 here)"
fi
VEXOR_FTP_PASSWORD=p run ftp '[::1:5' --user u ls; expect_error 2 "ftp: bad SERVER [::1:5" "ftp with an unclosed bracket"

# vexor read: a message with a Japanese subject and a Base64 attachment.
printf 'Subject: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n\r\n\033$BK\\J8\033(B\r\n--b\r\nContent-Type: application/octet-stream; name="a.bin"\r\nContent-Transfer-Encoding: base64\r\n\r\nSGVsbG8=\r\n--b--\r\n' >"$work/mail.txt"
mkdir "$work/saved"
run read "$work/mail.txt"; expect 0 "$(printf 'Subject: 日本語\nContent-Type: multipart/mixed; boundary=b\nBody: 本文\nFile: a.bin')" "read lists by name"
run read "$work/mail.txt" --head; expect 0 "$(printf 'Subject: 日本語\nContent-Type: multipart/mixed; boundary=b\nBody-Length: 16\nFile-Length: 5 a.bin')" "read --head"
run read "$work/mail.txt" --save "$work/saved"
[ "$(cat "$work/saved/a.bin" 2>/dev/null)" = Hello ] || { echo "FAILED: read --save wrote no a.bin"; failed=$((failed + 1)); }
tr -d '\r' <"$work/out" | grep -q '^File: .*a\.bin$' || { echo "FAILED: read --save lists no path"; failed=$((failed + 1)); }
# The file saved is the one the "File:" item names, read as text in the
# terminal, in both host texts.
printf 'Subject: s\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nx\r\n--b\r\nContent-Type: text/csv; name="=?ISO-2022-JP?B?GyRCO3FOQRsoQg==?=.csv"\r\nContent-Transfer-Encoding: base64\r\n\r\nSGVsbG8=\r\n--b--\r\n' >"$work/named.txt"
for charset in UTF-8 Shift_JIS; do
  rm -rf "$work/named" && mkdir "$work/named"
  VEXOR_HOST_CHARSET=$charset run read "$work/named.txt" --save "$work/named"
  tr -d '\r' <"$work/out" | grep -q '^File: .*[/\\]資料\.csv$' && [ "$(cat "$work/named/資料.csv" 2>/dev/null)" = Hello ] ||
    { echo "FAILED: read --save in $charset: '$(tr -d '\r' <"$work/out")', on disk: $(ls "$work/named")"; failed=$((failed + 1)); }
done
run read "$work/none.txt"; expect_error 7 "vexor: File not exist: $work/none.txt does not exist" "read of a missing file"
run read "$work"; expect_error 7 "vexor: File not exist: $work is a folder, not a file" "read of a folder"
run read; expect_error 2 "needs a FILE" "read without FILE"
run read "$work/mail.txt" --save "$work/none"; expect_error 7 "Path is not Directory: $work/none does not exist" "read into a missing folder"

run read "$work/mail.txt" --json
expect 0 "$(printf '%s\n' '{"name":"Subject","value":"日本語"}' '{"name":"Content-Type","value":"multipart/mixed; boundary=b"}' '{"name":"Body","value":"本文"}' '{"name":"File","value":"a.bin"}')" "read --json"

# vexor read --select: the fields named, a missing one by its name, then the body and files.
run read "$work/mail.txt" --select 'subject:X-None:' --save "$work/saved"
expect 0 "$(printf 'Subject: 日本語\nX-None:\nBody: 本文\nFile: %s' "$(tr -d '\r' <"$work/out" | sed -n 's/^File: //p')")" "read --select"
run read "$work/mail.txt" --select 'Subject:nofile:'; expect 0 "$(printf 'Subject: 日本語\nnofile:\nBody: 本文\n\nFile: a.bin')" "read --select with nofile:"
run read "$work/none.txt" --select 'Subject:'; expect_error 7 "vexor: invalid file name" "read --select of a missing file"
run read "$work/mail.txt" --select 'Subject:' --head; expect_error 2 "does not go with" "--select with --head"
run read "$work/mail.txt" --select Subject; expect_error 2 "colon" "read --select without the colon"
# Control bytes from a message never reach the terminal; JSON is UTF-8
# whatever the host text.
printf 'Subject: a\033]0;x\007b\177c\rd\r\n\r\nline\ttab\r\n' >"$work/controls.txt"
run read "$work/controls.txt"; expect 0 "$(printf 'Subject: a]0;x?b?c?d\nBody: line\ttab')" "read shows control bytes as ?"
printf 'Subject: \346\227\245 \303\251\r\n\r\nx\r\n' >"$work/raw8bit.txt"
VEXOR_HOST_CHARSET=Shift_JIS run read "$work/raw8bit.txt" --json
expect 0 "$(printf '%s\n' '{"name":"Subject","value":"日 ?"}' '{"name":"Body","value":"x\n"}')" "read --json in UTF-8 from Shift_JIS host text"

# vexor sort: names by date, reversed, filtered, deleted.
mkdir "$work/box"
printf 'Subject: =?ISO-2022-JP?B?GyRCMnE1RBsoQg==?=\r\nDate: Tue, 1 Dec 2026 10:00:00 +0900\r\n\r\nx\r\n' >"$work/box/new.txt"
printf 'Subject: lunch\r\nDate: Mon, 30 Nov 2026 10:00:00 +0900\r\n\r\nx\r\n' >"$work/box/old.txt"
run sort "$work/box" --key Date:; expect 0 "$(printf '%s\n' "$work/box/old.txt" "$work/box/new.txt")" "sort by date"
run sort "$work/box/" --key Date: --desc; expect 0 "$(printf '%s\n' "$work/box/new.txt" "$work/box/old.txt")" "sort by date, newest first"
run sort "$work/box" --filter 'Subject:=会議'; expect 0 "$work/box/new.txt" "sort with a filter in the terminal's text"
run sort "$work/box" --filter 'Subject:=nothing'; expect 0 "" "sort selecting nothing"
run sort "$work/box" --key Date: --json
expect 0 "$(printf '{"path":"%s","name":"%s"}\n' "$work/box/old.txt" old.txt "$work/box/new.txt" new.txt)" "sort --json"
# Without its colon a key or filter would select or order nothing.
for bad in "--key Date" "--filter Subject=x" "--filter Subject:x" "--filter Subject:"; do
  run sort "$work/box" $bad; expect_error 2 "colon" "sort $bad"
done
run sort "$work/box" --key Date: --filter 'Subject:=LUNCH' --delete; expect 0 "$work/box/old.txt" "sort --delete"
[ -e "$work/box/old.txt" ] && { echo "FAILED: sort --delete left old.txt"; failed=$((failed + 1)); }
[ -e "$work/box/new.txt" ] || { echo "FAILED: sort --delete removed new.txt"; failed=$((failed + 1)); }
run sort "$work/none"; expect_error 7 "vexor: error not directory: $work/none does not exist" "sort of a missing folder"
run sort; expect_error 2 "needs a DIR" "sort without DIR"

# A Maildir another local user could redirect or read is refused before
# any connection: a link in its place or in tmp's, one owned by another
# user, one others may write. POSIX only (Windows has no such modes here).
if [ -z "$runner" ]; then
  mkdir -p "$work/elsewhere" "$work/md-tmp/new" "$work/md-tmp/cur" "$work/md-open"
  ln -s "$work/elsewhere" "$work/md-link"
  ln -s "$work/elsewhere" "$work/md-tmp/tmp"
  chmod 0777 "$work/md-open"
  for case in "md-link:the Maildir is a link" "md-tmp:tmp/ is a link" \
              "md-open:the Maildir can be written by others"; do
    run_password p pop3 127.0.0.1:1 --user u SAVE 1 --maildir "$work/${case%%:*}"
    expect_error 7 "${case#*:}" "a Maildir refused: ${case#*:}"
  done
  if [ "$(id -u)" -eq 0 ]; then
    mkdir -p "$work/md-foreign" && chown 65534 "$work/md-foreign"
    run_password p pop3 127.0.0.1:1 --user u SAVE 1 --maildir "$work/md-foreign"
    expect_error 7 "the Maildir belongs to another user" "a Maildir of another user"
  else
    echo "(not root: the Maildir of another user is not made here)"
  fi
  [ -z "$(ls "$work/elsewhere")" ] || { echo "FAILED: a folder was made through a link"; failed=$((failed + 1)); }
fi

if [ $failed -eq 0 ]; then echo "vexor command: all $checked checks as expected"; fi
exit $failed
