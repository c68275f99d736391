#!/usr/bin/env bash
# The Windows command line against the Linux simulator, with the same results as the Linux
# command line: tests/wine/cli_parity_test.sh WINDOWS_BUILD LINUX_BUILD (scripts/windows-test
# runs it after the unit tests).
#
# Two simulators play the same world (the default one, no pacing, no roving interferer, one
# seed), one for each command line. The Windows one's terminals are linked into the private
# Wine prefix as COM241 and up (dosdevices/com241 -> /dev/pts/N) and announced in a registry
# folder of the Windows form (path=COM241, description= and serial= as the simulator writes
# them), which QORKIV_DEVICE_DIR names to the Windows qorkiv-cli.exe; QORKIV_FTD2XX names the
# project's qorftd2xx.dll beside it, as the Windows unit tests do. Both command lines then run
# the same commands from the same folder (so a firmware file has the same name for both).
#
# What must match, command by command: the exit code and standard output byte for byte, and
# standard error after one mapping of port names: the Linux command line numbers the registry's
# ports COM1, COM2, ... in the order of their file names, the Windows one shows the COM port
# itself, so Windows COM(240+k) reads as COMk. At the end, what each simulator's devices hold
# (the `status` lines without the terminal's path) must match too, and the commands that change
# something must have changed it. Any difference fails the run and is shown.
set -euo pipefail

win_build=$(cd "${1:?usage: cli_parity_test.sh WINDOWS_BUILD LINUX_BUILD}" && pwd)
linux_build=$(cd "${2:?usage: cli_parity_test.sh WINDOWS_BUILD LINUX_BUILD}" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
sim=$linux_build/bin/qorkiv-sim
linux_cli=$linux_build/bin/qorkiv-cli
win_cli=$win_build/bin/qorkiv-cli.exe
# A Windows build without the command line has nothing to compare; once it builds one, the
# program must be there.
if ! grep -q 'bin/qorkiv-cli\.exe' "$win_build/build.ninja"; then
  echo "cli parity: SKIPPED: this Windows build has no command line (no qorkiv-cli.exe target)"
  exit 0
fi
for f in "$sim" "$linux_cli" "$win_cli" "$win_build/bin/qorftd2xx.dll"; do
  [ -f "$f" ] || { echo "cli parity: $f is missing" >&2; exit 1; }
done
ComBase=240

. "$source_dir/scripts/wine-prefix"

work=$win_build/cli-parity
rm -rf "$work"
mkdir -p "$work"
chmod 700 "$work"

sim_pids=()
cleanup() {
  for fd in ${linux_ctl:-} ${windows_ctl:-}; do
    echo quit >&"$fd" 2>/dev/null || true
  done
  for pid in "${sim_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  [ -n "${WINEPREFIX:-}" ] && rm -f "$WINEPREFIX"/dosdevices/com24[1-9] "$WINEPREFIX"/dosdevices/com25[0-5]
  wine_down
}
trap cleanup EXIT
wine_up "$win_build"

# A simulator on its own registry, commands through a FIFO on its standard input, its output
# read here. Returns once it has announced its control socket, the last line of its start.
# Sets <side>_ctl and <side>_out to the two descriptors.
start_sim() {
  local side=$1 registry=$work/$1-registry fifo=$work/$1-control line
  mkdir -m 700 "$registry"
  mkfifo "$fifo"
  local ctl out
  exec {ctl}<>"$fifo"
  exec {out}< <(exec "$sim" --registry "$registry" --no-pacing --no-roving --seed 7 --quiet \
                  <"$fifo")
  sim_pids+=($!)
  while read -r -u "$out" line; do
    case $line in *"control socket"*) break ;; esac
  done
  [ -f "$registry/dongle.port" ] || { echo "cli parity: the $side simulator did not start" >&2; exit 1; }
  printf -v "${side}_ctl" %s "$ctl"
  printf -v "${side}_out" %s "$out"
}

# What the simulator's devices hold now: the `status` lines, less each terminal's path.
sim_status() {
  local side=$1 ctl out line
  ctl=${side}_ctl out=${side}_out
  echo status >&"${!ctl}"
  read -r -u "${!out}" line
  [ "$line" = ok ] || { echo "cli parity: $side simulator: status: $line" >&2; exit 1; }
  for _ in dongle unit1 unit2 unit3; do
    read -r -u "${!out}" line
    echo "${line% /dev/*}"
  done
}

start_sim linux
start_sim windows

# The Windows registry: each entry of the Windows simulator's registry with its terminal as a
# COM port, in the order of the file names.
win_registry=$work/windows-registry-com
mkdir -m 700 "$win_registry"
k=0
for entry in "$work/windows-registry"/*.port; do
  k=$((k + 1))
  com=$((ComBase + k))
  terminal=$(sed -n 's/^path=//p' "$entry")
  ln -sfn "$terminal" "$WINEPREFIX/dosdevices/com$com"
  { echo "path=COM$com"; grep -E '^(description|serial|location)=' "$entry" || true; } \
    >"$win_registry/$(basename "$entry")"
done

firmware=$work/firmware
"$sim" --write-firmware "$firmware" >/dev/null

export QORKIV_REAL_PORTS=0
passed=0
failed=0
fail() {
  echo "cli parity: FAILED: $*" >&2
  failed=$((failed + 1))
}

# Runs one command line on both sides and compares.
compare() {
  local name=$1
  shift
  local l=$work/linux-$name w=$work/windows-$name lrc=0 wrc=0
  (cd "$firmware" && QORKIV_DEVICE_DIR=$work/linux-registry "$linux_cli" "$@") \
    >"$l.out" 2>"$l.err" || lrc=$?
  (cd "$firmware" && QORKIV_DEVICE_DIR=$(wine_path "$win_registry") QORKIV_FTD2XX=qorftd2xx.dll \
     "$wine" "$win_cli" "$@") >"$w.out" 2>"$w.err" </dev/null || wrc=$?
  sed -E 's/\bCOM24([1-9])\b/COM\1/g; s/\bCOM25([0-5])\b/COM1\1/g' "$w.err" >"$w.err.mapped"
  local ok=1
  [ "$lrc" = "$wrc" ] || { fail "$name ($*): exit code $lrc on Linux, $wrc on Windows"; ok=0; }
  cmp -s "$l.out" "$w.out" || { fail "$name ($*): standard output differs"; diff "$l.out" "$w.out" >&2 || true; ok=0; }
  cmp -s "$l.err" "$w.err.mapped" || { fail "$name ($*): standard error differs"; diff "$l.err" "$w.err.mapped" >&2 || true; ok=0; }
  if [ "$ok" = 1 ]; then
    passed=$((passed + 1))
    echo "cli parity: $name ($*): same output, exit code $lrc"
  fi
  last_rc=$lrc
}

expect_rc() {
  [ "$last_rc" = "$1" ] || fail "$2: exit code $last_rc, expected $1"
}

compare info-json info --json
expect_rc 0 "info --json"
compare info info
expect_rc 0 "info"
compare set-channel set-channel 11
expect_rc 0 "set-channel 11"
compare scan scan
expect_rc 0 "scan"
compare program-dongle program dongle dongle-firmware.ecu
expect_rc 0 "program dongle"
# A file for the other device is refused before anything reaches the dongle.
compare program-wrong-target program dongle remote-unit-firmware.ecu
[ "$last_rc" != 0 ] || fail "program dongle with the remote unit's file succeeded"
compare info-after info --json
expect_rc 0 "info --json after the changes"

sim_status linux >"$work/linux-status"
sim_status windows >"$work/windows-status"
if cmp -s "$work/linux-status" "$work/windows-status"; then
  passed=$((passed + 1))
  echo "cli parity: the devices hold the same on both sides"
else
  fail "the devices hold different settings"
  diff "$work/linux-status" "$work/windows-status" >&2 || true
fi
# Both simulators moved and programmed: channel 11 on the pair, the dongle's firmware one patch on.
grep -q '^dongle: .* channel 11 .* version 2\.1\.5 ' "$work/windows-status" &&
  grep -q '^unit1: .* channel 11 ' "$work/windows-status" ||
  fail "the Windows command line did not move and program the devices: $(cat "$work/windows-status")"

echo "cli parity: Windows COM$((ComBase + 1)) and up read as COM1 and up"
echo "parity: $passed passed, $failed failed"
[ "$failed" = 0 ]
