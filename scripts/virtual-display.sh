# Sourced by scripts/demo and tests/with-display, not run:
#   start_virtual_display DIR SCREEN
# starts a virtual X server nobody else can use and exports DISPLAY and
# XAUTHORITY for it; its process id is left in virtual_display_pid (the
# caller ends it). The server picks a free display number itself
# (-displayfd), so several can start side by side; only holders of the
# cookie in DIR/Xauthority may connect. DIR keeps its log and a fifo.
start_virtual_display() {
  local dir="$1" screen="$2" cookie number=""
  export XAUTHORITY="$dir/Xauthority"
  cookie="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
  xauth -q -f "$XAUTHORITY" add :0 . "$cookie" 2>/dev/null || true
  mkfifo "$dir/display"
  setsid Xvfb -displayfd 3 -auth "$XAUTHORITY" -nolisten tcp -screen 0 "$screen" \
    3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  virtual_display_pid=$!
  # A minute: on a first run several entries start theirs at once beside the build.
  if ! read -r -t 60 number <"$dir/display" || [ -z "$number" ]; then
    echo "The virtual display did not start within 60 s:" >&2
    cat "$dir/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$number"
  # The cookie was written for :0 before the number was known; now for the real one.
  xauth -q -f "$XAUTHORITY" remove :0 2>/dev/null || true
  xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"
}
