#!/usr/bin/env bash
# Builds the client and starts it. Arguments pass through:
#   tools/run.sh ADDRESS PORT USER PASSWORD   connects at once
#   tools/run.sh --demo                       starts the recorder simulator on
#                                             loopback and connects to it
# The demo's recorder streams 16 live channels and takes one session after
# another, so Connect may disconnect and connect again; K5_DEMO_PORT (default:
# the client's default port 2000, or a free port when 2000 is taken),
# K5_DEMO_USER and K5_DEMO_PASSWORD (admin, 1234) choose its port and account,
# and further arguments after --demo go to the simulator.
# The demo client keeps its settings and data under K5_DEMO_HOME (default:
# build/demo-home), whose Download folder holds downloaded file sets
# to search and play locally (LSearch).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/tools/deps.sh"
. "$top/tools/tree.sh"
build="$main_build"
runtime_dir_beside "$build"
# Only what the run starts: the tests and benchmarks wait for tools/test.sh,
# which finds these already built.
BUILD_TARGETS="clientk5 recorder-sim local-demo-sets" \
  "$top/tools/build.sh" "$build" "${main_opts[@]}"
bin="$build/bin"

if [ "${1:-}" = "--demo" ]; then
  shift
  # The client logs in with the user the simulator grants every right.
  user="${K5_DEMO_USER:-admin}"
  password="${K5_DEMO_PASSWORD:-1234}"
  # The client's default port, so that the connect dialog's defaults reach
  # the demo recorder; port 0: the simulator takes a free port and prints it
  # once it listens.
  simlog="$(mktemp)"
  sim=""
  trap 'if [ -n "$sim" ]; then kill $sim 2>/dev/null || true; fi; rm -f "$simlog"' EXIT
  listening=""
  for port in ${K5_DEMO_PORT:-2000 0}; do
    "$bin/recorder-sim" --port "$port" --channels 16 --live --user "$user" --password "$password" --time-port 0 "$@" >"$simlog" 2>&1 &
    sim=$!
    # The simulator encodes its streams before it listens; the client
    # connects at start, so it waits for the simulator's word (at most 60 s).
    for _ in $(seq 600); do
      listening="$(sed -n 's/^recorder-sim listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$simlog")"
      [ -n "$listening" ] && break
      kill -0 "$sim" 2>/dev/null || break
      sleep 0.1
    done
    [ -n "$listening" ] && break
    wait "$sim" 2>/dev/null || true
    sim=""
  done
  if [ -z "$listening" ]; then
    echo "run.sh: the recorder simulator did not start" >&2
    cat "$simlog" >&2
    exit 1
  fi
  # The NTP page's clock asks the simulator's time server, not a public one.
  timeport="$(sed -n 's/^recorder-sim time server on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$simlog")"
  [ -n "$timeport" ] && export CLIENTK5_TIME_SERVER="127.0.0.1:$timeport"
  # The demo's own home keeps the operator's settings and data untouched; the
  # display's authority stays the operator's.
  demohome="${K5_DEMO_HOME:-$build/demo-home}"
  export XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}"
  export HOME="$demohome" XDG_CONFIG_HOME="$demohome/.config"
  echo "run.sh: the demo recorder is 127.0.0.1 port $listening, user $user, password $password"
  "$bin/local-demo-sets" "$demohome/H264K5/Download"
  # The demo's sets carry a tampered picture for the watermark check to catch:
  # the check starts on in a demo home that has not chosen otherwise.
  conf="$demohome/.config/Varo/KOLA5500.conf"
  watermark='Software\Varo\KOLA5500\LocalSetup\Watermark\Watermark'
  if ! grep -qF "$watermark=" "$conf" 2>/dev/null; then
    mkdir -p "$(dirname "$conf")"
    printf '%s=dword:00000001\n' "$watermark" >>"$conf"
  fi
  "$bin/clientk5" 127.0.0.1 "$listening" "$user" "$password"
else
  exec "$bin/clientk5" "$@"
fi
