#!/usr/bin/python3
"""Looks at the program's windows from outside, as a person or a screen reader would.

  probe.py check
      exits 0 when the modules below can be loaded (python3-xlib, python3-pyatspi).
  probe.py shot FILE
      writes a PNG of the whole screen with the mouse pointer drawn in (X screenshots leave the
      pointer out).
  probe.py cursor-watch TIMEOUT [SHOT]
      watches the pointer's cursor (XFixes cursor events, none is missed) from the cursor shown
      now: prints "ready" once it listens, then waits until the cursor changes to another one
      and back again, and prints "changed N back" (N: the other cursors seen) or, at the time
      limit, "changed N stuck" / "unchanged". SHOT: a screenshot with the new cursor drawn in,
      taken as soon as the server shows the new cursor's picture (an animated cursor, such as
      the usual wait cursor, shows one from its first change of frame on; a change shorter
      than that leaves no screenshot).
  probe.py text PID WINDOW WANT [--absent REGEX] [--timeout SECONDS] [--names]
      through the accessibility bus (AT-SPI): waits until a showing window of the application
      with process PID whose name matches WINDOW has a showing element whose text matches WANT
      (a label's or button's text, a text field's content), and none whose text matches
      --absent; prints the matching text. On failure prints the texts it saw. --names: a text
      field's text is its accessible name, "=", and its content, as a screen reader says it.
"""

import re
import sys
import time
import zlib
import struct


# ---- The screen and the pointer (X11) ----

def open_display():
    from Xlib import display
    d = display.Display()
    d.xfixes_query_version()
    return d


def cursor_image(d):
    r = d.xfixes_get_cursor_image(d.screen().root)
    return r


def write_png(path, width, height, rgb):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    stride = width * 3
    raw = b"".join(b"\0" + bytes(rgb[y * stride:(y + 1) * stride]) for y in range(height))
    png = (b"\x89PNG\r\n\x1a\n" +
           chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(raw, 3)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


def screenshot(d, path, cursor=None):
    from Xlib import X
    screen = d.screen()
    width, height = screen.width_in_pixels, screen.height_in_pixels
    image = screen.root.get_image(0, 0, width, height, X.ZPixmap, 0xFFFFFFFF)
    data = image.data
    if len(data) != width * height * 4:
        raise SystemExit("probe: the screen is not 32 bits a pixel")
    rgb = bytearray(width * height * 3)
    rgb[0::3] = data[2::4]
    rgb[1::3] = data[1::4]
    rgb[2::3] = data[0::4]
    if cursor is None:
        cursor = cursor_image(d)
    # The cursor's pixels are premultiplied ARGB.
    if cursor.width > 1 or cursor.height > 1:
        left, top = cursor.x - cursor.xhot, cursor.y - cursor.yhot
        for cy in range(cursor.height):
            y = top + cy
            if not 0 <= y < height:
                continue
            for cx in range(cursor.width):
                x = left + cx
                if not 0 <= x < width:
                    continue
                argb = cursor.cursor_image[cy * cursor.width + cx]
                alpha = argb >> 24
                if alpha == 0:
                    continue
                i = (y * width + x) * 3
                for k, shift in enumerate((16, 8, 0)):
                    rgb[i + k] = min(255, ((argb >> shift) & 0xFF) + rgb[i + k] * (255 - alpha) // 255)
    write_png(path, width, height, rgb)


def cursor_watch(timeout, shot):
    from Xlib.ext import xfixes
    d = open_display()
    root = d.screen().root
    d.xfixes_select_cursor_input(root, xfixes.XFixesDisplayCursorNotifyMask)
    d.sync()
    start = cursor_image(d).cursor_serial
    print("ready", flush=True)
    others = set()
    shot_taken = False
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if not d.pending_events():
            time.sleep(0.001)
            continue
        event = d.next_event()
        serial = getattr(event, "cursor_serial", None)
        if serial is None:
            continue
        if serial == start:
            if others:
                print("changed %d back" % len(others), flush=True)
                return 0
            continue
        others.add(serial)
        if shot and not shot_taken:
            # An animated cursor shows as an empty picture until its first frame: wait briefly
            # for a frame while the cursor is still not the one from the start.
            image = cursor_image(d)
            frame_end = time.monotonic() + 0.2
            while image.width <= 1 and time.monotonic() < frame_end:
                time.sleep(0.005)
                image = cursor_image(d)
            if image.cursor_serial != start:
                screenshot(d, shot, image)
                shot_taken = True
    print("changed %d stuck" % len(others) if others else "unchanged", flush=True)
    return 1


# ---- The accessibility bus (AT-SPI) ----

def text_of(node, names=False):
    import pyatspi
    try:
        if node.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT):
            content = node.queryText().getText(0, -1)
            return "%s=%s" % (node.name or "", content) if names else content
    except Exception:  # an element that went away while it was read
        return None
    return node.name


def showing(node):
    import pyatspi
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def showing_texts(node, out, names=False):
    for child in node:
        if child is None or not showing(child):
            continue
        text = text_of(child, names)
        if text:
            out.append(text)
        showing_texts(child, out, names)


def find_text(pid, window, want, absent, timeout, names=False):
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
    import pyatspi
    window_re, want_re = re.compile(window), re.compile(want)
    absent_re = re.compile(absent) if absent else None
    desktop = pyatspi.Registry.getDesktop(0)
    end = time.monotonic() + timeout
    seen = []
    while True:
        seen = []
        for app in desktop:
            if app is None:
                continue
            try:
                if app.get_process_id() != pid:
                    continue
                # Read every property anew: nothing runs the library's event loop here that
                # would keep its cache current.
                app.set_cache_mask(Atspi.Cache.NONE)
                app.clear_cache()
                windows = [w for w in app if w is not None and showing(w)
                           and window_re.search(w.name or "")]
            except Exception:
                continue
            for w in windows:
                texts = []
                showing_texts(w, texts, names)
                seen.append((w.name, texts))
                found = [t for t in texts if want_re.search(t)]
                if found and not (absent_re and any(absent_re.search(t) for t in texts)):
                    print(found[0], flush=True)
                    return 0
        if time.monotonic() >= end:
            break
        time.sleep(0.1)
    if not seen:
        print("no showing window of process %d named like %r on the accessibility bus"
              % (pid, window))
    for name, texts in seen:
        print("window %r shows: %s" % (name, " | ".join(texts)))
    return 1


def main(argv):
    if len(argv) >= 2 and argv[1] == "check":
        import Xlib.ext.xfixes  # noqa: F401
        import gi
        gi.require_version("Atspi", "2.0")
        import pyatspi  # noqa: F401
        return 0
    if len(argv) == 3 and argv[1] == "shot":
        screenshot(open_display(), argv[2])
        return 0
    if len(argv) in (3, 4) and argv[1] == "cursor-watch":
        return cursor_watch(float(argv[2]), argv[3] if len(argv) == 4 else None)
    if len(argv) >= 5 and argv[1] == "text":
        absent, timeout, names = None, 10.0, False
        rest = argv[5:]
        while rest:
            if rest[0] == "--names":
                names = True
                rest = rest[1:]
                continue
            if rest[0] == "--absent" and len(rest) > 1:
                absent = rest[1]
            elif rest[0] == "--timeout" and len(rest) > 1:
                timeout = float(rest[1])
            else:
                break
            rest = rest[2:]
        if not rest:
            return find_text(int(argv[2]), argv[3], argv[4], absent, timeout, names)
    print(__doc__, file=sys.stderr)
    return 64


if __name__ == "__main__":
    sys.exit(main(sys.argv))
