# Shell helpers of the integration scripts that run both targets' vexor.
# Source it with root set to the repository; set target to native or
# windows before calling run_vexor or native_path. record counts checks in
# passed and failed and sets status.

status=0
passed=0
failed=0
record() {  # EXIT-CODE DESCRIPTION-OF-THE-FAILURE
  if [ "$1" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); status=1; echo "!! $2"; fi
}

# The path a Windows program under Wine opens for a Unix path.
native_path() { if [ "$target" = windows ]; then echo "Z:${1//\//\\}"; else echo "$1"; fi; }

run_vexor() {
  if [ "$target" = windows ]; then
    "$root/cmake/wine-run.sh" "$root/build/windows/bin/vexor.exe" "$@"
  else
    "$root/build/native/bin/vexor" "$@"
  fi
}
