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
    grep -qF -- "$2" "$1" && return 0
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
expect_in err.txt "capture: building bx_host_peer BrixolaSensorPlugin EZSensor trace_viewer in $PWD/broken failed"
[ -e capture-run ] && fail "a failed build made the run folder"
PATH="$PWD/fakebin:$PATH" BUILD_DIR="$PWD/new" "$capture" >out.txt 2>err.txt
expect_status $? 1 "a first run whose build fails"
expect_in err.txt "capture: first run: configuring an optimised build in $PWD/new"
expect_in cmake.log "cmake -S $root -B $PWD/new -G Ninja -DCMAKE_BUILD_TYPE=Release -DBX_BENCH=OFF"
expect_in cmake.log "cmake --build $PWD/new --target bx_host_peer BrixolaSensorPlugin EZSensor trace_viewer"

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
  "$capture" --images 1 >fourth.txt 2>fourth-err.txt
  expect_status $? 0 "a capture after ones ended by signals"
  expect_in fourth.txt "1 image in $PWD/captures: image_0.tif"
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
