#!/usr/bin/env bash
# The test suite, in steps.
#
#   scripts/test.sh              every step (what CI runs)
#   scripts/test.sh quick        the edit-test loop: -Werror build, fast tests
#   scripts/test.sh STEP...      the steps named
#   scripts/test.sh --list       the steps and what each covers
#   scripts/test.sh --packages   the Debian packages that all steps need
#
# Each step writes its output to build/logs/STEP.log, shown when the step
# fails; a passing run prints one line per step and a table at the end.
# Steps that do not depend on each other run side by side.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. scripts/deps.sh
n=$(cpu_count)
logs=$root/build/logs

. scripts/test_steps.sh

# ------------------------------------------------------------------ runner

# The Debian packages that the steps named need, each once.
packages_of() {
  local s p
  for s in "$@"; do
    for p in $(step_info "$s" 2); do
      if [ "$p" = base ]; then test_packages; else echo "$p"; fi
    done
  done | tr ' ' '\n' | sed '/^$/d' | sort -u | tr '\n' ' '
}

# What a step's exit status says: gnuplot6 gives 2 where it cannot run.
verdict() {  # step, status
  if [ "$2" -eq 0 ]; then echo passed; elif [ "$1" = gnuplot6 ] && [ "$2" -eq 2 ]; then echo "not run"; else echo FAILED; fi
}

if [ "${1:-}" = "--packages" ]; then
  packages_of "${all_steps[@]}"
  echo
  exit 0
fi
if [ "${1:-}" = "--list" ]; then
  printf '%s\n' "$step_table" | awk -F'|' '{printf "  %-10s %s\n", $1, $3}'
  exit 0
fi
requested=("$@")
[ ${#requested[@]} -eq 0 ] && requested=("${all_steps[@]}")
for s in "${requested[@]}"; do
  [ -n "$(step_info "$s" 1)" ] || { echo "no step named '$s'; scripts/test.sh --list shows them" >&2; exit 2; }
done

# Every package the requested steps need, installed at once (or named).
# shellcheck disable=SC2046
ensure_packages $(packages_of "${requested[@]}")
ensure_comma_locale

mkdir -p "$logs"
rm -f "$logs"/*.result build/trixie.ready
started=$(date +%s)
case " ${requested[*]} " in
  *" gnuplot6 "*)
    if [ "$(id -u)" -eq 0 ]; then
      (
        prepare_trixie >"$logs/trixie-root.log" 2>&1
        echo $? >build/trixie.ready
      ) &
      preparing=$!
    fi
    ;;
esac

# "N passed, M failed" from a step's log: ctest's summaries where it ran,
# else GoogleTest's and the valgrind step's own.
test_counts() {
  awk '
    / tests passed, [0-9]+ tests? failed out of [0-9]+/ {
      for (i = 1; i <= NF; i++) if ($i == "failed" && $(i + 1) == "out") { f += $(i - 2); t += $(i + 3) }
      ctest = 1
    }
    /^\[  PASSED  \] [0-9]+ tests?\./ { gp += $4 }
    /^ *[0-9]+ FAILED TESTS?$/ { gf += $1 }
    / tests ran under valgrind$/ { vt += $1 }
    /^FAILED [^ ]+$/ { vf++ }
    END {
      if (ctest) printf "%d passed, %d failed", t - f, f
      else if (vt + vf > 0) printf "%d passed, %d failed", vt - vf, vf
      else if (gp + gf > 0) printf "%d passed, %d failed", gp, gf
    }' "$1"
}

# What failed, before the rest of a log: each failing assertion or report
# with the lines after it (the test's captured output among them), the
# failed tests' names, or else the first errors of a build.
failure_excerpt() {
  local excerpt
  excerpt=$(grep -n -A14 -E ': Failure$|^child: |ERROR: (Address|Leak)Sanitizer|runtime error:|^==[0-9]+== (Invalid|[0-9,]+ bytes in)' \
    "$1" | head -n 120)
  if [ -n "$excerpt" ]; then
    printf '%s\n' "$excerpt"
    grep -E '^\[  FAILED  \] [^ ]+ \(|^FAILED [^ ]+$' "$1" | sort -u
  else
    grep -n -m 20 -E 'error:|Error [0-9]+|FAILED|not |no ' "$1" || true
  fi
}

# Seconds of processor time a step's processes took, from bash's times.
cpu_seconds() {
  awk 'NR == 2 { for (i = 1; i <= 2; i++) { split($i, t, "m"); n += t[1] * 60 + t[2] } printf "%d", n }' "$1"
}

run_step() {
  local s=$1 t0 rc
  t0=$(date +%s)
  # shellcheck disable=SC2064
  (set -e; trap "times >'$logs/$s.times'" EXIT; "step_$s") >"$logs/$s.log" 2>&1
  rc=$?
  echo "$rc $(($(date +%s) - t0)) $(cpu_seconds "$logs/$s.times")" >"$logs/$s.result"
  printf '  %-10s %-8s %4ss  %s\n' "$s" "$(verdict "$s" "$rc")" "$(($(date +%s) - t0))" "$(test_counts "$logs/$s.log")"
}

echo "Steps (logs in build/logs/), $n cores:"
# Whether a step builds or uses the -Werror build in build/test.
uses_test_build() { case " quick build werror $needs_test_build " in *" $1 "*) return 0 ;; esac; return 1; }

# The -Werror build comes first where later steps use it.
first=""
case " ${requested[*]} " in
  *" quick "*) first=quick ;;
  *" werror "*) first=werror ;;
  *)
    for s in "${requested[@]}"; do uses_test_build "$s" && first=build; done
    [ "$first" = build ] && echo "  the steps named use the -Werror build: it is made first (step build)"
    ;;
esac
# Steps that do not use that build start beside it, at a lower priority,
# so that they take only the processors it leaves and the steps that wait
# for it are not held up; the others start once it is made.
pids=()
if [ -n "$first" ]; then
  case " ${requested[*]} " in *" $first "*) ;; *) requested=("$first" "${requested[@]}") ;; esac
  for s in "${requested[@]}"; do
    uses_test_build "$s" && continue
    (renice -n 10 -p "$BASHPID" >/dev/null; run_step "$s") &
    pids+=($!)
  done
  run_step "$first"
fi
if [ -n "$first" ] && [ "$(cut -d' ' -f1 "$logs/$first.result")" != 0 ]; then
  echo "  the $first step failed: the steps that use its build are not run"
else
  for s in "${requested[@]}"; do
    [ "$s" = "$first" ] && continue
    [ -n "$first" ] && ! uses_test_build "$s" && continue
    run_step "$s" &
    pids+=($!)
  done
fi
for p in "${pids[@]}"; do wait "$p"; done

# The root is not left half made when the steps that needed it did not run.
[ -n "${preparing:-}" ] && wait "$preparing"

# The table, and the logs of the steps that failed.
failed=0
total_cpu=0
echo
printf '%-10s %-8s %6s %6s  %s\n' step result time cpu covers
for s in "${requested[@]}"; do
  [ -f "$logs/$s.result" ] || { printf '%-10s %-8s %6s %6s  %s\n' "$s" "not run" "" "" "$(step_info "$s" 3)"; failed=1; continue; }
  read -r rc secs cpu <"$logs/$s.result"
  total_cpu=$((total_cpu + cpu))
  result=$(verdict "$s" "$rc")
  [ "$result" = FAILED ] && failed=1
  counts=$(test_counts "$logs/$s.log")
  printf '%-10s %-8s %5ss %5ss  %s%s\n' "$s" "$result" "$secs" "$cpu" "${counts:+($counts) }" "$(step_info "$s" 3)"
done
echo "total: $(($(date +%s) - started)) s, $total_cpu s of processor time on $n cores"
for s in "${requested[@]}"; do
  [ -f "$logs/$s.result" ] || continue
  read -r rc _ _ <"$logs/$s.result"
  if [ "$(verdict "$s" "$rc")" = FAILED ]; then
    printf '\n=== %s: what failed\n' "$s"
    failure_excerpt "$logs/$s.log"
    printf -- '--- the last 40 lines; all of it is in build/logs/%s.log\n' "$s"
    tail -n 40 "$logs/$s.log"
  fi
done
if [ "$failed" -ne 0 ]; then
  echo
  echo "Some steps failed."
  exit 1
fi
echo
echo "All steps passed."
