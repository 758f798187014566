#!/usr/bin/env bash
# scripts/capture, scripts/services and trace_viewer as a user runs them, on
# the build tree given as the first argument; the second names the case to
# run (each is a test of its own, and they run side by side). Each case runs in
# fresh working folders; a case that fails says what it saw.
set -uo pipefail

build=$(cd "$1" && pwd -P)
case_name=$2
root=$(cd "$(dirname "$0")/../.." && pwd -P)
capture="$root/scripts/capture"
export BUILD_DIR="$build" BX_SCREEN=off
unset DISPLAY WAYLAND_DISPLAY CAPTURE_RUN
failures=0
# The case's scratch folder, in the build tree, named after the case: one that
# a kill left behind is removed by the case's next run, and one ended by a
# signal removes its own. As the script names folders: through no link.
work="$build/scripts/capture-test.$case_name"
rm -rf "$work"
mkdir -p "$work" || exit 1
work=$(cd "$work" && pwd -P)
cleanup() {
  local jobs
  jobs=$(jobs -p)
  if [ -n "$jobs" ]; then
    kill -TERM $jobs 2>/dev/null
    wait
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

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
# What a folder holds, to the last change of each file.
listing() {
  find "$1" \( -type d -printf '%p %y %m %u\n' \) -o -printf '%p %y %s %m %u %T@\n' | sort
}
# refused WHAT TEXT COMMAND...: run in the current folder, the command is
# refused with one line naming CAPTURE_RUN and holding the text, captures
# nothing, and leaves every file of the folder as it was.
refused() {
  local what=$1 text=$2 before
  shift 2
  before=$(listing .)
  "$@" >"$work/refused-out.txt" 2>"$work/refused-err.txt"
  expect_status $? 1 "$what"
  expect_in "$work/refused-err.txt" "$text"
  expect_in "$work/refused-err.txt" "CAPTURE_RUN"
  [ "$(said "$work/refused-err.txt" | wc -l)" -eq 1 ] || fail "$what: not one line: $(cat "$work/refused-err.txt")"
  [ -s "$work/refused-out.txt" ] && fail "$what still captured: $(cat "$work/refused-out.txt")"
  [ "$(listing .)" = "$before" ] || fail "$what changed files: $(diff <(echo "$before") <(listing .))"
}
# Bits per sample of a TIFF image.
bits_of() {
  tiffinfo "$1" 2>/dev/null | sed -n 's/^ *Bits\/Sample: \([0-9]*\).*/\1/p'
}
# read_only FOLDER COMMAND...: runs the command with the folder read-only to
# it; exit status 98 when the folder could still be written. Root writes into
# a folder whatever its mode: for root the folder becomes a read-only mount in
# a mount namespace of the command's own.
read_only() {
  local dir=$1
  local check='if touch "$0/.writable" 2>/dev/null; then rm -f "$0/.writable"; exit 98; fi; exec "$@"'
  shift
  if [ "$(id -u)" -eq 0 ]; then
    unshare --map-root-user --mount sh -c "mount -t tmpfs -o ro,mode=755 tmpfs \"\$0\" && $check" "$dir" "$@"
  else
    chmod a-w "$dir"
    sh -c "$check" "$dir" "$@"
  fi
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
# summary FILE ASKED FOLDER FIRST: the run's last line names the images it
# stored in the folder, numbered from image_FIRST: the ASKED ones, and one
# more when its exposure ended before the plugin took the stop (the plugin
# arms the next exposure before it sends an image). Their count in `got`.
# The plugin's trace lines ("[tick]text", with --trace) are not the run's: the
# trace viewer prints them as it reads them, so those the plugin wrote as it
# shut down may follow the host peer's last line.
summary() {
  local last n names
  last=$(grep -v '^\[-\{0,1\}[0-9]*\]' "$1" | tail -n 1)
  for n in "$2" $(($2 + 1)); do
    case $n in
      1) names="1 image in $3: image_$4.tif" ;;
      2) names="2 images in $3: image_$4.tif and image_$(($4 + 1)).tif" ;;
      *) names="$n images in $3: image_$4.tif to image_$(($4 + n - 1)).tif" ;;
    esac
    if [ "$last" = "$names" ]; then
      got=$n
      return 0
    fi
  done
  got=0
  fail "$1 does not end naming $2 images, or one more, in $3 from image_$4.tif: $(tail -n 3 "$1")"
  return 1
}
# The mark scripts/capture leaves in a run folder it makes.
mark_text="made by scripts/capture, which empties this folder at the start of each run"
# The cases side by side share the build tree: its builds (nothing to do after
# the first) take turns, as one user's runs would.
shared_build() {
  mkdir -p "$work/shared-bin"
  printf '#!/bin/sh\nexec flock "%s" "%s" "$@"\n' "$build/.capture-test-build.lock" "$(command -v cmake)" \
    >"$work/shared-bin/cmake"
  chmod +x "$work/shared-bin/cmake"
  PATH="$work/shared-bin:$PATH"
}
# What a run on the build tree the cases share said, but the line of its wait
# for another case's build, which the cases side by side may or may not meet.
said() {
  grep -v "^capture: waiting for another run's build in .* to end\$" "$1"
}

# Options: refused before anything is built, read as the host peer reads them;
# a failing build; --help; the trace viewer and the services file.
case_options() {
  # A build that fails shows its error and fails the capture; a first run says
  # that it builds, and builds an optimised tree of the capture's programs only.
  fresh
  mkdir -p fakebin broken
  printf '#!/bin/sh\necho "cmake $*" >>"%s/cmake.log"\nif [ "$1" = "--build" ]; then echo "x.cpp:1:1: error: expected a declaration"; exit 1; fi\nexit 0\n' \
    "$PWD" >fakebin/cmake
  chmod +x fakebin/cmake
  touch broken/CMakeCache.txt broken/build.ninja
  PATH="$PWD/fakebin:$PATH" BUILD_DIR="$PWD/broken" "$capture" >out.txt 2>err.txt
  expect_status $? 1 "a failed build"
  expect_in err.txt "x.cpp:1:1: error: expected a declaration"
  expect_in err.txt "capture: building bx_host_peer BrixolaSensorPlugin EZSensor trace_viewer bx_link_host bx_link_call in $PWD/broken failed"
  [ -e capture-run ] && fail "a failed build made the run folder"
  # --help builds nothing, and shows the host peer's own text after the
  # script's, which says how many images a run stores; it names each option
  # once.
  rm -f cmake.log
  PATH="$PWD/fakebin:$PATH" BUILD_DIR="$PWD/none" "$capture" --help >out.txt 2>err.txt
  expect_status $? 0 "--help without a build"
  [ -e cmake.log ] && fail "--help ran cmake: $(cat cmake.log)"
  [ -e none ] && fail "--help made a build folder"
  expect_in out.txt "  --images N          images to take (default 3); a run stores N, or N+1 when the exposure"
  "$build/bin/bx_host_peer" --help >peer-help.txt
  tail -n +4 out.txt | cmp -s - peer-help.txt || fail "--help does not show bx_host_peer's text: $(cat out.txt)"
  local twice
  twice=$(sed -n 's/^  \(--[a-z-]*\).*/\1/p' out.txt | sort | uniq -d)
  [ -z "$twice" ] || fail "--help names $twice more than once: $(cat out.txt)"
  PATH="$PWD/fakebin:$PATH" BUILD_DIR="$PWD/new" "$capture" >out.txt 2>err.txt
  expect_status $? 1 "a first run whose build fails"
  expect_in err.txt "capture: first run: configuring an optimised build in $PWD/new"
  expect_in cmake.log "cmake -S $root -B $PWD/new -G Ninja -DCMAKE_BUILD_TYPE=Release -DBX_BENCH=OFF"
  expect_in cmake.log "cmake --build $PWD/new --target bx_host_peer BrixolaSensorPlugin EZSensor trace_viewer bx_link_host bx_link_call"

  # A wrong option is refused at once, with the script's own line: nothing is
  # configured or built and no folder made.
  fresh
  mkdir fakebin
  printf '#!/bin/sh\necho "cmake $*" >>"%s/cmake.log"\nexit 1\n' "$PWD" >fakebin/cmake
  chmod +x fakebin/cmake
  local row text
  local -a rows=(
    '--images takes 1 to 1000, not "0"|--images 0'
    'unknown option "--bogus"|--bogus'
    '--sensor takes a sensor number from 1 up, not "abc"|--sensor abc'
    '--sensor takes a sensor number from 1 up, not "0"|--sensor 0'
    '--sensor takes a sensor number from 1 up, not "-3"|--sensor -3'
    '--timeout takes 1 to 86400 seconds, not "0"|--timeout 0'
    '--images needs a value|--images'
    '--setup does not understand "bits=12"|--setup bits=12'
    'unknown option "3"|--trace 3'
  )
  for row in "${rows[@]}"; do
    text=${row%%|*}
    # shellcheck disable=SC2086
    PATH="$PWD/fakebin:$PATH" BUILD_DIR="$PWD/none" "$capture" ${row#*|} >out.txt 2>err.txt
    expect_status $? 2 "${row#*|}"
    [ "$(cat err.txt)" = "capture: $text (scripts/capture --help lists the options)" ] ||
      fail "${row#*|}: $(cat err.txt)"
  done
  PATH="$PWD/fakebin:$PATH" BUILD_DIR="$PWD/none" "$capture" --output '' >out.txt 2>err.txt
  expect_status $? 2 "--output ''"
  [ "$(cat err.txt)" = "capture: --output needs a folder (scripts/capture --help lists the options)" ] ||
    fail "--output '': $(cat err.txt)"
  # The current folder as the output folder holds the run folder.
  refused "--output ." \
    "capture: the run folder $PWD/capture-run (CAPTURE_RUN) lies in the output folder $PWD, which would hold the run's private desktop" \
    env PATH="$PWD/fakebin:$PATH" BUILD_DIR="$PWD/none" "$capture" --output .
  [ -e cmake.log ] && fail "a wrong option ran cmake: $(cat cmake.log)"
  [ -e none ] || [ -e capture-run ] || [ -e captures ] && fail "a wrong option made $(ls -A)"

  # The script reads each option as the host peer does: followed by an option
  # that is wrong whatever comes before it, both name the first wrong one.
  local -a pairs=(
    --images 1 --images 1000 --images 1001 --images 007 --images -0 --images -1 --images +1 --images " 1"
    --images 1e3 --images "" --images 99999999999999999999 --images 0x10
    --sensor 1 --sensor 2147483647 --sensor 2147483648 --sensor -2147483648
    --timeout 1 --timeout 86400 --timeout 86401 --timeout 060
    --setup bits=8 --setup bits=16 --setup bits=016 --setup bits=12 --setup bits= --setup corner=Gray
    --setup corner=gray --setup name.1=x --setup name.10=Bite=wing --setup name.11=x --setup name.0=x
    --setup name.1= --setup name.1 --setup name.01=x --setup name.1.2=x --setup cl.3=-p --setup offered.1=1
    --setup offered.1=2 --setup processing.2=2 --setup processing.2=-0 --setup processing.2=3 --setup visible=0
    --setup visible=2 --setup 'capture-app=C:\x.exe' --setup capture-app= --setup 'backlog=C:\b.raw'
    --setup backlog= --setup cancel --setup cancel=1 --setup bogus=1 --setup "" --setup "=1" --setup .1=x
    --output "" --output out --plugin "" --capture-app ""
  )
  local i peer mine
  for ((i = 0; i < ${#pairs[@]}; i += 2)); do
    peer=$("$build/bin/bx_host_peer" "${pairs[i]}" "${pairs[i + 1]}" --zz 2>&1 >/dev/null | head -n 1)
    mine=$(PATH="$PWD/fakebin:$PATH" BUILD_DIR="$PWD/none" "$capture" "${pairs[i]}" "${pairs[i + 1]}" --zz 2>&1 >/dev/null)
    mine=${mine% (scripts/capture --help lists the options)}
    [ "${mine#capture: }" = "${peer#bx_host_peer: }" ] ||
      fail "${pairs[i]} \"${pairs[i + 1]}\": the script says \"$mine\", the host peer \"$peer\""
  done
  [ -e cmake.log ] && fail "reading the options ran cmake: $(cat cmake.log)"

  BX_SCREEN=maybe PATH="$PWD/fakebin:$PATH" "$capture" >out.txt 2>err.txt
  expect_status $? 2 "BX_SCREEN=maybe"
  expect_in err.txt "capture: BX_SCREEN is \"maybe\"; it takes on or off"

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
}

# Run folders refused before anything is deleted: one the script did not make
# for this user that holds files, and ones whose emptying would take the
# user's work, the programs or the images, whatever they hold; output folders
# in a run folder. Each refusal is one line naming CAPTURE_RUN and leaves every
# file as it was. The clone and the build tree here are stand-ins in the
# case's folder, so that a script that failed to refuse them would empty only
# these.
case_refusals() {
  fresh
  mkdir -p captures mine clone/scripts tree read-only
  [ "$(id -u)" -eq 0 ] || chmod a-w read-only
  echo notes >notes.txt
  echo "an earlier image" >captures/image_0.tif
  echo mine >mine/keep.txt
  cp "$capture" clone/scripts/
  echo "the clone's own file" >clone/README.md
  touch tree/CMakeCache.txt tree/build.ninja
  refused "CAPTURE_RUN=." "capture: the run folder $PWD (CAPTURE_RUN) is or holds the current folder" \
    env CAPTURE_RUN=. "$capture" --images 1
  refused "a folder with files" \
    "capture: the run folder $PWD/mine (CAPTURE_RUN) holds files but not the mark .capture-run" \
    env CAPTURE_RUN=mine "$capture" --images 1
  refused "the clone" "capture: the run folder $PWD/clone (CAPTURE_RUN) is or holds the clone" \
    env CAPTURE_RUN=clone clone/scripts/capture --images 1
  refused "the build tree" "capture: the run folder $PWD/tree (CAPTURE_RUN) is or holds the build tree" \
    env CAPTURE_RUN=tree BUILD_DIR=tree "$capture" --images 1
  refused "a run folder in the output folder" \
    "capture: the run folder $PWD/captures/run (CAPTURE_RUN) lies in the output folder $PWD/captures," \
    env CAPTURE_RUN=captures/run "$capture" --images 1
  refused "a file" "capture: the run folder $PWD/notes.txt (CAPTURE_RUN) is not a folder" \
    env CAPTURE_RUN=notes.txt "$capture" --images 1
  refused "a folder in a file" "capture: cannot make the run folder $PWD/notes.txt/run (CAPTURE_RUN): " \
    env CAPTURE_RUN=notes.txt/run "$capture" --images 1
  refused "a read-only run folder" "capture: the run folder $PWD/read-only (CAPTURE_RUN) cannot be written" \
    read_only read-only env CAPTURE_RUN=read-only "$capture" --images 1

  # The run folder an earlier version of the script left: no mark. The line
  # says what to do.
  fresh
  mkdir -p capture-run/{desktop,registry,drive_c,runtime,data,home}
  echo "Listening" >capture-run/trace_viewer.log
  refused "an earlier version's run folder" \
    "capture: the run folder $PWD/capture-run (CAPTURE_RUN) holds files but not the mark .capture-run of a folder this script made (an earlier version of the script left none), so it is not emptied: remove it if an earlier run left it, or name a new or empty folder with CAPTURE_RUN" \
    "$capture" --images 1

  # A mark counts only as the user's own, in a folder of the user's that not
  # every user may write.
  fresh
  mkdir shared
  chmod 1777 shared
  printf '%s\n' "$mark_text" >shared/.capture-run
  echo "someone's" >shared/work.txt
  refused "a marked folder every user may write" \
    "capture: the run folder $PWD/shared (CAPTURE_RUN) may be written by every user, who could change what it holds while a run uses it, so it is not used: if it is yours, let only you write it (chmod o-w $PWD/shared) or remove it, or name another folder with CAPTURE_RUN" \
    env CAPTURE_RUN=shared "$capture" --images 1
  # The folder the previous version made under umask 000, the same.
  mkdir -p umask-000/desktop
  chmod 777 umask-000
  printf '%s\n' "$mark_text" >umask-000/.capture-run
  refused "the previous version's run folder made under umask 000" \
    "capture: the run folder $PWD/umask-000 (CAPTURE_RUN) may be written by every user, who could change what it holds while a run uses it, so it is not used: if it is yours, let only you write it (chmod o-w $PWD/umask-000) or remove it" \
    env CAPTURE_RUN=umask-000 "$capture" --images 1
  # An empty folder every user may write, or of another user, is not used as
  # it is either: its owner could swap what it holds for links meanwhile.
  mkdir open
  chmod 1777 open
  refused "an empty folder every user may write" "capture: the run folder $PWD/open (CAPTURE_RUN) may be written by every user" \
    env CAPTURE_RUN=open "$capture" --images 1
  if [ "$(id -u)" -eq 0 ]; then
    # Another user, nobody, writes a mark into a shared sticky folder, where a
    # third user keeps a file: a run as root empties none of it.
    chmod 755 .
    mkdir other
    chown nobody other
    rm shared/.capture-run
    setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c 'printf "%s\n" "$1" >"$2"' sh "$mark_text" \
      shared/.capture-run
    chown 12345:12345 shared/work.txt
    [ "$(stat -c %U shared/.capture-run)" = nobody ] || fail "nobody did not write the mark: $(ls -l shared)"
    refused "another user's mark in a shared folder" \
      "capture: the run folder $PWD/shared (CAPTURE_RUN) may be written by every user" \
      env CAPTURE_RUN=shared "$capture" --images 1
    chmod 755 shared
    refused "another user's mark" \
      "capture: the run folder $PWD/shared (CAPTURE_RUN) holds a mark .capture-run that another user wrote" \
      env CAPTURE_RUN=shared "$capture" --images 1
    # Root's own mark in another user's folder.
    printf '%s\n' "$mark_text" >other/.capture-run
    touch other/theirs.txt
    refused "another user's folder" "capture: the run folder $PWD/other (CAPTURE_RUN) belongs to another user" \
      env CAPTURE_RUN=other "$capture" --images 1
    # That user's own run: root's mark is not theirs.
    chown nobody other/theirs.txt
    refused "root's mark, for another user" \
      "capture: the run folder $PWD/other (CAPTURE_RUN) holds a mark .capture-run that another user wrote" \
      setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/nonexistent CAPTURE_RUN=other "$capture" --images 1
    mkdir theirs
    chown nobody theirs
    refused "another user's empty folder" "capture: the run folder $PWD/theirs (CAPTURE_RUN) belongs to another user" \
      env CAPTURE_RUN=theirs "$capture" --images 1
    chmod 1777 theirs
    refused "another user's empty folder every user may write" \
      "capture: the run folder $PWD/theirs (CAPTURE_RUN) belongs to another user" \
      env CAPTURE_RUN=theirs "$capture" --images 1
  elif [ -n "${CI:-}" ]; then
    fail "a mark of another user needs root to be written"
  else
    echo "note: a mark of another user needs root to be written; not tried"
  fi

  # No output folder in a run folder, this user's or another's: its next run
  # would delete the images.
  fresh
  mkdir -p capture-run/images
  printf '%s\n' "$mark_text" >capture-run/.capture-run
  refused "--output in another run folder" \
    "capture: the output folder $PWD/capture-run/images lies in $PWD/capture-run, a run folder (CAPTURE_RUN) that scripts/capture empties at the start of each run" \
    env CAPTURE_RUN=r2 "$capture" --images 2 --output capture-run/images
  refused "--output below another run folder" \
    "capture: the output folder $PWD/capture-run/images/new lies in $PWD/capture-run, a run folder (CAPTURE_RUN)" \
    env CAPTURE_RUN=r2 "$capture" --images 2 --output capture-run/images/new
  # The previous version accepted that output folder: its images are not
  # emptied with the run folder, nor is anything else no run makes.
  mkdir -p capture-run/desktop/registry
  echo "an earlier image" >capture-run/images/image_0.tif
  echo "Listening" >capture-run/trace_viewer.log
  refused "images in a marked run folder" \
    "capture: the run folder $PWD/capture-run (CAPTURE_RUN) holds images, which no run makes, so it is not emptied: move images out of it, or name another folder with CAPTURE_RUN" \
    "$capture" --images 1
  refused "another run folder as --output" \
    "capture: the output folder $PWD/capture-run lies in $PWD/capture-run, a run folder (CAPTURE_RUN)" \
    env CAPTURE_RUN=r2 "$capture" --images 2 --output capture-run

  # Only a mark that makes its folder a run folder of this user's refuses an
  # output folder below it: another user's, or one in a folder of another
  # user or that every user may write, marks no folder a run of this user's
  # empties. The run goes on to its host peer (a stand-in here).
  if [ "$(id -u)" -eq 0 ]; then
    fresh
    stand_in_tree
    chmod 755 .
    local row folder owner mode writer
    # FOLDER|ITS OWNER|ITS MODE|THE MARK'S OWNER
    local -a rows=(
      'tmp|root|1777|nobody'
      'shared|root|1777|root'
      'mine|root|755|nobody'
      'theirs|nobody|755|root'
    )
    for row in "${rows[@]}"; do
      IFS='|' read -r folder owner mode writer <<<"$row"
      mkdir "$folder"
      chown "$owner" "$folder"
      chmod "$mode" "$folder"
      printf '%s\n' "$mark_text" >"$folder/.capture-run"
      chown "$writer" "$folder/.capture-run"
      "$capture" --images 1 --output "$folder/images" >out.txt 2>err.txt
      expect_status $? 0 "--output below a mark of $writer in a folder of $owner's, mode $mode"
      expect_in out.txt "the host peer ran in $PWD"
      [ -s err.txt ] && fail "--output below a mark of $writer in a folder of $owner's, mode $mode: $(cat err.txt)"
    done
  elif [ -n "${CI:-}" ]; then
    fail "a mark of another user needs root to be written"
  fi
}

# Whole captures: with the trace, again into the same folders, refusals in a
# run folder the script made, a run folder through a link, a read-only output
# folder.
case_capture() {
  shared_build
  # A whole capture with its trace; the summary names only this run's files.
  # The run folder made under a umask that lets every user write is still
  # this script's: the next run empties it.
  fresh
  mkdir captures
  touch captures/image_7.tif
  (umask 000 && exec "$capture" --trace --images 2) >out.txt 2>err.txt
  expect_status $? 0 "a capture with its trace"
  expect_in out.txt "clsPlugin: Class_Initialize:App:BrixolaSensorPlugin"
  summary out.txt 2 "$PWD/captures" 0
  local first=$got
  [ -n "$(said err.txt)" ] && fail "a capture complained: $(cat err.txt)"
  cmp -s captures/image_0.tif captures/image_1.tif && fail "two exposures gave the same image"
  [ -z "$(processes_of "$PWD/capture-run")" ] || fail "a capture left $(processes_of "$PWD/capture-run")"
  [ -s capture-run/trace_viewer.log ] || fail "a run with --trace left no capture-run/trace_viewer.log"
  # Another user's mark in a folder every user may write, as in /tmp: the
  # run captures below it.
  if [ "$(id -u)" -eq 0 ]; then
    chmod 755 .
    mkdir shared-tmp
    chmod 1777 shared-tmp
    setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c 'printf "%s\n" "$1" >"$2"' sh "$mark_text" \
      shared-tmp/.capture-run
    [ "$(stat -c %U shared-tmp/.capture-run)" = nobody ] || fail "nobody did not write the mark: $(ls -l shared-tmp)"
    CAPTURE_RUN=other-run "$capture" --images 1 --output shared-tmp/images >out.txt 2>err.txt
    expect_status $? 0 "a capture below another user's mark in a folder every user may write"
    summary out.txt 1 "$PWD/shared-tmp/images" 0
    [ -n "$(said err.txt)" ] && fail "a capture below another user's mark complained: $(cat err.txt)"
  elif [ -n "${CI:-}" ]; then
    fail "a mark of another user needs root to be written"
  fi
  [ $((8#$(stat -c %a capture-run) & 2)) -eq 0 ] || fail "every user may write the run folder: $(stat -c %A capture-run)"
  # A second run into the same folder keeps every earlier image and names its own.
  mkdir earlier
  cp captures/* earlier/
  "$capture" --images 2 >out.txt 2>err.txt
  expect_status $? 0 "a second capture into one folder"
  expect_in out.txt "image 0 received (1500x2000 pixels, 30.0 x 40.0 mm, 3000146 bytes) -> $PWD/captures/image_$first.tif"
  expect_in out.txt "image 1 received (1500x2000 pixels, 30.0 x 40.0 mm, 3000146 bytes) -> $PWD/captures/image_$((first + 1)).tif"
  summary out.txt 2 "$PWD/captures" "$first"
  local f expected=""
  for f in earlier/*; do
    cmp -s "$f" "captures/${f#earlier/}" || fail "the second run changed ${f#earlier/}"
  done
  for ((f = 0; f < first + got; f++)); do expected+="image_$f.tif "; done
  [ "$(ls -A captures | tr '\n' ' ')" = "${expected}image_7.tif " ] || fail "two runs left $(ls -A captures | tr '\n' ' ')"
  # The run folder the script made is emptied at the start of each run: the
  # trace viewer's log of the run before is gone.
  [ -e capture-run/trace_viewer.log ] && fail "the second run kept the first's capture-run/trace_viewer.log"

  # A run folder the script made is still refused where its emptying would take
  # the images, the home folder or the current folder.
  refused "--output in the run folder" \
    "capture: the run folder $PWD/capture-run (CAPTURE_RUN) is or holds the output folder $PWD/capture-run/images," \
    "$capture" --images 1 --output capture-run/images
  refused "the home folder" "capture: the run folder $PWD/capture-run (CAPTURE_RUN) is or holds the home folder" \
    env HOME="$PWD/capture-run" "$capture" --images 1
  cd capture-run || exit 1
  refused "the current folder" "capture: the run folder $PWD (CAPTURE_RUN) is or holds the current folder" \
    env CAPTURE_RUN=. "$capture" --images 1 --output ../captures
  cd .. || exit 1

  # A run folder named through a link is the folder it leads to, emptied as it
  # is: the setting of a run with --setup bits=16 does not reach the next.
  local image
  ln -s capture-run via-link
  CAPTURE_RUN=via-link "$capture" --images 1 --setup bits=16 >out.txt 2>err.txt
  expect_status $? 0 "a 16-bit capture through a link"
  image=$(sed -n 's/^image 0 received .* -> //p' out.txt)
  [ "$(bits_of "$image")" = 16 ] || fail "--setup bits=16 gave \"$image\" of $(bits_of "$image") bits: $(cat out.txt)"
  CAPTURE_RUN=via-link "$capture" --images 1 >out.txt 2>err.txt
  expect_status $? 0 "a capture through a link after a 16-bit one"
  image=$(sed -n 's/^image 0 received .* -> //p' out.txt)
  [ "$(bits_of "$image")" = 8 ] ||
    fail "the run after --setup bits=16 through a link gave \"$image\" of $(bits_of "$image") bits: $(cat out.txt)"
  if [ ! -L via-link ] || [ ! -d capture-run/desktop ]; then fail "the link's run was not in the folder it leads to: $(ls -lA)"; fi

  # An output folder that cannot be written is refused before the capture
  # starts: no exposure is taken.
  local status
  mkdir read-only
  read_only read-only "$capture" --images 1 --output read-only >out.txt 2>err.txt
  status=$?
  [ "$status" -eq 98 ] && fail "the output folder read-only could be written"
  expect_status "$status" 1 "a read-only output folder"
  expect_in err.txt "capture: cannot write into the output folder $PWD/read-only"
  [ -s out.txt ] && fail "a read-only output folder still started a capture: $(cat out.txt)"
  [ -z "$(processes_of "$PWD/capture-run")" ] || fail "a refused output folder left $(processes_of "$PWD/capture-run")"
}

# Folders named relative to where the script runs; sensors the plugin does
# not capture on.
case_relative() {
  shared_build
  fresh
  mkdir work
  cd work || exit 1
  BUILD_DIR=$(realpath --relative-to=. "$build") CAPTURE_RUN=relrun "$capture" --images 1 --output ../relout >out.txt 2>err.txt
  expect_status $? 0 "a capture with relative folders"
  summary out.txt 1 "$PWD/../relout" 0
  [ -s ../relout/image_0.tif ] || fail "no image in ../relout: $(ls -A ..)"
  [ -d relrun/desktop ] || fail "the run folder is not ./relrun: $(ls -A)"
  [ -n "$(said err.txt)" ] && fail "a capture with relative folders complained: $(cat err.txt)"
  [ -z "$(processes_of "$PWD/relrun")" ] || fail "a capture with relative folders left $(processes_of "$PWD/relrun")"

  # A sensor the plugin does not capture on is refused before capture starts.
  fresh
  "$capture" --sensor 11 >out.txt 2>err.txt
  expect_status $? 1 "--sensor 11"
  expect_in err.txt "bx_host_peer: sensor 11 is not a capture sensor of the plugin; it captures on sensors 1 to 10"
  grep -q "capturing" out.txt && fail "sensor 11 started a capture: $(cat out.txt)"
  [ -z "$(processes_of "$PWD/capture-run")" ] || fail "a refused sensor left $(processes_of "$PWD/capture-run")"
  # --help leaves the last run's folder alone.
  touch capture-run/last-run
  "$capture" --help >out.txt 2>err.txt
  expect_status $? 0 "--help"
  expect_in out.txt "usage: scripts/capture [--trace] [bx_host_peer options]"
  expect_in out.txt "usage: bx_host_peer [options]"
  [ -e capture-run/last-run ] || fail "--help emptied the run folder"
}

# A first configuring that fails and the run after it; signals during the
# build step, on that tree.
case_configure() {
  # A first configuring that fails, through a compiler that does not exist,
  # leaves a tree with a cache and no build files; the next run configures it
  # again. Its build stands in for compiling, which a tree of its own would
  # take many processor-minutes for: it gives the tree the test's own programs.
  fresh
  tree="$PWD/tree"
  CXX=/nonexistent/c++ BUILD_DIR="$tree" "$capture" --images 1 >out.txt 2>err.txt
  expect_status $? 1 "a first run whose compiler does not exist"
  expect_in err.txt "capture: first run: configuring an optimised build in $tree"
  expect_in err.txt "capture: configuring $tree failed (see above)"
  if [ ! -f "$tree/CMakeCache.txt" ] || [ -e "$tree/build.ninja" ]; then
    fail "a failed first configuring left $(ls -A "$tree"), not a cache without build files"
  fi
  [ -e capture-run ] && fail "a failed configuring made the run folder"
  mkdir fakebin
  cat >fakebin/cmake <<EOF
#!/bin/sh
echo "cmake \$*" >>"$PWD/cmake.log"
if [ "\$1" = --build ]; then
  mkdir -p "\$2/bin" && ln -sf "$build"/bin/* "\$2/bin/" && echo "[1/1] Linking the test's own programs"
  exit
fi
exec "$(command -v cmake)" "\$@"
EOF
  chmod +x fakebin/cmake
  PATH="$PWD/fakebin:$PATH" BUILD_DIR="$tree" "$capture" --images 1 >out.txt 2>err.txt
  expect_status $? 0 "a run after a failed first configuring"
  expect_in err.txt "capture: $tree has no build files, its configuring never finished: configuring an optimised build there again"
  expect_in cmake.log "cmake -S $root -B $tree -G Ninja -DCMAKE_BUILD_TYPE=Release -DBX_BENCH=OFF"
  [ -f "$tree/build.ninja" ] || fail "configuring again wrote no build.ninja: $(tail -n 5 err.txt)"
  summary out.txt 1 "$PWD/captures" 0
  # The build below writes into the tree's own bin, not through the links.
  rm -r "${tree:?}/bin"

  # A signal during the build step ends the build and the run: no process of the
  # build is left and no capture starts. The tree is the case's before, now
  # configured, with all its compiling to do: each run is signalled once a
  # compiler runs in it, and goes on with what the one before left undone.
  fresh
  local sig out err pid seen i left
  for sig in INT TERM HUP; do
    # Files of this case's own: the one before's would show its build.
    out="out-$sig.txt" err="err-$sig.txt"
    # As a user's job: a shell's background job would start with SIGINT ignored.
    BUILD_DIR="$tree" env --default-signal=INT "$capture" --images 1 >"$out" 2>"$err" &
    pid=$!
    seen=0
    for ((i = 0; i < 2400; i++)); do
      if compiling; then
        seen=1
        break
      fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    if [ "$seen" = 0 ]; then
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
}
# The processes that work in the tree (/proc/PID, one a line); one look at
# every process, not a program started for each.
in_tree() {
  find /proc/[0-9]*/cwd -maxdepth 0 \( -lname "$tree" -o -lname "$tree/*" \) -printf '%h\n' 2>/dev/null
}
# Processes that work in the tree or name it (the pattern comes from a file,
# so that the search does not find itself).
build_processes() {
  local p comm
  for p in $( { in_tree; grep -laFf <(printf '%s\n' "$tree") /proc/[0-9]*/cmdline 2>/dev/null | sed 's,/cmdline$,,'; } | sort -u); do
    { read -r comm <"$p/comm"; } 2>/dev/null || continue
    echo "${p#/proc/} $comm: $(tr '\0' ' ' <"$p/cmdline" 2>/dev/null)"
  done
}
# A compiler (or its launcher) that ninja runs in the tree.
compiling() {
  local p comm
  for p in $(in_tree); do
    { read -r comm <"$p/comm"; } 2>/dev/null || continue
    case "$comm" in
      cmake | ninja | sh | bash) ;;
      *) return 0 ;;
    esac
  done
  return 1
}

# One capture at a time on a run folder; SIGTERM ends one within a few
# seconds, through the plugin's shutdown, and leaves no process of the run.
case_one_at_a_time() {
  shared_build
  fresh
  local first stored started status took left third next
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
    summary fourth.txt 1 "$PWD/captures" "$next"
  else
    kill -TERM "$first" 2>/dev/null
    wait "$first"
  fi
}

# A stop as the host peer starts is not lost: SIGINT sent to the script as it
# starts the host peer, and the script's stop reaching the host peer's process
# before it can take it, ends the run with status 130 through the host peer's
# handler, and no capture runs.
case_start_stop() {
  shared_build
  fresh
  local real_env status left
  real_env=$(command -v env)
  mkdir fakebin
  # env as the script starts the host peer with it: it sends the script
  # SIGINT, waits until the script's stop has reached it, and goes on, the
  # signal ignored again as a background job has it.
  cat >fakebin/env <<EOF
#!/usr/bin/perl
if (grep { m{/bx_host_peer\$} } @ARGV) {
  my \$got = 0;
  \$SIG{INT} = sub { \$got = 1 };
  kill 'INT', getppid();
  for (my \$i = 0; !\$got && \$i < 6000; \$i++) { select(undef, undef, undef, 0.01); }
  if (\$got) { open(my \$f, '>', "$PWD/forwarded"); close \$f; }
  \$SIG{INT} = 'IGNORE';
}
exec '$real_env', @ARGV;
EOF
  chmod +x fakebin/env
  PATH="$PWD/fakebin:$PATH" "$capture" --images 1 >out.txt 2>err.txt
  status=$?
  [ -e forwarded ] || fail "the script's stop did not reach the host peer as it started: $(cat err.txt)"
  expect_status "$status" 130 "SIGINT as the host peer starts"
  grep -q "images* in" out.txt && fail "SIGINT as the host peer starts still captured: $(cat out.txt)"
  expect_in err.txt "bx_host_peer: stopped by signal 2"
  left=$(processes_of "$PWD/capture-run")
  [ -z "$left" ] || fail "SIGINT as the host peer starts left $left"

  # A Ctrl-C from a terminal, to the script's whole process group, during the
  # capture: the plugin is shut down by its own road, not ended by the signal.
  local pid
  rm -f out.txt err.txt
  setsid -w env --default-signal=INT "$capture" --images 1000 >out.txt 2>err.txt &
  pid=$!
  if wait_line out.txt "image 0 stored" 60; then
    kill -s INT -- "-$(ps -o pgid= "$pid" | tr -d ' ')"
  else
    kill -s TERM "$pid"
  fi
  wait "$pid"
  expect_status $? 130 "a Ctrl-C to the group during the capture"
  expect_in err.txt "bx_host_peer: stopped by signal 2"
  expect_in err.txt "bx_host_peer: plugin shut down (exit status 0)"
  left=$(processes_of "$PWD/capture-run")
  [ -z "$left" ] || fail "a Ctrl-C to the group during the capture left $left"

  # SIGKILL to the script's whole process group during the capture, as a
  # supervisor ends a job: the host peer, out of that group, is not left
  # capturing; it shuts the plugin down by its own road.
  rm -f out.txt err.txt
  setsid -w "$capture" --images 1000 >out.txt 2>err.txt &
  pid=$!
  if wait_line out.txt "image 0 stored" 60; then
    kill -s KILL -- "-$pid"
    wait "$pid"
    if ! wait_gone "$PWD/capture-run" 60; then
      left=$(processes_of "$PWD/capture-run")
      fail "SIGKILL to the group during the capture left $left"
      # shellcheck disable=SC2046 # the process numbers
      kill -s TERM $(cut -d' ' -f1 <<<"$left") 2>/dev/null
    fi
    expect_in err.txt "bx_host_peer: plugin shut down (exit status 0)"
  else
    kill -s TERM "$pid"
    wait "$pid"
  fi
}
# wait_gone RUN SECONDS: no process runs on the run folder within that time.
wait_gone() {
  local i
  for ((i = 0; i < $2 * 20; i++)); do
    [ -z "$(processes_of "$1")" ] && return 0
    sleep 0.05
  done
  return 1
}

# A path changed between the checks and their use reaches no other folder:
# the run folder is emptied inside the folder the run's lock holds, and a run
# folder that has become a link is refused, not taken for an empty one.
case_swap() {
  shared_build
  local real_find real_rm real_flock before
  real_find=$(command -v find) real_rm=$(command -v rm) real_flock=$(command -v flock)
  # A marked run folder with an earlier run's file in it, beside a user's
  # folder of the same shape that has no mark.
  fresh
  mkdir -p parent/run/desktop user/run/photos fakebin
  printf '%s\n' "$mark_text" >parent/run/.capture-run
  echo "an earlier run's" >parent/run/desktop/earlier.txt
  echo thesis >user/run/thesis.txt
  echo jpeg >user/run/photos/a.jpg
  # find and rm as the emptying runs them, once a folder above the run folder
  # has been swapped for a link to the user's folder.
  cat >fakebin/swap <<EOF
#!/bin/sh
case "\$(basename "\$0") \$*" in
  "find "*" -exec "* | "find "*" -delete"* | "rm -r"*)
    if [ ! -e "$PWD/swapped" ]; then
      touch "$PWD/swapped"
      mv "$PWD/parent" "$PWD/parent.before" && ln -s user "$PWD/parent"
    fi
    ;;
esac
case "\$(basename "\$0")" in
  find) exec "$real_find" "\$@" ;;
  rm) exec "$real_rm" "\$@" ;;
esac
EOF
  chmod +x fakebin/swap
  ln -s swap fakebin/find
  ln -s swap fakebin/rm
  before=$(listing user)
  PATH="$PWD/fakebin:$PATH" CAPTURE_RUN=parent/run "$capture" --images 1 >out.txt 2>err.txt
  expect_status $? 1 "a run whose folder's parent was swapped for a link"
  [ -e swapped ] || fail "the run folder was never emptied: $(cat err.txt)"
  [ "$(listing user)" = "$before" ] || fail "the swap reached the user's folder: $(diff <(echo "$before") <(listing user))"
  [ -e parent.before/run/desktop/earlier.txt ] && fail "the locked run folder was not emptied: $(ls -A parent.before/run)"
  [ -f parent.before/run/.capture-run ] || fail "the emptying took the mark: $(ls -A parent.before/run)"
  [ "$(said err.txt)" = "capture: the run folder $PWD/parent/run (CAPTURE_RUN) changed while it was checked (it is a link or another folder now)" ] ||
    fail "a swapped run folder: $(cat err.txt)"
  [ -s out.txt ] && fail "a swapped run folder still captured: $(cat out.txt)"

  # The run folder swapped for a link to a user's folder while the run takes
  # its lock: nothing is written there, and nothing of the run folder is
  # emptied.
  fresh
  mkdir -p run/desktop mine fakebin
  printf '%s\n' "$mark_text" >run/.capture-run
  echo "an earlier run's" >run/desktop/earlier.txt
  echo mine >mine/keep.txt
  cat >fakebin/flock <<EOF
#!/bin/sh
if [ "\$*" = "-n 9" ]; then mv "$PWD/run" "$PWD/run.before" && ln -s mine "$PWD/run"; fi
exec "$real_flock" "\$@"
EOF
  chmod +x fakebin/flock
  before=$(listing mine)
  PATH="$PWD/fakebin:$PATH" CAPTURE_RUN=run "$capture" --images 1 >out.txt 2>err.txt
  expect_status $? 1 "a run folder that became a link"
  [ -L run ] || fail "the run folder never became a link: $(cat err.txt)"
  [ "$(said err.txt)" = "capture: the run folder $PWD/run (CAPTURE_RUN) changed while it was checked (it is a link or another folder now)" ] ||
    fail "a run folder that became a link: $(cat err.txt)"
  [ "$(listing mine)" = "$before" ] || fail "the run wrote into the link's folder: $(diff <(echo "$before") <(listing mine))"
  [ -e run.before/desktop/earlier.txt ] || fail "a refused run emptied its folder: $(ls -A run.before)"
  # The same with an empty folder behind the link: not taken for an empty run
  # folder either.
  rm -r mine/keep.txt run
  mv run.before run
  PATH="$PWD/fakebin:$PATH" CAPTURE_RUN=run "$capture" --images 1 >out.txt 2>err.txt
  expect_status $? 1 "a run folder that became a link to an empty folder"
  [ -z "$(ls -A mine)" ] || fail "the run wrote into the link's empty folder: $(ls -A mine)"

  # The folder the lock holds is known as itself without /proc (here a
  # mount namespace of the run's own with an empty /proc): the run goes on.
  fresh
  stand_in_tree
  mkdir -p run/desktop
  printf '%s\n' "$mark_text" >run/.capture-run
  echo "an earlier run's" >run/desktop/earlier.txt
  CAPTURE_RUN=run unshare --map-root-user --mount sh -c 'mount -t tmpfs tmpfs /proc && [ ! -e /proc/self ] && exec "$@"' \
    sh "$capture" --images 1 >out.txt 2>err.txt
  expect_status $? 0 "a run without /proc"
  expect_in out.txt "the host peer ran in $PWD"
  [ -s err.txt ] && fail "a run without /proc complained: $(cat err.txt)"
  [ -e run/desktop/earlier.txt ] && fail "a run without /proc did not empty its folder: $(ls -AR run)"
  [ "$(cat run/.capture-run 2>/dev/null)" = "$mark_text" ] || fail "a run without /proc took the mark: $(ls -A run)"
}

# A build tree in the current folder whose programs are stand-ins, and a
# cmake on PATH that builds nothing: for the cases that need no capture.
stand_in_tree() {
  mkdir -p fakebin tree/bin
  touch tree/CMakeCache.txt tree/build.ninja
  printf '#!/bin/sh\nexit 0\n' >fakebin/cmake
  printf '#!/bin/sh\necho "the host peer ran in $PWD"\n' >tree/bin/bx_host_peer
  chmod +x fakebin/cmake tree/bin/bx_host_peer
  PATH="$PWD/fakebin:$PATH" BUILD_DIR="$PWD/tree"
}

# A signal between the run folder's check and the capture's start stops the
# run as a signal during the build does, whichever step it cuts short; a
# folder the run made keeps its mark. What a run makes is not writable by
# every user, whatever the umask.
case_stop() {
  fresh
  stand_in_tree
  local row tool pattern sig run when real before f mode
  # TOOL|ITS ARGUMENTS AS THE STEP RUNS THEM (a pattern of sh)|SIGNAL|RUN
  # FOLDER (made by the run when it is not there)|WHEN (before the tool does
  # its work, or after).
  local -a rows=(
    'flock|"-n 9"|INT|new/INT/run|before'
    'flock|"-n 9"|TERM|new/TERM/run|before'
    'mkdir|"-- "*/new/HUP/run|HUP|new/HUP/run|after'
    'rm|"-rf -- desktop "*|HUP|marked|before'
    'find|". -mindepth 1 -maxdepth 1 "*|INT|marked|before'
    'mkdir|"-p -- desktop "*|TERM|marked|before'
  )
  mkdir -p marked/desktop
  printf '%s\n' "$mark_text" >marked/.capture-run
  echo "an earlier run's" >marked/desktop/earlier.txt
  for row in "${rows[@]}"; do
    IFS='|' read -r tool pattern sig run when <<<"$row"
    real=$(command -v "$tool")
    # The signal to the script's whole process group, as a terminal's Ctrl-C
    # or hang-up sends it.
    cat >"fakebin/$tool" <<EOF
#!/bin/sh
case "\$*" in
  $pattern)
    touch "$PWD/signalled"
    [ $when = before ] || "$real" "\$@" || exit
    kill -s $sig 0
    exit
    ;;
esac
exec "$real" "\$@"
EOF
    chmod +x "fakebin/$tool"
    rm -f signalled
    before=$(listing marked)
    (umask 000 && CAPTURE_RUN=$run exec setsid -w env --default-signal "$capture" --images 1) >out.txt 2>err.txt
    expect_status $? $((128 + $(kill -l "$sig"))) "SIG$sig in $tool $pattern"
    [ -e signalled ] || fail "$tool $pattern was never run: $(cat err.txt)"
    # Besides the shell's word for the step the signal ended.
    if [ "$(tail -n 1 err.txt)" != "capture: stopped by SIG$sig before the capture started" ] ||
      [ "$(grep -c '^capture: ' err.txt)" -ne 1 ]; then
      fail "SIG$sig in $tool $pattern: $(cat err.txt)"
    fi
    [ -s out.txt ] && fail "SIG$sig in $tool $pattern still captured: $(cat out.txt)"
    rm "fakebin/$tool"
    if [ "$run" = marked ]; then
      # The steps before the emptying leave it as it was.
      [ "$tool" = mkdir ] || [ "$(listing marked)" = "$before" ] || fail "SIG$sig in $tool $pattern changed the marked folder"
      [ "$(cat marked/.capture-run 2>/dev/null)" = "$mark_text" ] || fail "SIG$sig in $tool $pattern took the mark"
      continue
    fi
    # The folder the run made and the folders above it are not writable by
    # every user; the mark is there, the user's own, and counts for the next
    # run.
    for f in new "new/$sig" "$run" "$run/.capture-run"; do
      if ! mode=$(stat -c %a "$f"); then
        fail "SIG$sig left no $f"
      elif ((8#$mode & 2)); then
        fail "under umask 000 every user may write $f: $(stat -c %A "$f")"
      fi
    done
    [ "$(cat "$run/.capture-run" 2>/dev/null)" = "$mark_text" ] || fail "SIG$sig left $run without its mark: $(ls -A "$run")"
    mkdir "$run/desktop"
    CAPTURE_RUN=$run "$capture" --images 1 >out.txt 2>err.txt
    expect_status $? 0 "the run after SIG$sig"
    expect_in out.txt "the host peer ran in $PWD"
    [ -s err.txt ] && fail "the run after SIG$sig complained: $(cat err.txt)"
  done
}

# A stop while the run waits for its last processes, once the host peer has
# ended (here a stand-in whose capture application lingers): the run still
# ends with the stop's status, never 0.
case_late_stop() {
  fresh
  stand_in_tree
  printf '#!/bin/sh\necho "the host peer ran in $PWD"\n(%s 10; touch "$PWD/lingered") &\nexit 0\n' \
    "$(command -v sleep)" >tree/bin/bx_host_peer
  local pid
  env --default-signal=INT "$capture" --images 1 >out.txt 2>err.txt &
  pid=$!
  # The stand-in takes no signal (the script starts it with them blocked):
  # whether the stop comes before its end or after, it ends with 0.
  wait_line out.txt "the host peer ran in $PWD" 60
  kill -s INT "$pid"
  wait "$pid"
  expect_status $? 130 "SIGINT while the run waits for its last processes"
  [ -e lingered ] || fail "the run ended before its last process: $(cat err.txt)"
}

# Two first runs at once in one tree: the second waits for the first one's
# build, says so, and configures nothing of its own.
case_build_lock() {
  fresh
  mkdir -p fakebin stand-in
  printf '#!/bin/sh\necho "the host peer ran in $PWD"\n' >stand-in/bx_host_peer
  # A first configuring that lasts until the test lets it end; the build puts
  # the stand-in host peer in place.
  cat >fakebin/cmake <<EOF
#!/bin/sh
echo "cmake \$*" >>"$PWD/cmake.log"
if [ "\$1" = --build ]; then
  mkdir -p "\$2/bin" && ln -sf "$PWD/stand-in/bx_host_peer" "\$2/bin/"
  exit
fi
touch "$PWD/configuring"
while [ ! -e "$PWD/go" ]; do sleep 0.05; done
touch "\$4/CMakeCache.txt" "\$4/build.ninja"
EOF
  chmod +x fakebin/cmake stand-in/bx_host_peer
  local first second
  PATH="$PWD/fakebin:$PATH" BUILD_DIR="$PWD/tree" CAPTURE_RUN=run1 "$capture" --images 1 >first.txt 2>first-err.txt &
  first=$!
  local i
  for ((i = 0; i < 1200; i++)); do
    [ -e configuring ] && break
    sleep 0.05
  done
  [ -e configuring ] || fail "the first run never configured: $(cat first-err.txt)"
  PATH="$PWD/fakebin:$PATH" BUILD_DIR="$PWD/tree" CAPTURE_RUN=run2 "$capture" --images 1 >second.txt 2>second-err.txt &
  second=$!
  wait_line second-err.txt "capture: waiting for another run's build in $PWD/tree to end" 60
  touch go
  wait "$first"
  expect_status $? 0 "the first of two first runs"
  wait "$second"
  expect_status $? 0 "the second of two first runs"
  expect_in first.txt "the host peer ran in $PWD"
  expect_in second.txt "the host peer ran in $PWD"
  [ "$(grep -c '^cmake -S' cmake.log)" -eq 1 ] || fail "two first runs configured $(grep -c '^cmake -S' cmake.log) times: $(cat cmake.log)"
  grep -q "first run" second-err.txt && fail "the second run configured as a first run: $(cat second-err.txt)"
}

# A trace viewer that never listens is given up with a line naming it; no
# capture starts.
case_trace_wait() {
  fresh
  stand_in_tree
  printf '#!/bin/sh\necho "the viewer started" >&2\nexec %s 1000\n' "$(command -v sleep)" >tree/bin/trace_viewer
  # Each turn of the script's wait as on a busy machine, where a turn takes
  # far longer than its pause: the wait ends by the clock, not by its turns.
  printf '#!/bin/sh\nexec %s 1\n' "$(command -v sleep)" >fakebin/sleep
  chmod +x tree/bin/trace_viewer fakebin/sleep
  timeout -s TERM 120 "$capture" --trace --images 1 >out.txt 2>err.txt
  expect_status $? 1 "a trace viewer that never listens"
  [ "$(cat err.txt)" = "capture: the trace viewer $PWD/tree/bin/trace_viewer did not listen within 10 s (its output: $PWD/capture-run/trace_viewer.log); the run ends without it" ] ||
    fail "a trace viewer that never listens: $(cat err.txt)"
  [ -s out.txt ] && fail "a run whose trace viewer never listened still captured: $(cat out.txt)"
  [ -z "$(processes_of "$PWD/capture-run")" ] || fail "a trace viewer that never listens was left: $(processes_of "$PWD/capture-run")"
}

if ! declare -F "case_$case_name" >/dev/null; then
  echo "no case \"$case_name\""
  exit 2
fi
"case_$case_name"
if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "all passed"
