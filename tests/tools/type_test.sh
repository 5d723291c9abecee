#!/bin/bash
# tesro type, driven through a real terminal: tmux runs it in a detached
# session, keys go in with send-keys and the screen comes back with
# capture-pane.
source "$(dirname "$0")/common.sh"
if ! command -v tmux >/dev/null; then
    echo "tmux is not installed" >&2
    exit 1
fi
compile_mini
SOCKET="$WORK/tmux.sock"
tmux_() { tmux -S "$SOCKET" -f /dev/null -u "$@"; }
trap 'tmux_ kill-server 2>/dev/null; rm -rf "$WORK"' EXIT

screen() { tmux_ capture-pane -p -t typing; }

# wait_for NAME TEXT: waits until TEXT is on the screen.
wait_for() {
    local _
    for _ in $(seq 100); do
        screen | grep -qF -- "$2" && return 0
        sleep 0.05
    done
    fail "$1: [$2] never appeared; screen:
$(screen)"
    return 1
}

# wait_for_exit: waits until the typing session has ended.
wait_for_exit() {
    local _
    for _ in $(seq 100); do
        tmux_ has-session -t typing 2>/dev/null || return 0
        sleep 0.05
    done
    fail "$1: the typing session did not end"
}

start_typing() {
    tmux_ new-session -d -s typing -x 100 -y 30 \
        "env XDG_DATA_HOME='$XDG_DATA_HOME' HOME='$HOME' '$TESRO_BIN' --scheme-file '$WORK/mini.tsf' type >'$1'"
    wait_for "start" "tesro type (test-mini)"
}

# A learned longer word gives "kata" three candidates: its prefix word,
# the default rendering, and the longer word itself.
"$TESRO_BIN" --scheme-file "$WORK/mini.tsf" learn കടല >/dev/null || fail "learn കടല"

start_typing "$WORK/typed1.txt"
tmux_ send-keys -t typing kata
wait_for "live candidates" "1:കട  2:കത  3:കടല"
wait_for "preedit shown" "> kata"

# 2 picks the second candidate; it is committed and learned for "kata".
tmux_ send-keys -t typing 2
wait_for "picked" "learned കത"
wait_for "committed" "> കത"

# Space picks the first candidate and types a space.
tmux_ send-keys -t typing ' ' mala ' '
wait_for "space picks" "> കത മല"

# Backspace edits the word, Escape cancels it.
tmux_ send-keys -t typing kax
wait_for "unmatched letter" "1:കx"
tmux_ send-keys -t typing BSpace
wait_for "backspace" "1:ക"
tmux_ send-keys -t typing Escape
for _ in $(seq 40); do screen | grep -q '1:' || break; sleep 0.05; done
screen | grep -q '1:' && fail "escape left candidates: $(screen)"

# Enter ends the line; Enter with a word keeps the Latin as typed.
tmux_ send-keys -t typing Enter pa Enter
wait_for "latin kept" "> pa"
tmux_ send-keys -t typing C-d
wait_for_exit "ctrl-d"
[ "$(cat "$WORK/typed1.txt")" = "$(printf 'കത മല \npa')" ] ||
    fail "typed text: [$(cat "$WORK/typed1.txt")]"

"$TESRO_BIN" --scheme-file "$WORK/mini.tsf" known കത >/dev/null || fail "the picked word was not learned"

# Next time the picked word ranks first; Ctrl-C quits too.
start_typing "$WORK/typed2.txt"
tmux_ send-keys -t typing kata
wait_for "picked word first" "1:കത  2:"
tmux_ send-keys -t typing C-c
wait_for_exit "ctrl-c"
[ -s "$WORK/typed2.txt" ] && fail "an unpicked word was written: $(cat "$WORK/typed2.txt")"

# Backspace without a word takes back one whole character of the line; a
# line wider than the window shows its end after an ellipsis.
start_typing "$WORK/typed3.txt"
tmux_ resize-window -t typing -x 14
tmux_ send-keys -t typing kata ' ' BSpace BSpace
for _ in $(seq 40); do screen | grep -q '^> ക *$' && break; sleep 0.05; done
screen | grep -q '^> ക *$' || fail "backspace over the line: $(screen)"
tmux_ send-keys -t typing BSpace mala ' ' kata ' ' mala ' ' kata ' '
wait_for "line cut at the front" "കത മല കത"
screen | grep -q "^> … *കത മല കത *$" || fail "line not cut at its front: $(screen)"
tmux_ send-keys -t typing Enter C-d
wait_for_exit "ctrl-d after a long line"
[ "$(cat "$WORK/typed3.txt")" = "മല കത മല കത " ] || fail "typed text: [$(cat "$WORK/typed3.txt")]"

# A signal from outside ends the mode with the terminal as it was before:
# SIGINT (Ctrl-C typed is a key, not a signal) as well as SIGTERM. The mode
# runs in the foreground of a shell that records the settings around it.
for signal_name in INT TERM; do
    rm -f "$WORK/before" "$WORK/after" "$WORK/pid"
    tmux_ new-session -d -s typing -x 100 -y 30 \
        "stty -g >'$WORK/before'; sh -c 'echo \$\$ >$WORK/pid; exec env XDG_DATA_HOME=$XDG_DATA_HOME HOME=$HOME $TESRO_BIN --scheme-file $WORK/mini.tsf type >/dev/null'; stty -g >'$WORK/after'"
    wait_for "start for SIG$signal_name" "tesro type (test-mini)"
    kill -"$signal_name" "$(cat "$WORK/pid")"
    wait_for_exit "SIG$signal_name"
    [ -s "$WORK/after" ] || fail "SIG$signal_name: the terminal settings after it were not recorded"
    [ "$(cat "$WORK/before")" = "$(cat "$WORK/after")" ] ||
        fail "SIG$signal_name left the terminal changed: [$(cat "$WORK/before")] -> [$(cat "$WORK/after")]"
done

# Without a terminal the mode refuses to start.
run --scheme-file "$WORK/mini.tsf" type </dev/null
check "no terminal" 1
check_err "no terminal" "'type' needs a terminal on standard input"

finish
