#!/usr/bin/env bash
# End-to-end test of the main window through the real program, used as a clerk uses it:
#
#   tests/e2e/window_e2e.sh BINARY DEMO_DB
#
# Starts its own X server (Xvfb, on a free display), the openbox window manager, and a session
# bus with the accessibility bus, then the program (Qt's xcb platform, nothing made for the
# test inside it) on the demo database, and drives it with real mouse clicks and key presses
# (xdotool). Windows are found by their titles (xdotool, xwininfo, xprop); what they show (the
# number typed, the preview's page count, the text of a message box) is read as a screen
# reader reads it, over the accessibility bus; the mouse cursor is followed through the X
# server's cursor events (both in tests/e2e/probe.py).
#
# Exit status 0: every step passed; 1: a step failed (its name and the reason on standard
# error); 77: skipped, a tool is missing (scripts/install-deps.sh installs them); 2: bad
# arguments. E2E_SHOTS=DIR keeps screenshots of the main steps in DIR; E2E_TIMEOUT (seconds,
# default 10) bounds each wait.
set -uo pipefail

me=window_e2e
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
probe=$here/probe.py
python=${E2E_PYTHON:-/usr/bin/python3}
limit=${E2E_TIMEOUT:-10}

if [ $# -ne 2 ]; then
    echo "usage: $0 BINARY DEMO_DB" >&2
    exit 2
fi
if ! binary=$(realpath -- "$1" 2>/dev/null) || [ ! -f "$binary" ] || [ ! -x "$binary" ]; then
    echo "$me: $1 is not an executable program" >&2
    exit 2
fi
if ! db=$(realpath -- "$2" 2>/dev/null) || [ ! -f "$db" ]; then
    echo "$me: no database at $2" >&2
    exit 2
fi
connection="Provider=SQLite;Data Source=$db"

skip() {
    echo "$me: SKIP: $*"
    exit 77
}
for tool in Xvfb openbox xdotool xwininfo xprop xdpyinfo dbus-daemon dbus-send setsid timeout; do
    command -v "$tool" >/dev/null ||
        skip "$tool is not installed (scripts/install-deps.sh installs it)"
done
[ -x /usr/libexec/at-spi-bus-launcher ] || skip "at-spi2-core is not installed"
"$python" "$probe" check 2>/dev/null || skip "$python cannot load python3-xlib and python3-pyatspi"

now_ms() { echo $(($(date +%s%N) / 1000000)); }
begin=$(now_ms)
step=setup
work=$(mktemp -d "${TMPDIR:-/tmp}/invoice-e2e.XXXXXX") || exit 1
xvfb_pid="" wm_pid="" bus_pid="" app_pid="" win_pid="" watch_pid=""

stop() {  # PID: ends one process of ours, forcefully when it has not gone within a second
    local pid=$1 _
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null || return 0
    for _ in $(seq 20); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.05
    done
    kill -9 "$pid" 2>/dev/null
}
cleanup() {
    stop "$watch_pid"
    stop "$app_pid"
    stop "$wm_pid"
    # The session bus runs in a session of its own: the accessibility bus and registry it
    # started go with it.
    [ -n "$bus_pid" ] && kill -- "-$bus_pid" 2>/dev/null
    stop "$xvfb_pid"
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
    echo "$me: FAIL in step '$step': $*" >&2
    if [ -n "${DISPLAY:-}" ] && [ -n "$xvfb_pid" ]; then
        echo "$me: the windows on the screen:" >&2
        local w name
        for w in $(xdotool search --all --onlyvisible --name '.' 2>/dev/null); do
            name=$(xdotool getwindowname "$w" 2>/dev/null)
            echo "  $w '$name' $(window_size "$w")" >&2
        done
    fi
    if [ -n "$win_pid" ] && running; then
        echo "$me: what the program's windows show (accessibility bus):" >&2
        "$python" "$probe" text "$win_pid" '' 'a^' --timeout 0 | sed 's/^/  /' >&2
    fi
    if [ "$step" = setup ]; then
        local log
        for log in "$work"/xvfb.log "$work"/bus.log "$work"/openbox.log; do
            [ -s "$log" ] && { echo "$me: $(basename "$log"):"; tail -n 20 "$log"; } >&2
        done
    fi
    if [ -s "$work/invoice.stderr" ]; then
        echo "$me: the program's standard error:" >&2
        tail -n 60 "$work/invoice.stderr" >&2
    fi
    exit 1
}

# ---- The program's process ----

running() {
    [ -n "$app_pid" ] && [ -d "/proc/$app_pid" ] &&
        [ "$(awk '{ print $3 }' "/proc/$app_pid/stat" 2>/dev/null)" != Z ]
}
ended() { ! running; }
exit_status() {  # sets status, once the program has ended
    wait "$app_pid"
    status=$?
    app_pid=""
}
check_alive() {
    [ -z "$app_pid" ] || running && return 0
    exit_status
    fail "the program ended by itself, status $status"
}

# Runs the command until it succeeds, for at most $limit seconds; fails at once when the
# program ends (unless that is what is waited for).
wait_for() {
    local what=$1 end=$(($(now_ms) + limit * 1000))
    shift
    until "$@"; do
        [ "$1" = ended ] || check_alive
        [ "$(now_ms)" -lt "$end" ] || fail "gave up waiting ${limit} s for: $what"
        sleep 0.05
    done
}

shot_number=0
shot_path=""
next_shot() {  # NAME: sets shot_path to the next screenshot's file (none without $E2E_SHOTS)
    shot_path=""
    [ -n "${E2E_SHOTS:-}" ] || return 0
    shot_number=$((shot_number + 1))
    shot_path=$(printf '%s/%02d-%s.png' "$E2E_SHOTS" "$shot_number" "$1")
}
shot() {  # NAME: a screenshot with the mouse pointer drawn in
    next_shot "$1"
    [ -n "$shot_path" ] || return 0
    "$python" "$probe" shot "$shot_path" || echo "$me: note: no screenshot $shot_path" >&2
}

# ---- Windows ----

# The visible windows of the program (once its main window has told its process) whose title
# matches the extended regular expression.
windows_named() {
    xdotool search --all --onlyvisible ${win_pid:+--pid "$win_pid"} --name "$1" 2>/dev/null
}
window_size() {
    xwininfo -id "$1" 2>/dev/null |
        awk '/^ +Width:/ { w = $2 } /^ +Height:/ { h = $2 } END { if (w) print w "x" h }'
}
viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
gone() { ! viewable "$1"; }
is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
is_dialog() { xprop -id "$1" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DIALOG; }
transient_for() { xprop -id "$1" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/.*window id # //p'; }
hex() { printf '0x%x' "$1"; }

found=""
find_one() {  # TITLE [dialog]: sets found to the first such window
    local w
    for w in $(windows_named "$1"); do
        if [ "${2:-}" != dialog ] || is_dialog "$w"; then
            found=$w
            return 0
        fi
    done
    return 1
}
await_window() {  # DESCRIPTION TITLE [dialog]: waits until one is shown, sets found
    found=""
    wait_for "$1" find_one "$2" "${3:-}"
    wait_for "$1 shown" viewable "$found"
}
# A pop-up list: a window of the program that the window manager does not manage.
popup_open() {
    local w
    for w in $(windows_named '.*'); do
        xwininfo -id "$w" 2>/dev/null | grep -q 'Override Redirect State: yes' && return 0
    done
    return 1
}
popup_closed() { ! popup_open; }

# ---- The clerk's hands ----

click() {  # WINDOW X Y: a left click at a point inside the window
    xdotool mousemove --window "$1" "$2" "$3" click 1 || fail "xdotool could not click"
}
point() { xdotool mousemove --window "$1" "$2" "$3" || fail "xdotool could not move the mouse"; }
key() { xdotool key --clearmodifiers "$@" || fail "xdotool could not press $*"; }
type_text() { xdotool type --delay 20 -- "$1" || fail "xdotool could not type $1"; }

# ---- What the windows show, read over the accessibility bus ----

shown=""
read_text() {  # WINDOW-TITLE WANT [--absent REGEX]: waits for it, sets shown
    shown=$("$python" "$probe" text "$win_pid" "$@" --timeout "$limit") ||
        fail "no text like '$2' in the window '$1' on the accessibility bus: $shown"
}

# ---- The mouse cursor ----

watch_file=""
watch_cursor() {  # NAME [shot]: follows the cursor from the one shown now (see probe.py)
    watch_file=$work/cursor-$1.out
    shot_path=""
    [ "${2:-}" = shot ] && next_shot "$1"
    "$python" "$probe" cursor-watch "$limit" ${shot_path:+"$shot_path"} >"$watch_file" 2>&1 &
    watch_pid=$!
    wait_for "cursor watch" grep -qs ready "$watch_file"
}
cursor_came_back() {  # WHAT: the cursor changed for the work and is the arrow again after it
    wait "$watch_pid"
    watch_pid=""
    grep -q 'back$' "$watch_file" ||
        fail "$1: the mouse cursor $(tail -n 1 "$watch_file") (wanted the wait cursor while" \
            "the program works and the arrow again after it)"
}

# ---- The main window and the preview ----

# Points inside Form1, in its own coordinates (from the window's definition).
edit1=(230 31)
button_marks=(123 180)
button_print=(470 182)
button_close=(470 229)

type_number() {  # NUMBER: into the number box, instead of what is there
    click "$form1" "${edit1[@]}"
    key ctrl+a
    type_text "$1"
    read_text '^Form1$' "^$1\$"
}

preview=""
await_preview() {  # NUMBER PAGES: the preview is shown, maximised, focused, with its pages
    # Its title names the invoice.
    await_window "a window 'Print Preview - ${1%% *}'" "^Print Preview - ${1%% *}\$"
    preview=$found
    local state
    state=$(xprop -id "$preview" _NET_WM_STATE)
    [[ $state == *_NET_WM_STATE_MAXIMIZED_VERT* && $state == *_NET_WM_STATE_MAXIMIZED_HORZ* ]] ||
        fail "the preview is not maximised: $state"
    wait_for "keyboard focus in the preview" is_active "$preview"
    # The pages are made one by one; the count is final when the progress has gone.
    read_text '^Print Preview' '^Page [0-9]+ of [0-9]+$' --absent '^Generating page'
    [ "$shown" = "Page 1 of $2" ] ||
        fail "invoice $1: the preview shows '$shown', not 'Page 1 of $2'"
}

close_preview() {
    key Escape
    wait_for "the preview closed by Escape" gone "$preview"
    wait_for "keyboard focus back in Form1" is_active "$form1"
}

# ==== Set-up: X server, session and accessibility buses, window manager ====

export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
if [ -n "${E2E_SHOTS:-}" ]; then
    mkdir -p "$E2E_SHOTS" || fail "cannot make the folder $E2E_SHOTS"
fi
export LANG=${LANG:-C.UTF-8}
# For a sanitizer build: the third-party reports that are not the program's (tests/asan.supp).
case ${ASAN_OPTIONS:-} in
    *suppressions=*) ;;
    *) export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}suppressions=$here/../asan.supp" ;;
esac
unset QT_QPA_PLATFORM WAYLAND_DISPLAY QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS SESSION_MANAGER

# The server picks a free display and writes its number once it accepts connections.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
display_known() {
    [ -s "$work/display" ] && return 0
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(tail -n 3 "$work/xvfb.log")"
    return 1
}
wait_for "the X server" display_known
DISPLAY=:$(head -n 1 "$work/display")
export DISPLAY
# X servers started at the same moment (other copies of this test, or of other tests) try the
# same display numbers, and one that loses a number to another removes what it had made there;
# a client of the winner has been turned away in that moment. So a client must really get in
# before the session starts, and the window manager is started again if it could not.
x_ready() {
    xdpyinfo >/dev/null 2>&1 && return 0
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb ended: $(tail -n 3 "$work/xvfb.log")"
    return 1
}
wait_for "the X server to take a client" x_ready

setsid dbus-daemon --session --nofork --print-address=1 --print-pid=4 \
    >"$work/bus-address" 4>"$work/bus-pid" 2>"$work/bus.log" &
wait_for "the session bus" test -s "$work/bus-pid"
bus_pid=$(head -n 1 "$work/bus-pid")
wait_for "the session bus's address" test -s "$work/bus-address"
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus-address")
export DBUS_SESSION_BUS_ADDRESS
# As in a desktop session, the accessibility bus is there before programs start.
dbus-send --session --dest=org.a11y.Bus --print-reply /org/a11y/bus org.a11y.Bus.GetAddress \
    >/dev/null || fail "the accessibility bus did not start"

# openbox: a small real window manager that keeps the desktop conventions (EWMH): title bars,
# click to focus, maximised windows, dialogs above the window they belong to.
wm_starts=0
start_wm() {
    wm_starts=$((wm_starts + 1))
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    wm_pid=$!
}
start_wm
wm_ready() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    kill -0 "$wm_pid" 2>/dev/null && return 1
    if [ "$wm_starts" -lt 3 ] && grep -q 'Failed to open the display' "$work/openbox.log" &&
        x_ready; then
        echo "$me: note: openbox could not open the display; started again" >&2
        start_wm
        return 1
    fi
    fail "openbox did not start: $(tail -n 5 "$work/openbox.log")"
}
wait_for "the window manager" wm_ready

# ==== 1. The main window ====
step="main window"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$binary" --connection "$connection" \
    >"$work/invoice.stdout" 2>"$work/invoice.stderr" </dev/null &
app_pid=$!
await_window "a window 'Form1'" '^Form1$'
form1=$found
win_pid=$(xprop -id "$form1" _NET_WM_PID | sed -n 's/.* = //p')
[ -n "$win_pid" ] || fail "Form1 does not tell its process (_NET_WM_PID)"
[ "$(window_size "$form1")" = 617x289 ] || fail "Form1 is $(window_size "$form1"), not 617x289"
hints=$(xprop -id "$form1" WM_NORMAL_HINTS)
[[ $hints == *"minimum size: 617 by 289"* && $hints == *"maximum size: 617 by 289"* ]] ||
    fail "Form1 can be resized: $hints"
extents=$(xprop -id "$form1" _NET_FRAME_EXTENTS | sed -n 's/.* = //p')
[ "$(echo "$extents" | cut -d, -f3 | tr -d ' ')" -gt 0 ] 2>/dev/null ||
    fail "Form1 has no title bar from the window manager (_NET_FRAME_EXTENTS '$extents')"
# A screen reader names the two text boxes by their labels.
read_text '^Form1$' '^商業發票:=' --names
read_text '^Form1$' '^Say total US dollars=' --names
shot form1

# ==== 2. An invoice of one page ====
step="print 6070054"
type_number 6070054
point "$form1" "${button_print[@]}"
watch_cursor wait-cursor shot
xdotool click 1 || fail "xdotool could not click"
await_preview 6070054 1
cursor_came_back "Print"
shot preview-6070054

# ==== 3. Escape closes the preview ====
step="escape"
close_preview

# ==== 4. An invoice of two pages: its last page, a search, Ctrl+W ====
step="print 6070061"
type_number 6070061
click "$form1" "${button_print[@]}"
await_preview 6070061 2
shot preview-6070061
# The last page; a search that finds nothing says so; Ctrl+W closes as Escape does.
key End
read_text '^Print Preview' '^Page 2 of 2$'
key ctrl+f
type_text "no such text"
read_text '^Print Preview' '^Not found$'
shot preview-not-found
# The remark's words found across its line break, a blank typed twice as one.
key ctrl+a
type_text "kgs,  g.w."
read_text '^Print Preview' '^Match 1 of 1 \(page [0-9]+\)$'
# Escape in the search bar closes the search bar only.
key Escape
read_text '^Print Preview' '^Page [0-9]+ of 2$' --absent '^Match 1 of 1'
viewable "$preview" || fail "Escape in the search bar closed the preview"
key ctrl+w
wait_for "the preview closed by Ctrl+W" gone "$preview"
wait_for "keyboard focus back in Form1" is_active "$form1"

# ==== 5. A number without lines ====
step="no data"
type_number 1234567
point "$form1" "${button_print[@]}"
watch_cursor wait-cursor-no-data
xdotool click 1 || fail "xdotool could not click"
await_window "a message box 'invoice'" '^invoice$' dialog
box=$found
[ "$(transient_for "$box")" = "$(hex "$form1")" ] ||
    fail "the message box does not belong to Form1 (WM_TRANSIENT_FOR '$(transient_for "$box")')"
box_width=$(window_size "$box" | cut -dx -f1)
[ "${box_width:-0}" -ge 200 ] || fail "the message box is only ${box_width} px wide"
read_text '^invoice$' '^無此資料!!$'
read_text '^invoice$' '^OK$'
cursor_came_back "Print without data"
wait_for "keyboard focus in the message box" is_active "$box"
shot no-data-box
key Return
wait_for "the message box closed by Enter" gone "$box"
wait_for "keyboard focus back in Form1" is_active "$form1"
# The number is selected again: what the clerk types next replaces it.
type_text 6070054
read_text '^Form1$' '^6070054$'

# ==== 6. The marks picture, then Print at once ====
step="marks dialog"
marks=$work/marks.bmp
"$python" - "$marks" <<'EOF' || fail "cannot write $marks"
# A 64 x 48 Windows bitmap, 24 bits a pixel: a chequered colour ramp.
import struct, sys
w, h = 64, 48
row = (w * 3 + 3) & ~3
pixels = bytearray()
for y in range(h):
    line = bytearray()
    for x in range(w):
        line += bytes((x * 4 & 255, y * 5 & 255, 200 if (x // 8 + y // 8) % 2 else 40))
    pixels += line + b"\0" * (row - len(line))
header = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
open(sys.argv[1], "wb").write(header + info + pixels)
EOF
click "$form1" "${button_marks[@]}"
await_window "the file dialog" '.*' dialog
dialog=$found
[ "$(transient_for "$dialog")" = "$(hex "$form1")" ] || fail "the file dialog does not belong to Form1"
wait_for "keyboard focus in the file dialog" is_active "$dialog"
type_text "$marks"
# The name completion offers the file in a pop-up list; it stood after Enter closed the dialog
# and took the next click.
wait_for "the name completion list" popup_open
shot marks-dialog
key Return
wait_for "the file dialog closed by Enter" gone "$dialog"
limit=1 wait_for "the name completion list closed with the dialog" popup_closed
click "$form1" "${button_print[@]}"
await_preview "6070054 with marks" 1
shot preview-with-marks

# ==== 7. Close ends the program, the preview included ====
step="close"
# The maximised preview covers Form1: Form1 comes to the front as from the task bar.
xdotool windowactivate --sync "$form1" >/dev/null 2>&1
wait_for "Form1 in front" is_active "$form1"
shot form1-in-front
clicked=$(now_ms)
click "$form1" "${button_close[@]}"
limit=5 wait_for "the program's end after Close" ended
took=$(($(now_ms) - clicked))
exit_status
[ "$status" -eq 0 ] || fail "the program ended with status $status, not 0"
if grep -Eq 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$work/invoice.stderr"; then
    fail "the sanitizers reported errors"
fi

# ==== 8. Without a display ====
step="no display"
one_line_status_1() {  # WHAT ENV-ARGUMENTS...: status 1 and one line "invoice: ..."
    local what=$1 status lines
    shift
    env "$@" timeout 30 "$binary" --connection "$connection" \
        >"$work/nodisplay.out" 2>"$work/nodisplay.err" </dev/null
    status=$?
    lines=$(wc -l <"$work/nodisplay.err")
    if [ "$status" -ne 1 ] || [ -s "$work/nodisplay.out" ] || [ "$lines" -ne 1 ] ||
        ! grep -q '^invoice: ' "$work/nodisplay.err"; then
        fail "$what: status $status (wanted 1), $lines lines on standard error (wanted one" \
            "'invoice: ...'): $(head -c 2000 "$work/nodisplay.err")"
    fi
}
one_line_status_1 "without DISPLAY" -u DISPLAY -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY
# A display number that no server has.
n=1000
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
one_line_status_1 "with DISPLAY=:$n, which has no server" -u QT_QPA_PLATFORM \
    -u WAYLAND_DISPLAY DISPLAY=":$n"

step="finish"
if [ -s "$work/invoice.stderr" ]; then
    echo "$me: note: the program wrote on standard error:"
    cat "$work/invoice.stderr"
fi
elapsed=$(($(now_ms) - begin))
printf '%s: all steps passed in %d.%d s (Close to the end of the program: %d ms)\n' \
    "$me" $((elapsed / 1000)) $((elapsed % 1000 / 100)) "$took"
