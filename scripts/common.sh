# Sourced by the scripts: the repository root, the project's own Node first on PATH, and the
# helpers that tell what a long step does while it runs.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# scripts/install-deps installs the Node and npm that build and test Zeduv here (from
# scripts/node/package-lock.json); every script runs them before any other.
node_bin="$root/scripts/node/node_modules/.bin"
case ":$PATH:" in
  *":$node_bin:"*) ;;
  *) export PATH="$node_bin:$PATH" ;;
esac

# Colours only for a terminal: a log file keeps plain text.
[ -t 1 ] || export NO_COLOR=1

# Prints "== what" before a step; `took` then says how long it took.
phase_started=$SECONDS
step() {
  echo "== $*"
  phase_started=$SECONDS
}
took() { echo "   took $((SECONDS - phase_started)) s"; }

# Runs a command (a function, where its output goes elsewhere); while it runs, prints "   … <label> (N s)" every 30 s when the output is not a
# terminal (a terminal shows the command's own progress). Returns the command's status.
with_ticker() {
  local label=$1
  shift
  if [ -t 1 ]; then
    "$@"
    return
  fi
  local started=$SECONDS
  (
    nap=
    trap '[ -z "$nap" ] || kill "$nap" 2>/dev/null; exit 0' TERM
    while :; do
      sleep 30 &
      nap=$!
      wait "$nap" 2>/dev/null
      echo "   … $label ($((SECONDS - started)) s)"
    done
  ) 2>/dev/null &  # the ticker says nothing else: bash's notes on its reaped sleeps are no news
  local ticker=$!
  local status=0
  "$@" || status=$?
  kill "$ticker" 2>/dev/null || true
  wait "$ticker" 2>/dev/null || true
  return "$status"
}
