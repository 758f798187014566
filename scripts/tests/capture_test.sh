#!/usr/bin/env bash
# scripts/capture, scripts/services and trace_viewer as a user runs them, on
# the build tree given as the first argument. Each case runs in a fresh
# working folder; a case that fails says what it saw.
set -uo pipefail

build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
capture="$root/scripts/capture"
export BUILD_DIR="$build" BX_SCREEN=off
unset DISPLAY WAYLAND_DISPLAY CAPTURE_RUN
failures=0
work=$(mktemp -d /tmp/bx-capture-test.XXXXXX)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# expect_in FILE TEXT: the file holds the text (a fixed string).
expect_in() {
  grep -qF -- "$2" "$1" || fail "$1 lacks \"$2\"; it holds: $(cat "$1")"
}
expect_status() {
  [ "$1" -eq "$2" ] || fail "$3: exit status $1, not $2"
}
# A fresh working folder, as a new user's clone would have one.
fresh() {
  local dir
  dir=$(mktemp -d "$work/case.XXXXXX")
  cd "$dir" || exit 1
}
# The processes that run on a run folder's desktop.
processes_of() {
  local f p
  for f in $(grep -lzxF "BX_DESKTOP=$1/desktop" /proc/[0-9]*/environ 2>/dev/null); do
    p=${f%/environ}
    echo "${p#/proc/} $(cat "$p/comm" 2>/dev/null)"
  done
}
# wait_line FILE TEXT SECONDS: waits until the file holds the text.
wait_line() {
  local i
  for ((i = 0; i < $3 * 20; i++)); do
    grep -qsF -- "$2" "$1" && return 0
    sleep 0.05
  done
  fail "no \"$2\" in $1 within $3 s: $(cat "$1")"
  return 1
}

# A build that fails shows its error and fails the capture; a first run says
# that it builds, and builds an optimised tree of the capture's programs only.
fresh
mkdir -p fakebin broken
printf '#!/bin/sh\necho "cmake $*" >>"%s/cmake.log"\nif [ "$1" = "--build" ]; then echo "x.cpp:1:1: error: expected a declaration"; exit 1; fi\nexit 0\n' \
  "$PWD" >fakebin/cmake
chmod +x fakebin/cmake
touch broken/CMakeCache.txt
PATH="$PWD/fakebin:$PATH" BUILD_DIR="$PWD/broken" "$capture" >out.txt 2>err.txt
expect_status $? 1 "a failed build"
expect_in err.txt "x.cpp:1:1: error: expected a declaration"
expect_in err.txt "capture: building bx_host_peer BrixolaSensorPlugin EZSensor trace_viewer bx_link_host bx_link_call in $PWD/broken failed"
[ -e capture-run ] && fail "a failed build made the run folder"
# --help builds nothing, and shows the host peer's own text.
rm -f cmake.log
PATH="$PWD/fakebin:$PATH" BUILD_DIR="$PWD/none" "$capture" --help >out.txt 2>err.txt
expect_status $? 0 "--help without a build"
[ -e cmake.log ] && fail "--help ran cmake: $(cat cmake.log)"
[ -e none ] && fail "--help made a build folder"
"$build/bin/bx_host_peer" --help >peer-help.txt
tail -n +4 out.txt | cmp -s - peer-help.txt || fail "--help does not show bx_host_peer's text: $(cat out.txt)"
PATH="$PWD/fakebin:$PATH" BUILD_DIR="$PWD/new" "$capture" >out.txt 2>err.txt
expect_status $? 1 "a first run whose build fails"
expect_in err.txt "capture: first run: configuring an optimised build in $PWD/new"
expect_in cmake.log "cmake -S $root -B $PWD/new -G Ninja -DCMAKE_BUILD_TYPE=Release -DBX_BENCH=OFF"
expect_in cmake.log "cmake --build $PWD/new --target bx_host_peer BrixolaSensorPlugin EZSensor trace_viewer bx_link_host bx_link_call"

# Sensors the plugin does not capture on, and bad settings, are refused at once.
fresh
for bad in 0 -3 abc; do
  "$capture" --sensor "$bad" >out.txt 2>err.txt
  expect_status $? 2 "--sensor $bad"
  expect_in err.txt "bx_host_peer: --sensor takes a sensor number from 1 up, not \"$bad\""
done
"$capture" --sensor 11 >out.txt 2>err.txt
expect_status $? 1 "--sensor 11"
expect_in err.txt "bx_host_peer: sensor 11 is not a capture sensor of the plugin; it captures on sensors 1 to 10"
grep -q "capturing" out.txt && fail "sensor 11 started a capture: $(cat out.txt)"
[ -z "$(processes_of "$PWD/capture-run")" ] || fail "a refused sensor left $(processes_of "$PWD/capture-run")"
BX_SCREEN=maybe "$capture" >out.txt 2>err.txt
expect_status $? 2 "BX_SCREEN=maybe"
expect_in err.txt "capture: BX_SCREEN is \"maybe\"; it takes on or off"

# --help leaves the last run's folder alone.
touch capture-run/last-run
"$capture" --help >out.txt 2>err.txt
expect_status $? 0 "--help"
expect_in out.txt "usage: scripts/capture [--trace] [bx_host_peer options]"
expect_in out.txt "usage: bx_host_peer [options]"
[ -e capture-run/last-run ] || fail "--help emptied the run folder"

# A whole capture with its trace; the summary names only this run's files.
fresh
mkdir captures
touch captures/image_7.tif
"$capture" --trace --images 2 >out.txt 2>err.txt
expect_status $? 0 "a capture with its trace"
expect_in out.txt "clsPlugin: Class_Initialize:App:BrixolaSensorPlugin"
expect_in out.txt "2 images in $PWD/captures: image_0.tif and image_1.tif"
[ "$(tail -n 1 out.txt)" = "2 images in $PWD/captures: image_0.tif and image_1.tif" ] ||
  fail "the summary is not last: $(tail -n 3 out.txt)"
[ -s err.txt ] && fail "a capture complained: $(cat err.txt)"
cmp -s captures/image_0.tif captures/image_1.tif && fail "two exposures gave the same image"
[ -z "$(processes_of "$PWD/capture-run")" ] || fail "a capture left $(processes_of "$PWD/capture-run")"
# A second run into the same folder keeps every earlier image and names its own.
mkdir earlier
cp captures/* earlier/
"$capture" --images 2 >out.txt 2>err.txt
expect_status $? 0 "a second capture into one folder"
expect_in out.txt "image 0 received (1500x2000 pixels, 30.0 x 40.0 mm, 3000146 bytes) -> $PWD/captures/image_2.tif"
expect_in out.txt "image 1 received (1500x2000 pixels, 30.0 x 40.0 mm, 3000146 bytes) -> $PWD/captures/image_3.tif"
[ "$(tail -n 1 out.txt)" = "2 images in $PWD/captures: image_2.tif and image_3.tif" ] ||
  fail "the second run's summary: $(tail -n 3 out.txt)"
for f in earlier/*; do
  cmp -s "$f" "captures/${f#earlier/}" || fail "the second run changed ${f#earlier/}"
done
[ "$(ls -A captures | tr '\n' ' ')" = "image_0.tif image_1.tif image_2.tif image_3.tif image_7.tif " ] ||
  fail "two runs left $(ls -A captures | tr '\n' ' ')"

# Folders named relative to where the script runs: the build tree, the run
# folder and the output folder.
fresh
mkdir work
cd work || exit 1
BUILD_DIR=$(realpath --relative-to=. "$build") CAPTURE_RUN=relrun "$capture" --images 1 --output ../relout >out.txt 2>err.txt
expect_status $? 0 "a capture with relative folders"
expect_in out.txt "1 image in $PWD/../relout: image_0.tif"
[ -s ../relout/image_0.tif ] || fail "no image in ../relout: $(ls -A ..)"
[ -d relrun/desktop ] || fail "the run folder is not ./relrun: $(ls -A)"
[ -s err.txt ] && fail "a capture with relative folders complained: $(cat err.txt)"
[ -z "$(processes_of "$PWD/relrun")" ] || fail "a capture with relative folders left $(processes_of "$PWD/relrun")"

# A signal during the build step ends the build and the run: no process of the
# build is left and no capture starts. The tree is one of this case's own, so
# the first run configures it and then has everything to build; each later run
# goes on with what the one before left undone.
fresh
tree="$PWD/tree"
# Processes that work in the tree or name it.
build_processes() {
  local p cmd
  for p in /proc/[0-9]*; do
    cmd=$( { tr '\0' ' ' <"$p/cmdline"; } 2>/dev/null) || continue
    case "$(readlink "$p/cwd" 2>/dev/null)/ $cmd" in
      "$tree"/* | *"$tree"*) echo "${p#/proc/} $(cat "$p/comm" 2>/dev/null): $cmd" ;;
    esac
  done
}
for sig in INT TERM HUP; do
  # Files of this case's own: the one before's would show its build.
  out="out-$sig.txt" err="err-$sig.txt"
  # As a user's job: a shell's background job would start with SIGINT ignored.
  BUILD_DIR="$tree" env --default-signal=INT "$capture" --images 1 >"$out" 2>"$err" &
  pid=$!
  for ((i = 0; i < 2400; i++)); do
    grep -qsE '^\[[0-9]+/[0-9]+\] Building' "$err" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if ! grep -qsE '^\[[0-9]+/[0-9]+\] Building' "$err"; then
    kill -TERM "$pid" 2>/dev/null
    wait "$pid"
    fail "SIG$sig: no compiling within 120 s (exit status $?): $(tail -n 5 "$err") $(tail -n 5 "$out")"
    continue
  fi
  kill -s "$sig" "$pid"
  wait "$pid"
  expect_status $? $((128 + $(kill -l "$sig"))) "SIG$sig during the build"
  expect_in "$err" "capture: stopped by SIG$sig before the capture started"
  left=$(build_processes)
  [ -z "$left" ] || fail "SIG$sig during the build left $left"
  [ -s "$out" ] && fail "SIG$sig during the build still captured: $(cat "$out")"
  [ -e captures ] || [ -e capture-run ] && fail "SIG$sig during the build made $(ls -A)"
done

# One capture at a time on a run folder; SIGTERM ends one within a few
# seconds, through the plugin's shutdown, and leaves no process of the run.
fresh
"$capture" --images 1000 >first.txt 2>first-err.txt &
first=$!
if wait_line first.txt "image 0 stored" 60; then
  "$capture" >second.txt 2>second-err.txt
  expect_status $? 1 "a second capture on one run folder"
  expect_in second-err.txt "capture: $PWD/capture-run is in use by another capture"
  grep -q "installed" second.txt && fail "the second capture ran: $(cat second.txt)"
  [ -d capture-run/desktop ] || fail "the second capture removed the first's files"
  # The first goes on after the refusal.
  stored=$(grep -c "stored" first.txt)
  wait_line first.txt "image $stored stored" 60
  started=$(date +%s%N)
  kill -TERM "$first"
  wait "$first"
  status=$?
  took=$((($(date +%s%N) - started) / 1000000))
  expect_status "$status" 143 "a capture ended by SIGTERM"
  # Through the plugin's shutdown, well before its watchdog (20 s) would have
  # noticed the host gone; a run on its own ends in under a second.
  [ "$took" -lt 15000 ] || fail "SIGTERM took $took ms to end the capture"
  expect_in first-err.txt "bx_host_peer: stopped by signal 15"
  grep -q "cannot remove" first-err.txt && fail "cleanup raced a child: $(cat first-err.txt)"
  left=$(processes_of "$PWD/capture-run")
  [ -z "$left" ] || fail "SIGTERM left $left"
  # The folder is free again; SIGHUP ends a run as SIGTERM does.
  "$capture" --images 1000 >third.txt 2>third-err.txt &
  third=$!
  if wait_line third.txt "image 0 stored" 60; then
    kill -HUP "$third"
    wait "$third"
    expect_status $? 129 "a capture ended by SIGHUP"
    expect_in third-err.txt "bx_host_peer: stopped by signal 1"
    left=$(processes_of "$PWD/capture-run")
    [ -z "$left" ] || fail "SIGHUP left $left"
  else
    kill -TERM "$third" 2>/dev/null
    wait "$third"
  fi
  # The runs before wrote images 0 and up; this one's takes the next number.
  next=$(ls captures | grep -c '^image_[0-9]*\.tif$')
  "$capture" --images 1 >fourth.txt 2>fourth-err.txt
  expect_status $? 0 "a capture after ones ended by signals"
  expect_in fourth.txt "1 image in $PWD/captures: image_$next.tif"
else
  kill -TERM "$first" 2>/dev/null
  wait "$first"
fi

# The trace viewer and the services file explain themselves.
"$build/bin/trace_viewer" --help >out.txt 2>err.txt
expect_status $? 0 "trace_viewer --help"
expect_in out.txt "usage: trace_viewer"
"$build/bin/trace_viewer" --follow >out.txt 2>err.txt
expect_status $? 2 "trace_viewer --follow"
expect_in err.txt "trace_viewer: unknown option \"--follow\""
"$root/scripts/services" >out.txt 2>err.txt
expect_status $? 2 "scripts/services run as a program"
expect_in err.txt "services: this file is to be sourced, not run"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "all passed"
