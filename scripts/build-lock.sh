# shellcheck shell=bash
# Sourced by scripts/test, scripts/demo and scripts/soak, not run:
#   lock_build DIR   ...   unlock_build
# One build at a time in a build folder: the demo started while the test
# command builds (or the other way round) waits for that build instead of
# building the same files at the same moment.
lock_build() {
  mkdir -p "$1"
  exec 8>"$1/.build-lock"
  if ! flock -n 8; then
    echo "Another build in $1 is under way (the test command's or the demo's); waiting for it." >&2
    flock 8
  fi
}
unlock_build() {
  exec 8>&-
}
