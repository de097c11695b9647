# Sourced by the tool's shell tests: a scratch directory to work in (removed
# on exit), `fail` to count a failed check, `expect_exit CODE COMMAND...`
# to run a command (stdout to out.txt, stderr to err.txt) and check its exit
# status, and `finish NAME` to report and set the script's status.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_exit() {
  local want=$1 status=0
  shift
  "$@" > out.txt 2> err.txt || status=$?
  [[ $status -eq $want ]] || fail "'$*' exited $status, not $want: $(head -3 err.txt)"
}
finish() {
  [[ $failures -eq 0 ]] || { echo "$failures failures"; exit 1; }
  echo "$1: all checks passed"
}
