#!/usr/bin/env bash
# The test command. It installs what the steps need, makes the Debian 13
# root, runs the build kinds of CMakePresets.json (each a workflow:
# configure, build, ctest; the configures and the tests side by side, the
# builds one after another, each on every core) and prints one table from
# ctest's JUnit results, failures first. A step that runs none of its tests,
# or a test that does not run for a reason its step does not name, fails
# it. ctest runs every check; a new one is an add_test with a label
# (tests/checks/CMakeLists.txt) and a row of the step table below.
#
#   scripts/test.sh              every step (what CI runs)
#   scripts/test.sh quick        the edit-test loop: -Werror build, the library's tests but the long runs
#   scripts/test.sh STEP...      the steps named (cross: the three cross builds)
#   scripts/test.sh --list       the steps and what each covers
#   scripts/test.sh --packages   the Debian packages that all steps need
#
# Each build kind's output goes to build/logs/KIND.log; what failed is shown
# after the table.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. scripts/deps.sh
n=$(cpu_count)
logs=$root/build/logs

# step|build kind (a workflow preset; a check is a label of the test build)|packages|the tests that do not run
# there, as its text says why|what it covers
step_table="\
quick|quick|base||the -Werror build and the library's tests (label library) but the long runs (label slow)
werror|test|base||the -Werror build and every test of the library (label library)
asan|asan|base|Scale.MemoryStaysFlatHoweverLongTheSeries|every test under AddressSanitizer and UndefinedBehaviorSanitizer but the allocation-failure tests (the sanitizers replace malloc) and the test that memory stays flat (their shadow memory hides the figure)
portable|portable|base clang libclang-rt-14-dev|Scale.MemoryStaysFlatHoweverLongTheSeries|the same built with clang, whose UndefinedBehaviorSanitizer also checks the type of every function called through a pointer, and with the portable fallbacks forced on (popen without \"e\", mkstemp and fcntl, no 128-bit integers)
libcxx|libcxx|base clang libclang-rt-14-dev libc++-dev libc++abi-dev googletest||every test built with clang and libc++
strict|strict|base||the library compiled in strict POSIX mode, without GNU extensions
cross-i386|cross-i386|base g++-i686-linux-gnu googletest||format, differential and stand-in tests and the writer's benchmark, cross-built for 32-bit x86
cross-armhf|cross-armhf|base g++-arm-linux-gnueabihf qemu-user googletest||format, differential and stand-in tests cross-built for 32-bit ARM, under qemu-arm
cross-s390x|cross-s390x|base g++-s390x-linux-gnu qemu-user googletest||format, differential and stand-in tests cross-built for big-endian s390x, under qemu-s390x
windows|windows|base g++-mingw-w64-x86-64-posix wine64 googletest||the library, the examples (the README's first program among them) and the tests built with mingw-w64 for Windows; under wine, with the stand-in as gnuplot.exe: the writer's format and differential tests, the Windows host tests (pipe, data files, long temp directory, names, several series, unlink list, ended gnuplot) and the stand-in tests of commands, quoting, data files, unlink list and several series; the temp folder's names under code pages 1252 and 932; find_package, pkg-config and add_subdirectory hosts built; the README's gnuplotOnPath and drawFrame, and docs/windows_hosts.md's lines as printed with the hosts they make, run under wine. POSIX-only tests (signals, fork, /proc, real gnuplot) are not built there
valgrind|test|base||every test program under valgrind, one process each, but the allocation-failure tests (valgrind replaces malloc)
gnuplot6|test|base debootstrap xvfb libx11-dev libxtst-dev||the real-gnuplot and window tests against gnuplot 6.0, in a Debian 13 root
window|test|base xvfb libx11-dev libxtst-dev window||gnuplot's qt, x11 and wxt windows on an X server of the test's own: what is on the screen, and the README's window program
symbols|test|base||the static and shared library export exactly the six functions; a wrong Send_2_plot_ argument warns
consumers|test|base meson||host projects take the installed library with find_package, pkg-config, Meson, add_subdirectory, FetchContent (the README's lines) and the shared library; a subproject adds nothing to the host's cache; a tree switched to the portable fallbacks configures as a fresh one
package|test|base lintian debhelper build-essential||the README's lines make a Debian development package that lintian passes and that two builds make byte for byte; hosts build against it with find_package and pkg-config; debhelper packages the install rules lintian-clean
readme|test|base||every snippet of the README as printed: each C++ unit compiles, each program runs, the printed build line builds and leaves the clone clean, the pictures come out as in docs/
examples|test|base||the example hosts render the pictures of docs/; the demo draws into the caller's directory
lint|test|base||clang-format, clang-tidy and cppcheck
bench|test|base||the benchmarks run
scripts|test|base||apt and the Debian 13 root's installers say one line and log the rest; debootstrap takes the mirror of apt's sources"
# A kind for another machine (a toolchain file naming its emulator, as the
# cross builds) is a workflow preset and a row above, with its packages.
# Every step is the table's, but quick, which werror holds.
mapfile -t all_steps < <(printf '%s\n' "$step_table" | awk -F'|' '$1 != "quick" {print $1}')

# grep -q in a pipeline ends early, and pipefail then blames the writer.
has() { grep -c "$@" >/dev/null; }

step_field() { printf '%s\n' "$step_table" | awk -F'|' -v s="$1" -v f="$2" '$1==s {print $f}'; }

packages_of() {
  local s p
  for s in "$@"; do
    for p in $(step_field "$s" 3); do
      case $p in base) test_packages ;; window) window_libraries ;; *) echo "$p" ;; esac
    done
  done | tr ' ' '\n' | sed '/^$/d' | sort -u | tr '\n' ' '
}

case ${1:-} in
  --packages) packages_of "${all_steps[@]}"; echo; exit 0 ;;
  --list) printf '%s\n' "$step_table" | awk -F'|' '{printf "  %-12s %s\n", $1, $5}'; exit 0 ;;
esac
requested=()
for s in "${@:-${all_steps[@]}}"; do
  if [ "$s" = cross ]; then requested+=(cross-i386 cross-armhf cross-s390x); continue; fi
  [ -n "$(step_field "$s" 2)" ] || { echo "no step named '$s'; scripts/test.sh --list shows them" >&2; exit 2; }
  requested+=("$s")
done

# Processor time from a file of `times`: its second line, the children's.
cpu_of() { awk 'NR == 2 { for (i = 1; i <= 2; i++) { split($i, t, "m"); c += t[1] * 60 + t[2] } printf "%d", c }' "$1" 2>/dev/null; }

started=$(date +%s)
packages_installed=0
# shellcheck disable=SC2046
ensure_packages $(packages_of "${requested[@]}")
installed_secs=$(($(date +%s) - started))
ensure_comma_locale
mkdir -p "$logs"
rm -rf "$logs/results" && mkdir -p "$logs/results"
builds_started=$(date +%s)

# The Debian 13 root, beside the builds. The lock is taken here and handed
# down, so that the test that uses the root waits until it is made.
case " ${requested[*]} " in
  *" gnuplot6 "*)
    if [ "$(id -u)" -eq 0 ] && [ ! -f "${GPLOT2_DEBIAN13_ROOT:-/var/cache/gplot2/trixie}/.gplot2-complete" ]; then
      lock=${GPLOT2_DEBIAN13_ROOT:-/var/cache/gplot2/trixie}.lock
      mkdir -p "$(dirname "$lock")"
      exec 9>"$lock"
      flock 9
      # shellcheck disable=SC2064
      (
        t0=$(date +%s)
        trap "times >'$logs/results/root.times'" EXIT
        GPLOT2_DEBIAN13_LOCKED=1 GPLOT2_DEBIAN13_LOG=$logs/debian13-root.log bash scripts/debian13.sh make
        echo "$? $(($(date +%s) - t0))" >"$logs/results/root.status"
      ) &
      making=$!
      exec 9>&-
    fi
    ;;
esac

# The kinds to run, and for the test build the labels its steps name.
kinds=()
labels=()
for s in "${requested[@]}"; do
  kind=$(step_field "$s" 2)
  case " ${kinds[*]} " in *" $kind "*) ;; *) kinds+=("$kind") ;; esac
  if [ "$kind" = test ]; then
    if [ "$s" = werror ]; then labels+=(library); else labels+=("$s"); fi
  fi
done
every_check=yes
for s in $(printf '%s\n' "$step_table" | awk -F'|' '$2=="test" {print $1}'); do
  case " ${requested[*]} " in *" $s "*) ;; *) every_check=no ;; esac
done
test_presets=" $(ctest --list-presets 2>/dev/null | awk -F'"' 'NF > 2 {printf "%s ", $2}') "

# A kind's workflow, its output in the log: the configure at once, the build
# when the kind before it (the second argument) has built, then its tests,
# beside the builds that follow. The test build with only the labels asked
# for runs its tests filtered.
run_kind() {  # kind, the kind built before it
  local kind=$1 before=$2 preset=$1 t0 rc=0
  t0=$(date +%s)
  local dir=build/$kind junit
  [ "$kind" = quick ] && dir=build/test preset=test
  junit=$dir/junit-$kind.xml
  rm -f "$junit"
  # A tree another generator made (before the presets took Ninja) is made again.
  if [ -f "$dir/CMakeCache.txt" ] && ! has -x 'CMAKE_GENERATOR:INTERNAL=Ninja' "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
  # shellcheck disable=SC2064
  (
    trap "times >'$logs/results/$kind.times'" EXIT
    built() { touch "$logs/results/$kind.built"; }
    cmake --preset "$preset" || { built; exit 1; }
    if [ -n "$before" ]; then
      while [ ! -e "$logs/results/$before.built" ]; do sleep 0.2; done
    fi
    cmake --build --preset "$preset"
    status=$?
    built
    [ "$status" -eq 0 ] || exit "$status"
    case $test_presets in *" $kind "*) ;; *) exit 0 ;; esac
    if [ "$kind" = test ] && [ "$every_check" = no ]; then
      ctest --preset test -L "^($(IFS='|'; echo "${labels[*]}"))\$"
    else
      ctest --preset "$kind"
    fi
  ) >"$logs/$kind.log" 2>&1 || rc=$?
  [ -f "$junit" ] && cp "$junit" "$logs/results/$kind.xml"
  echo "$rc $(($(date +%s) - t0))" >"$logs/results/$kind.status"
}

# The builds' order: the test build first (its checks are the longest),
# then windows (its tests wait on wine and on held files more than they
# work: beside the builds that follow), strict (which only builds) last. quick and test share a build: quick runs
# after test's tests.
order=()
case " ${kinds[*]} " in *" test "*) order+=(test) ;; *" quick "*) order+=(quick) ;; esac
case " ${kinds[*]} " in *" windows "*) order+=(windows) ;; esac
for kind in "${kinds[@]}"; do
  case $kind in test | quick | strict | windows) ;; *) order+=("$kind") ;; esac
done
case " ${kinds[*]} " in *" strict "*) order+=(strict) ;; esac
echo "Build kinds (logs in build/logs/), $n cores: ${kinds[*]}"
export CMAKE_BUILD_PARALLEL_LEVEL=$n CTEST_PARALLEL_LEVEL=$n
pids=()
before=""
for kind in "${order[@]}"; do
  case $kind in
    # The test build's checks wait on gnuplot and on windows more than they
    # work; the other kinds take the processors it leaves.
    test) CTEST_PARALLEL_LEVEL=$((n + 6)) run_kind test "$before" & ;;
    quick) run_kind quick "$before" & ;;
    *) (renice -n 10 -p "$BASHPID" >/dev/null; run_kind "$kind" "$before") & ;;
  esac
  pids+=($!)
  before=$kind
done
for p in "${pids[@]}"; do wait "$p"; done
case " ${kinds[*]} " in *" test "*) case " ${kinds[*]} " in *" quick "*) run_kind quick "" ;; esac ;; esac
[ -n "${making:-}" ] && wait "$making"

# ------------------------------------------------------------------ table
# Each test's step, result, time and, for a test that did not run, why (the
# skip's own line, else the last line it wrote) from the kinds' JUnit
# files; a failed test's output into results/failed/. In the test build a
# check's step is its name's prefix, the library's tests are werror's.
checks=" $(printf '%s\n' "$step_table" | awk -F'|' '$2=="test" && $1!="werror" {printf "%s ", $1}')"
mkdir -p "$logs/results/failed"
for kind in "${kinds[@]}"; do
  [ -f "$logs/results/$kind.xml" ] || continue
  awk -v kind="$kind" -v checks="$checks" -v failed="$logs/results/failed" '
    function attr(name,   m) { if (match($0, name "=\"[^\"]*\"")) return substr($0, RSTART + length(name) + 2, RLENGTH - length(name) - 3); return "" }
    function unescape(s) { gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\047", s); gsub(/&amp;/, "\\&", s); return s }
    /<testcase / {
      name = unescape(attr("name")); status = attr("status"); time = attr("time")
      step = kind
      if (kind == "test") { step = "werror"; p = name; sub(/\..*/, "", p); if (index(checks, " " p " ")) step = p }
      if (kind == "quick") step = "quick"
      result = status == "run" ? "passed" : status == "fail" ? "FAILED" : "not run"
      why = ""; skipped = ""; last = ""; after_skip = 0
      out = ""
      if (result == "FAILED") { out = sprintf("%s/%s.%03d", failed, kind, ++nfailed); print step ": " name > (out ".name") }
    }
    /<skipped message=/ { why = unescape(attr("message")) }
    /<system-out>/ { inside = 1; sub(/.*<system-out>/, "") }
    inside {
      line = $0; end = sub(/<\/system-out>.*/, "", line)
      if (out != "") print unescape(line) > (out ".out")
      text = unescape(line); gsub(/\t/, " ", text)
      if (after_skip && skipped == "") skipped = text
      after_skip = text ~ /: Skipped$/
      if (text ~ /[^ ]/ && text !~ /^\[This part of the test output was removed/) last = text
      if (end) { inside = 0; if (out != "") close(out ".out") }
    }
    /<\/testcase>/ {
      if (result == "not run") why = skipped != "" ? skipped : last != "" ? last : why
      printf "%s\t%s\t%s\t%s\t%s\n", step, result, time, name, result == "not run" ? why : ""
    }
  ' "$logs/results/$kind.xml" >"$logs/results/$kind.tests"
done

# The tests of a step that did not run, each marked as named by the step
# (its table row lists it) or not.
not_run() {  # step
  local named
  named=" $(step_field "$1" 4) "
  awk -F'\t' -v s="$1" -v named="$named" '$1 == s && $2 == "not run" {
    printf "%s\t%s\t%s\n", index(named, " " $4 " ") ? "named" : "unnamed", $4, $5 }' \
    "$logs/results/$(step_field "$1" 2).tests" 2>/dev/null
}

# One row a step: its result, counts and time; failures first.
row() {  # step
  local s=$1 kind status rc secs cpu counts result time passed failed skipped note unnamed
  kind=$(step_field "$s" 2)
  status=$logs/results/$kind.status
  rc=1 secs=0
  [ -f "$status" ] && read -r rc secs <"$status"
  cpu=$(cpu_of "$logs/results/$kind.times")
  counts=$(awk -F'\t' -v s="$s" '$1 == s { n[$2]++; t += $3 }
    END { printf "%d %d %d %d", n["passed"], n["FAILED"], n["not run"], t + 0.5 }' "$logs/results/$kind.tests" 2>/dev/null)
  [ -n "$counts" ] || counts="0 0 0 0"
  read -r passed failed skipped time <<<"$counts"
  unnamed=$(not_run "$s" | grep -c '^unnamed')
  local kind_failures
  kind_failures=$(awk -F'\t' '$2 == "FAILED"' "$logs/results/$kind.tests" 2>/dev/null | wc -l)
  note=""
  if [ "$kind" = strict ]; then
    result=passed
    [ "$rc" -eq 0 ] || { result=FAILED; note="did not build: build/logs/$kind.log"; }
  elif [ ! -f "$logs/results/$kind.xml" ]; then
    result=FAILED; note="did not configure or build: build/logs/$kind.log"
  elif [ "$failed" -gt 0 ]; then
    result=FAILED
  elif [ "$rc" -ne 0 ] && [ "$kind_failures" -eq 0 ]; then
    result=FAILED; note="ctest ended with status $rc: build/logs/$kind.log"
  elif [ "$passed" -eq 0 ] && [ "$skipped" -eq 0 ]; then
    result=FAILED; note="no test ran"
  elif [ "$passed" -eq 0 ]; then
    result=FAILED; note="none of its tests ran (why: below)"
  elif [ "$unnamed" -gt 0 ]; then
    result=FAILED; note="$unnamed not run for a reason the step does not name (below)"
  else
    result=passed
  fi
  # A kind's own row shows its whole workflow, wall and processor time; a
  # check of the test build the sum of its tests' times.
  local shown="${secs}s/${cpu:-0}s" tests="$passed passed, $failed failed, $skipped not run"
  [ "$kind" = test ] && [ "$s" != werror ] && shown="${time}s"
  [ "$kind" = strict ] && tests="built"
  printf '%s\t%-12s %-8s %9s  %-34s %s\n' "$result" "$s" "$result" "$shown" "$tests" "${note:-$(step_field "$s" 5)}"
}

rows=$(for s in "${requested[@]}"; do row "$s"; done)
echo
printf '%-12s %-8s %9s  %-34s %s\n' step result time tests covers
for want in FAILED passed; do
  printf '%s\n' "$rows" | awk -F'\t' -v w="$want" '$1 == w {print $2}'
done
# Every test that did not run, and why.
for s in "${requested[@]}"; do
  not_run "$s" | while IFS=$'\t' read -r named name why; do
    [ "$named" = named ] && named="as the step says" || named="FAILS the step: a reason it does not name"
    printf 'not run: %-12s %s: %s (%s)\n' "$s" "$name" "${why:-no reason given}" "$named"
  done
done
totals=$(for kind in "${kinds[@]}"; do cat "$logs/results/$kind.tests" 2>/dev/null; done |
  awk -F'\t' '{n[$2]++} END {printf "%d passed, %d failed, %d not run", n["passed"], n["FAILED"], n["not run"]}')
builds_cpu=$(for kind in "${kinds[@]}"; do cpu_of "$logs/results/$kind.times"; echo; done | awk '{c += $1} END {printf "%d", c}')
ended=$(date +%s)
# What came before the builds and beside them, where this run did it.
parts=""
[ "$packages_installed" -gt 0 ] && parts+=", $installed_secs s installing $packages_installed packages before them"
if [ -f "$logs/results/root.status" ]; then
  read -r _ root_secs <"$logs/results/root.status"
  parts+=", $root_secs s (and $(cpu_of "$logs/results/root.times") s of processor time) making the Debian 13 root beside them"
fi
echo "total: $((ended - started)) s; the builds and tests $((ended - builds_started)) s, $builds_cpu s of processor time on $n cores$parts"
echo "tests: $totals"
echo "(time: a build kind's wall and processor time, from its configure to its last test, its wait for its turn to"
echo " build among it; a check's, the sum of its tests' times)"

# What failed, step by step in the table's order: the output of the first
# few failed tests, the names of the rest.
excerpt() {  # a failed test's output
  if grep -q -E ': Failure$|runtime error:|ERROR: (Address|Leak)Sanitizer|^==[0-9]+== ' "$1"; then
    grep -A14 -E ': Failure$|runtime error:|ERROR: (Address|Leak)Sanitizer|^==[0-9]+== (Invalid|[0-9,]+ bytes in)' "$1" |
      head -n 30
  else
    tail -n 30 "$1"
  fi
}
for s in $(printf '%s\n' "$rows" | awk -F'\t' '$1 == "FAILED" {split($2, f, " "); print f[1]}'); do
  shown=0
  for f in "$logs"/results/failed/*.name; do
    [ -e "$f" ] && has -x "$s: .*" "$f" || continue
    shown=$((shown + 1))
    if [ "$shown" -le 3 ]; then
      printf '\n=== %s\n' "$(cat "$f")"
      [ -f "${f%.name}.out" ] && excerpt "${f%.name}.out"
    else
      [ "$shown" -eq 4 ] && printf '\n=== %s: these failed too (their output: build/logs/results/failed/)\n' "$s"
      cat "$f"
    fi
  done
done
failed=0
printf '%s\n' "$rows" | has -E '^FAILED' && failed=1
for kind in "${kinds[@]}"; do
  rc=1
  [ -f "$logs/results/$kind.status" ] && read -r rc _ <"$logs/results/$kind.status"
  [ "$rc" -eq 0 ] && continue
  failed=1
  if [ ! -f "$logs/results/$kind.xml" ]; then
    printf '\n=== %s: what failed; all of it is in build/logs/%s.log\n' "$kind" "$kind"
    grep -m 20 -E 'error|Error|FAILED|CMake Error' "$logs/$kind.log"
    printf -- '--- the last 30 lines\n'
    tail -n 30 "$logs/$kind.log"
  fi
done
if [ "$failed" -ne 0 ]; then
  echo
  echo "Some steps failed."
  exit 1
fi
echo
echo "All steps passed."
