# Shell pieces the integration steps share; source it after setting root
# (the repository) and, before each use, target (native or windows).
# The test servers' helpers (free_port, has_ipv6_loopback ...).
. "$root/tests/servers/daemon.sh"
status=0
passed=0
failed=0
# record STATUS MESSAGE: counts a check; prints MESSAGE when it failed.
record() {
  if [ "$1" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); status=1; echo "!! $2"; fi
}
# The path a Windows program under Wine opens for a Unix path.
native_path() { if [ "$target" = windows ]; then echo "Z:${1//\//\\}"; else echo "$1"; fi; }
# The target's vexor command.
run_vexor() {
  if [ "$target" = windows ]; then
    "$root/cmake/wine-run.sh" "$root/build/windows/bin/vexor.exe" "$@"
  else
    "$root/build/native/bin/vexor" "$@"
  fi
}
