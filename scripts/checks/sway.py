"""The window under a tiling Wayland compositor (sway, headless).

From a scratch copy of demo/, with sway run as an unprivileged user (sway
refuses to start as root):
  1. the window floats, its client area 598x247, not tiled;
  2. made full screen, and forced into a tile of the whole workspace, it is
     still running and every part of window-geometry.json lies within the
     area sway shows of it;
  3. forced into a tile of 300x200, it takes the tile's size, its scroll bars
     cover the whole layout, and each control comes into view: given the
     focus through AT-SPI, or, where it takes none that way (the list), by
     the bars set through AT-SPI; floating again, it is 598x247 with no bar
     and every control in its place, or, where sway keeps it smaller, its
     bars still reach the whole layout;
  4. SAVE's prompt, pressed through AT-SPI, comes back above the window when
     sway focuses the window, and when the window goes to the scratchpad and
     is shown again: focused, later in the floating list (above), holding
     what was typed; Annuler then closes it and SAVE is enabled again;
  5. SIGTERM ends it with status 0 and nothing written.
Steps 3 and 4 run on a D-Bus session of their own with the accessibility
bus, and skip with a message where dbus-run-session, the accessibility bus
or python3-pyatspi is missing. Skips with a message where sway is missing or
cannot start.

  scripts/check sway --program build/debug/app/quillora
"""
import json
import os
import pwd
import shutil
import signal
import subprocess

from . import accessible, common
from .accessible import child_named, nodes, press
from .common import Failed, Skip, snapshot, wait_for
from .monkey import places

arguments = common.window_option
SIZE = (598, 247)
OUTPUT = (1280, 800)
TILE = (300, 200)
MAIN, PROMPT = "Quillora", "Entry box."
CONTROLS = ("check box", "push button", "text", "combo box")


def views(environment):
    """The tool's windows, in the order of sway's tree: of two floating
    windows, the later one is above."""
    tree = json.loads(subprocess.run(["swaymsg", "-t", "get_tree"], env=environment, check=True,
                                     capture_output=True, timeout=10).stdout)
    found = []

    def walk(node, floating):
        if node.get("app_id") == "quillora":
            found.append(dict(node, floating=floating))
        for child in node.get("nodes", []):
            walk(child, floating)
        for child in node.get("floating_nodes", []):
            walk(child, True)
    walk(tree, False)
    return found


def view_named(environment, title):
    return next((v for v in views(environment) if v.get("name") == title), None)


def command(environment, text):
    subprocess.run(["swaymsg", text], env=environment, check=True, capture_output=True, timeout=10)


def parts_cut_off(view, parts):
    # What sway shows of the surface: its content area (window_rect), the
    # surface laid from its top left and cut there.
    shown_w, shown_h = view["window_rect"]["width"], view["window_rect"]["height"]
    surface = view["geometry"]
    return [name for name, (left, top, width, height) in parts.items()
            if left + width > min(shown_w, surface["width"]) or
            top + height > min(shown_h, surface["height"])]


def extents(pyatspi, node):
    box = node.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    return box.x, box.y, box.width, box.height


def controls(frame):
    return {n.name: n for n in nodes(frame) if n.getRoleName() in CONTROLS}


def places_of(pyatspi, frame):
    return {name: extents(pyatspi, node) for name, node in controls(frame).items()}


def bars_of(pyatspi, frame):
    """The scroll bars shown, by the side they run along."""
    bars = {}
    for node in nodes(frame):
        if node.getRoleName() == "scroll bar":
            width, height = extents(pyatspi, node)[2:]
            bars["across" if width > height else "down"] = node
    return bars


def in_view(place, view):
    # A control wider than the view shows its beginning.
    left, top, width, height = place
    return (left >= 0 and top >= 0 and top + height <= view[1] and
            (left + width <= view[0] or (width > view[0] and left < view[0])))


def narrow_tile(pyatspi, environment, frame, before):
    """Step 3; `before` holds each control's place at the window's size."""
    command(environment, f"gaps horizontal current set {(OUTPUT[0] - TILE[0]) // 2}")
    command(environment, f"gaps vertical current set {(OUTPUT[1] - TILE[1]) // 2}")
    tile = f"in a {TILE[0]}x{TILE[1]} tile"

    def taken():
        shown = view_named(environment, MAIN)["window_rect"]
        size = (shown["width"], shown["height"])
        return size[0] < SIZE[0] and extents(pyatspi, frame)[2:] == size
    wait_for(taken, tolerate=(Exception,), what=f"the window to take its size {tile}")
    bars = bars_of(pyatspi, frame)
    if set(bars) != {"across", "down"}:
        raise Failed(f"{tile}: scroll bars {sorted(bars)}, not one across and one down")
    view = (extents(pyatspi, bars["down"])[0], extents(pyatspi, bars["across"])[1])
    for side, axis in (("across", 0), ("down", 1)):
        covered = int(bars[side].queryValue().maximumValue) + view[axis]
        if covered != SIZE[axis]:
            raise Failed(f"{tile}: the bar {side} covers {covered} pixels of {SIZE[axis]}")
    unreached = []
    for name, node in controls(frame).items():
        if not node.queryComponent().grabFocus():
            for side, at in (("across", before[name][0]), ("down", before[name][1])):
                value = bars[side].queryValue()
                value.currentValue = min(value.maximumValue, at)
        try:
            wait_for(lambda: in_view(extents(pyatspi, node), view),
                     seconds=5, tolerate=(Exception,), what=f"{name} in view")
        except Failed:
            unreached.append(name)
    if unreached:
        raise Failed(f"{tile}, out of reach: {unreached}")
    command(environment, "gaps horizontal current set 0")
    command(environment, "gaps vertical current set 0")
    command(environment, f'[title="^{MAIN}$"] floating enable')
    # Floating again, sway gives the window its own size, or at times keeps a smaller
    # one that the user may drag larger: then its bars still reach the whole layout.
    def floating_again():
        size = tuple(extents(pyatspi, frame)[2:])
        if size == SIZE:
            return not bars_of(pyatspi, frame) and places_of(pyatspi, frame) == before
        bars = bars_of(pyatspi, frame)
        return size[0] <= SIZE[0] and size[1] <= SIZE[1] and all(
            int(bars[side].queryValue().maximumValue) + size[axis] >= SIZE[axis]
            for side, axis in (("across", 0), ("down", 1)) if side in bars) and (
            size[0] == SIZE[0] or "across" in bars) and (size[1] == SIZE[1] or "down" in bars)
    try:
        wait_for(floating_again, tolerate=(Exception,), what="the window floating again")
    except Failed:
        moved = {n: p for n, p in places_of(pyatspi, frame).items() if p != before.get(n)}
        raise Failed(f"floating again: size {extents(pyatspi, frame)[2:]}, scroll bars "
                      f"{sorted(bars_of(pyatspi, frame))}, moved {moved}") from None


def prompt_above(environment):
    """The prompt, focused and later in sway's tree than the window shown."""
    found = views(environment)
    titles = [v.get("name") for v in found]
    if MAIN not in titles or PROMPT not in titles:
        return None
    main, prompt = titles.index(MAIN), titles.index(PROMPT)
    return found[prompt]["focused"] and found[main]["visible"] and prompt > main


def prompt_comes_back(pyatspi, environment, app, frame):
    """Step 4."""
    save = controls(frame)["SAVE"]
    press(save)
    prompt = wait_for(lambda: child_named(app, PROMPT), tolerate=(Exception,), what="the prompt")
    edit = next(n for n in nodes(prompt) if n.getRoleName() == "text")
    edit.queryEditableText().setTextContents("Kept")
    wait_for(lambda: prompt_above(environment), what="the prompt focused above the window")
    for what, texts in (("the window focused", ["focus"]),
                        ("the window shown from the scratchpad",
                         ["move scratchpad", "scratchpad show"])):
        for text in texts:
            command(environment, f'[title="^{MAIN}$"] {text}')
        try:
            wait_for(lambda: prompt_above(environment), what=f"{what}: the prompt above it")
        except Failed:
            order = [(v.get("name"), "focused" if v["focused"] else "")
                     for v in views(environment)]
            raise Failed(f"{what}: the prompt is not back above it: {order}") from None
    typed = edit.queryText().getText(0, -1)
    if typed != "Kept":
        raise Failed(f'shown again, the prompt holds "{typed}", not "Kept"')
    press(next(n for n in nodes(prompt) if n.name == "Annuler"))
    wait_for(lambda: view_named(
        environment, PROMPT) is None and save.getState().contains(pyatspi.STATE_ENABLED),
        tolerate=(Exception,), what="the prompt closed and SAVE enabled")


def check(program, environment, scratch, pyatspi):
    parts = places.load(program)
    files = snapshot(scratch)
    extra = {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"} if pyatspi else {}
    with common.started([program], cwd=scratch,
                        env={**environment, "QT_QPA_PLATFORM": "wayland", **extra}) as tool:
        view = wait_for(lambda: view_named(environment, MAIN), what="the window mapped")
        if not view["floating"]:
            raise Failed("the window is tiled, not floating")
        size = (view["window_rect"]["width"], view["window_rect"]["height"])
        if size != SIZE:
            raise Failed(f"the window floats at {size}, not {SIZE}")
        if pyatspi:
            desktop = pyatspi.Registry.getDesktop(0)
            app = wait_for(lambda: child_named(desktop, "quillora"), tolerate=(Exception,),
                           what="the tool on the accessibility bus")
            frame = wait_for(lambda: child_named(app, MAIN), tolerate=(Exception,),
                             what="the window on the accessibility bus")
            wait_for(lambda: any(n.getRoleName() == "list item" for n in nodes(frame)),
                     tolerate=(Exception,), what="the list filled")
            before = places_of(pyatspi, frame)
        for what, text, wanted in (
                ("full screen", "fullscreen enable", lambda v: True),
                ("tiled", "floating disable", lambda v: not v["floating"])):
            command(environment, f'[title="^{MAIN}$"] {text}')
            view = wait_for(lambda: next((v for v in views(environment)
                                          if v.get("name") == MAIN and wanted(v)), None), what=what)
            if tool.poll() is not None:
                raise Failed(f"{what}: the tool ended with status {tool.returncode}")
            try:
                wait_for(lambda: not parts_cut_off(view_named(environment, MAIN), parts) or None,
                         seconds=5, what=f"{what}: every part shown")
            except Failed:
                hidden = parts_cut_off(view_named(environment, MAIN), parts)
                raise Failed(f"{what}: parts cut off: {hidden}") from None
        if pyatspi:
            narrow_tile(pyatspi, environment, frame, before)
            prompt_comes_back(pyatspi, environment, app, frame)
        common.ends_on_sigterm(tool, scratch, files)


def stop(sway, log):
    if sway.poll() is None:
        os.killpg(sway.pid, signal.SIGTERM)
        try:
            sway.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(sway.pid, signal.SIGKILL)
            sway.wait()
    log.close()


def start(base):
    """Starts sway, as nobody where this is root, with its runtime directory
    and log under base; the environment of a client of it. Skip where it does
    not start."""
    user = pwd.getpwnam("nobody") if os.geteuid() == 0 else None
    runtime, own = os.path.join(base, "sway"), os.path.join(base, "client")
    os.mkdir(runtime, 0o700)
    os.mkdir(own, 0o700)
    config = os.path.join(base, "config")
    with open(config, "w") as f:
        f.write(f"output HEADLESS-1 resolution {OUTPUT[0]}x{OUTPUT[1]}\nxwayland disable\n")
    os.chmod(config, 0o644)
    prefix = []
    if user is not None:
        os.chown(runtime, user.pw_uid, user.pw_gid)
        prefix = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups"]
    log_path = os.path.join(base, "sway.log")
    log = open(log_path, "w")
    # The D-Bus session is this check's and the tool's, not sway's.
    own_environment = {k: v for k, v in os.environ.items() if k != "DBUS_SESSION_BUS_ADDRESS"}
    sway = subprocess.Popen(prefix + ["sway", "-c", config], stdout=log, stderr=log,
                            env={**own_environment, "XDG_RUNTIME_DIR": runtime, "HOME": runtime,
                                 "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1"},
                            start_new_session=True)
    common.on_exit(stop, sway, log)

    def sockets():
        names = os.listdir(runtime)
        return (any(n.startswith("sway-ipc.") for n in names) and
                any(n.startswith("wayland-") and not n.endswith(".lock") for n in names))
    if not wait_for(lambda: sway.poll() is not None or sockets(), 15):
        raise Skip("sway did not start within 15 s")
    if sway.poll() is not None:
        raise Skip("sway did not start: " + (common.tail(log_path, 1) or "?"))
    names = os.listdir(runtime)
    socket = next(n for n in names if n.startswith("wayland-") and not n.endswith(".lock"))
    return {**os.environ, "XDG_RUNTIME_DIR": own,
            "WAYLAND_DISPLAY": os.path.join(runtime, socket),
            "SWAYSOCK": os.path.join(runtime, next(n for n in names
                                                   if n.startswith("sway-ipc.")))}


def main(options):
    common.need("sway", "swaymsg", "setpriv", package="scripts/install-deps installs sway")
    pyatspi = why_not = None
    if accessible.in_session():
        try:
            common.need(modules=("pyatspi",), package="python3-pyatspi")
            import pyatspi
        except Skip as why:
            why_not = str(why)
    else:
        try:
            accessible.need_session()
        except Skip as why:
            why_not = str(why)
        else:
            accessible.run_in_session("sway", ["--program", options.program], 300)
    base = common.scratch("sway", mode=0o755)
    work = os.path.join(base, "work")
    shutil.copytree(common.DEMO, work)
    environment = start(base)
    check(options.program, environment, work, pyatspi)
    passed = "floats at 598x247, full screen and tiled with every part shown"
    if pyatspi:
        passed += (f", every control within reach in a {TILE[0]}x{TILE[1]} tile, the prompt"
                   " back above the window focused or shown from the scratchpad")
    else:
        common.say(f"sway: the {TILE[0]}x{TILE[1]} tile and the prompt above the window:"
                   f" skipped: {why_not}")
    return f"{passed}, SIGTERM"
