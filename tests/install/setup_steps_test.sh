#!/usr/bin/env bash
# setup_steps_test.sh SOURCE_DIR
# The set-up steps of run.sh and test.sh (scripts/packages.sh): a step's own
# output goes to the log, not the terminal; a failing step shows its errors
# and the log's last lines and stops the script; installed packages are not
# installed again.
set -uo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Runs a script that sources packages.sh with its log in $work; its terminal
# output in $work/out and $work/err, its status returned.
run_steps() {
    bash -c 'set -euo pipefail; cd "$1"; SETUP_LOG="$2/setup.log"; source scripts/packages.sh; eval "$3"' \
        _ "$source_dir" "$work" "$1" >"$work/out" 2>"$work/err"
}

# A quiet step: its output only in the log.
run_steps 'step_run "a quiet step" sh -c "echo compiler chatter; echo more chatter >&2"; echo after'
status=$?
[ "$status" -eq 0 ] || fail "a passing step: status $status"
[ "$(cat "$work/out")" = after ] || fail "a passing step printed: $(cat "$work/out" "$work/err")"
[ -s "$work/err" ] && fail "a passing step wrote to standard error: $(cat "$work/err")"
grep -q "compiler chatter" "$work/setup.log" && grep -q "more chatter" "$work/setup.log" ||
    fail "the log lacks the step's output"

# A failing step: its error line and the log's tail on standard error, and
# the script stops there.
run_steps 'step_run "building the thing" sh -c "for i in \$(seq 1 60); do echo line \$i; done;
    echo \"x.cpp:3:1: error: expected ; before }\"; for i in \$(seq 61 100); do echo line \$i; done; exit 3"
    echo after'
status=$?
[ "$status" -eq 1 ] || fail "a failing step: status $status, not 1"
grep -q after "$work/out" && fail "the script went on after a failing step"
grep -q "^Failed: building the thing" "$work/err" || fail "no 'Failed:' line: $(head -3 "$work/err")"
grep -q "x.cpp:3:1: error: expected ; before }" "$work/err" || fail "the error line is not shown"
grep -q "^line 100$" "$work/err" || fail "the log's last line is not shown"
grep -q "^line 30$" "$work/err" && fail "more than the log's last lines shown"

# Packages already installed: nothing to say, nothing run.
run_steps 'ensure_packages bash coreutils'
[ $? -eq 0 ] && [ ! -s "$work/out" ] && [ ! -s "$work/err" ] ||
    fail "installed packages: $(cat "$work/out" "$work/err")"

# The fuzz replay, which the tests run, adds to the default log and never
# empties it.
mkdir -p "$work/tree/scripts" "$work/tree/build"
cp "$source_dir/scripts/packages.sh" "$work/tree/scripts/"
echo "the build's output" >"$work/tree/build/setup.log"
(cd "$work/tree" && bash -c 'source scripts/packages.sh')
grep -q "the build's output" "$work/tree/build/setup.log" || fail "sourcing packages.sh emptied build/setup.log"

if [ "$failures" -ne 0 ]; then
    echo "$failures failures" >&2
    exit 1
fi
echo "set-up steps checked: quiet step, failing step, installed packages, the shared log"
