#!/usr/bin/env bash
# Key presses at a real console: the program runs under wine inside a tmux pane (wine gives a
# process started in a terminal a console on it), the coefficients are typed, then one key.
# Checks the exit code of each key and that the console input mode after the run is the one
# before it.
#   console_keys.sh <work dir> <program.exe> <launch.exe> <wine-run> <wine prefix>
set -uo pipefail
work=$1 program=$2 launcher=$3; shift 3
runner=("$@")
mkdir -p "$work"
# A socket path of its own, short enough for any checkout.
socket=$(mktemp -u "${TMPDIR:-/tmp}/quadratic-keys.XXXXXX")
tmux=(tmux -S "$socket" -f /dev/null)
trap '"${tmux[@]}" kill-server 2>/dev/null; rm -f "$socket"' EXIT
# A server ends with its last session, and a new-session that connects while it is ending fails
# ("server exited unexpectedly"): a placeholder session keeps the one server up for the whole run,
# and no longer than this script lives (a test killed at its timeout runs no trap).
"${tmux[@]}" new-session -d -s hold -x 20 -y 5 "while kill -0 $$ 2>/dev/null; do sleep 1; done" ||
  { echo "FAIL: no tmux server"; exit 1; }

# Keys that wine 8 delivers as key events from a terminal, with the code the key wait gives.
# (Wine keeps the terminal's signal keys in mode 0, so Ctrl+C, Ctrl+\ and Ctrl+Z never arrive,
# and Home and End arrive without a virtual-key code.)
cases=(
  "q 113"
  "Q 81"
  "F1 0"
  "Escape 27"
  "Up 0"
  "M-x 0"
  "Enter 13"
  "Tab 9"
  "C-a 1"
)

# wait_for <pane text> <seconds>
wait_for() {
  local deadline=$((SECONDS + $2))
  while ((SECONDS < deadline)); do
    "${tmux[@]}" capture-pane -p -t keys 2>/dev/null | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}

failures=0
for entry in "${cases[@]}"; do
  read -r key expected <<<"$entry"
  status=$work/status
  rm -f "$status"
  "${tmux[@]}" kill-session -t keys 2>/dev/null
  command=$(printf '%q ' "${runner[@]}" "$launcher" "$status" "$program")
  "${tmux[@]}" new-session -d -s keys -x 100 -y 30 "$command; for i in \$(seq 30); do kill -0 $$ 2>/dev/null || break; sleep 1; done"
  if ! wait_for "vvedite glavniy" 60; then
    echo "FAIL $key: no prompt"; "${tmux[@]}" capture-pane -p -t keys; failures=$((failures + 1)); continue
  fi
  "${tmux[@]}" send-keys -t keys "1 -3 2" Enter
  if ! wait_for "To exit press any key" 20; then
    echo "FAIL $key: no exit line"; "${tmux[@]}" capture-pane -p -t keys; failures=$((failures + 1)); continue
  fi
  # The exit line shows a moment before the wait sets mode 0, and a key that wine's console takes
  # in line mode never becomes a key event: send the key again while no status has come.
  sent=$SECONDS
  for attempt in 1 2 3 4 5; do
    "${tmux[@]}" send-keys -t keys "$key"
    deadline=$((SECONDS + 6))
    while [ ! -s "$status" ] && ((SECONDS < deadline)); do sleep 0.1; done
    [ -s "$status" ] && break
  done
  screen=$("${tmux[@]}" capture-pane -p -t keys)
  read -r code mode_before mode_after < <(tr -d "\r" <"$status" 2>/dev/null) || code=none
  if [ "$code" != "$expected" ] || [ "$mode_before" != "$mode_after" ] || [ "$mode_before" = -1 ] ||
     ! grep -q "^x1=2[[:space:]]*$" <<<"$screen" || ! grep -q "^x2=1[[:space:]]*$" <<<"$screen"; then
    echo "FAIL $key: status '$code' (want $expected) after $((SECONDS - sent)) s, console mode $mode_before -> $mode_after"
    echo "$screen" | cat -A
    failures=$((failures + 1))
  else
    echo "ok   $key: $code, console mode $mode_before kept"
  fi
done
exit $((failures > 0))
