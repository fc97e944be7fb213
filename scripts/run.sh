#!/usr/bin/env bash
# Builds the launcher and runs it against the local stand-in web service with its demo account,
# in a HOME of its own under build/demo-home (never the real one).
#   --fresh   forget the demo's earlier login and installation first
# Without a display it runs the launcher under Xvfb, logs in with the demo account by itself,
# answers every dialog, and saves screenshots of what the window showed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup-deps.sh"
build="$root/build"
program="$build/GetOlvaro"
platform=()
if [ "$(uname -s)" = "Darwin" ]; then
  program="$build/GetOlvaro.app/Contents/MacOS/GetOlvaro"
  platform=(-DCMAKE_PREFIX_PATH="$(brew --prefix)")
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${platform[@]}" >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || sysctl -n hw.ncpu)" \
  --target GetOlvaro olvaro_ui_module olvaro-devservice

demo_home="$build/demo-home"
[ "${1:-}" = "--fresh" ] && rm -rf "$demo_home"
mkdir -p "$demo_home"

pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

port_file="$(mktemp)"
# Its own messages go to a log: this script ends it, so its hint to end it with Ctrl+C is not ours.
service_log="$build/demo-devservice.log"
"$build/olvaro-devservice" --config "$root/devservice/demo/config.json" >"$port_file" \
  2>"$service_log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$port_file" ] && break; sleep 0.05; done
port="$(head -n1 "$port_file")"
rm -f "$port_file"
server="http://127.0.0.1:$port"

app_dir="$demo_home/Library/Application Support/GetOlvaro"
echo "Stand-in-Dienst: $server (endet mit diesem Skript; seine Meldungen: $service_log)"
echo "Demo-Zugang:     E-Mail demo@getolvaro.de, Passwort demo"
echo "Demo-HOME:       $demo_home"

# Says whether this run started Olvaro, from the debug log's lines that the run added.
debug_log="$app_dir/launcher_debug.log"
lines_before="$( (cat "$debug_log" 2>/dev/null || true) | wc -l)"
report_start() {
  local added started
  added="$( (tail -n +"$((lines_before + 1))" "$debug_log" 2>/dev/null || true))"
  started="$(printf '%s\n' "$added" | sed -n 's/.*Popen OK (shell chain), pid=\([0-9]*\).*/\1/p')"
  if [ -n "$started" ]; then
    echo "Olvaro ist gestartet (Prozess $started) und läuft ohne GetOlvaro weiter."
    echo "Olvaros Ausgabe: $app_dir/olvaro_stderr.log"
    sleep 1
    sed 's/^/  | /' "$app_dir/olvaro_stderr.log" 2>/dev/null || true
  else
    echo "Olvaro wurde bei diesem Lauf nicht gestartet."
    [ -n "$added" ] && echo "Letzte Zeile des Protokolls ($debug_log): $(printf '%s\n' "$added" | tail -n1)"
  fi
  echo "Nächster Lauf: ./scripts/run.sh (ein wiederkehrender Start), ./scripts/run.sh --fresh (von vorn)"
}

run_launcher() { HOME="$demo_home" OLVARO_SERVER="$server" "$program"; }

if [ -n "${DISPLAY:-}" ] || [ "$(uname)" = "Darwin" ]; then
  run_launcher || true
  report_start
  exit 0
fi

# No display: a private X server (no reset when its last client leaves: the xdotool searches below
# come and go while the launcher connects), and the demo drives itself.
shots="$build/demo-screenshots"
rm -rf "$shots" && mkdir -p "$shots"
display_file="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp -noreset 3>"$display_file" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.05; done
DISPLAY=":$(head -n1 "$display_file")"
export DISPLAY
rm -f "$display_file"
runtime_dir="$build/demo-runtime"
mkdir -p "$runtime_dir" && chmod 700 "$runtime_dir"
export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$runtime_dir"

run_launcher &
launcher=$!
shot=0
snap() { shot=$((shot + 1)); import -window root "$shots/$(printf %02d "$shot")-$1.png"; }
logged_in=no
handled=""
for _ in $(seq 600); do
  kill -0 "$launcher" 2>/dev/null || break
  for window in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
    size="$(xdotool getwindowgeometry "$window" 2>/dev/null | sed -n 's/.*Geometry: //p')"
    title="$(xdotool getwindowname "$window" 2>/dev/null)"
    if [ "$size" = "900x700" ] && [ "$logged_in" = no ]; then
      sleep 0.5 && snap login
      xdotool windowfocus --sync "$window" type --delay 20 "demo@getolvaro.de"
      xdotool windowfocus --sync "$window" key Tab type --delay 20 "demo"
      xdotool windowfocus --sync "$window" key Tab space Return
      logged_in=yes
    elif [ "$size" = "460x250" ] && [[ "$handled" != *setup* ]]; then
      sleep 0.3 && snap setup
      handled="$handled setup"
    elif [ "$size" != "900x700" ] && [ "$size" != "460x250" ] && [[ "$handled" != *" $window"* ]]; then
      sleep 0.3 && snap "dialog"
      echo "Dialog \"$title\" beantwortet"
      xdotool windowfocus --sync "$window" key Return
      handled="$handled $window"
    fi
  done
  sleep 0.2
done
if kill -0 "$launcher" 2>/dev/null; then
  snap still-running
  kill "$launcher"
fi
wait "$launcher" || true
echo "Bildschirmfotos: $shots"
ls "$shots"
report_start
