"""The window under a real window manager (openbox), as a user meets it.

On an Xvfb of its own, with openbox framing, placing and focusing windows,
from a scratch copy of demo/:
  1. the framed window is centred on the screen's work area and active;
  2. the prompt (SAVE) and a box (DELETE) come up active, above the window,
     transient for it (WM_TRANSIENT_FOR), so with no task-bar entry of their own;
  3. Alt+F4, the window manager's close, ends the tool with status 0 and
     nothing written;
  4. Return at start presses &OK (the focused button): the tool applies and ends.
Fails with a message on the first failure.

  scripts/check wm --program build/debug/app/quillora
"""
import os
import shutil
import subprocess

from Xlib import Xatom

from .common import (DEMO, Failed, on_exit, read, scratch, snapshot, started, wait_for,
                     window_option)
from .monkey import places
from .xserver import SCREEN, XServer

arguments = window_option


class Desktop:
    """What openbox tells of the windows on the server, and input sent to them."""

    def __init__(self, server):
        self.server = server
        self.x = server.x
        self.root = self.x.screen().root
        self.atom = lambda atom_name: self.x.intern_atom(atom_name)

    def property(self, window, name, kind=Xatom.CARDINAL):
        value = window.get_full_property(self.atom(name), kind)
        return list(value.value) if value else []

    def active(self):
        ids = self.property(self.root, "_NET_ACTIVE_WINDOW", Xatom.WINDOW)
        return ids[0] if ids else 0

    def clients(self):
        return self.property(self.root, "_NET_CLIENT_LIST_STACKING", Xatom.WINDOW)

    def frame(self, client_id):
        """The window manager's frame of a client: its ancestor below the root."""
        window = self.x.create_resource_object("window", client_id)
        while True:
            parent = window.query_tree().parent
            if parent.id == self.root.id:
                geometry = window.get_geometry()
                return geometry.x, geometry.y, geometry.width, geometry.height
            window = parent

    def work_area(self):
        area = self.property(self.root, "_NET_WORKAREA")
        return tuple(area[:4]) if area else (0, 0, *map(int, SCREEN.split("x")[:2]))

    def origin(self, client_id):
        window = self.x.create_resource_object("window", client_id)
        point = window.translate_coords(self.root, 0, 0)
        return -point.x, -point.y

    def xdotool(self, *arguments):
        if not self.server.xdotool(*arguments):
            raise Failed(f"xdotool {' '.join(arguments)} failed")

    def click(self, client_id, at):
        x, y = self.origin(client_id)
        self.xdotool("mousemove", "--sync", str(x + at[0]), str(y + at[1]), "click", "1")


def off_centre(desktop, client_id, what):
    """Why the framed window is not centred on the work area, or None."""
    fx, fy, fw, fh = desktop.frame(client_id)
    ax, ay, aw, ah = desktop.work_area()
    dx = (fx + fw / 2) - (ax + aw / 2)
    dy = (fy + fh / 2) - (ay + ah / 2)
    if abs(dx) > 1 or abs(dy) > 1:
        return (f"{what}: the framed window {fw}x{fh}+{fx}+{fy} is off the centre of the "
                      f"work area {aw}x{ah}+{ax}+{ay} by {dx:+.1f}, {dy:+.1f}")
    return None


def centred(desktop, client_id, what, seconds=15):
    """Waits until the window is centred: the tool centres it again once the
    window manager has framed it, however long that takes on a busy machine."""
    last = []

    def is_centred():
        last[:] = [off_centre(desktop, client_id, what)]
        return last[0] is None

    if not wait_for(is_centred, seconds):
        raise Failed(last[0])


def run_tool(desktop, program, directory, steps):
    """Starts the tool, waits for its window to be mapped and framed, runs the
    steps with its client id, and gives its exit status."""
    before = set(desktop.clients())
    # On the X server, whatever platform the caller's environment names (the
    # test scripts set offscreen for the window tests).
    environment = {**desktop.server.environment, "QT_QPA_PLATFORM": "xcb"}
    with started([program], cwd=directory, env=environment) as tool:
        client = wait_for(lambda: next((c for c in desktop.clients() if c not in before), 0),
                          what="the window")
        wait_for(lambda: desktop.active() == client, what="the window to be active")
        centred(desktop, client, "the main window")
        steps(client)
        return tool.wait(timeout=15)


def comes_up_over(desktop, main, open_it, what):
    before = set(desktop.clients())
    open_it()
    box = wait_for(lambda: next((c for c in desktop.clients() if c not in before), 0), what=what)
    wait_for(lambda: desktop.active() == box, what=what + " to be active")
    owner = desktop.property(desktop.x.create_resource_object("window", box),
                             "WM_TRANSIENT_FOR", Xatom.WINDOW)
    if owner != [main]:
        raise Failed(f"{what} is transient for {owner}, not for the window {main}")
    stacking = desktop.clients()
    if stacking.index(box) < stacking.index(main):
        raise Failed(what + " is below the window")
    centred(desktop, box, what)
    desktop.xdotool("key", "Escape")
    wait_for(lambda: box not in desktop.clients(), what=what + " to close")
    wait_for(lambda: desktop.active() == main, what="the window to be active again")


def check(program, desktop, work):
    shutil.copytree(DEMO, work)
    files = snapshot(work)
    parts = places.load(program)
    save, delete = places.centre(parts["Button1"]), places.centre(parts["Button2"])

    def look_and_close(client):
        comes_up_over(desktop, client, lambda: desktop.click(client, save), "the prompt")
        comes_up_over(desktop, client, lambda: desktop.click(client, delete), "the deletion box")
        desktop.xdotool("key", "alt+F4")

    status = run_tool(desktop, program, work, look_and_close)
    if status != 0:
        raise Failed(f"Alt+F4: exit status {status}")
    if snapshot(work) != files:
        raise Failed("Alt+F4: a file changed")

    # The set applied last, stored with other ticks: &OK changes the host file.
    store = os.path.join(work, "quillora.txt")
    lines = read(store).split(b"\r\n")
    name, flags, remark = lines[1].split(b";", 2)
    host = read(work, "APP", "PHOTO1.ZAP")
    if name + b"\xac" not in host:
        raise Failed("demo/: the second stored set is not the one applied last")
    lines[1] = b";".join([name, (b"." if flags[:1] == b"X" else b"X") + flags[1:], remark])
    with open(store, "wb") as f:
        f.write(b"\r\n".join(lines))
    status = run_tool(desktop, program, work, lambda client: desktop.xdotool("key", "Return"))
    applied = read(work, "APP", "PHOTO1.ZAP")
    if status != 0 or applied == host:
        raise Failed(f"Return at start: status {status}, the host file "
                      f"{'unchanged' if applied == host else 'changed'}: &OK has not the focus")


def main(options):
    work = os.path.join(scratch("wm"), "work")
    server = XServer()
    on_exit(server.close)
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=server.environment,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    on_exit(wm.wait)
    on_exit(wm.terminate)
    desktop = Desktop(server)
    wait_for(lambda: desktop.property(desktop.root, "_NET_SUPPORTING_WM_CHECK", Xatom.WINDOW),
             what="openbox")
    check(options.program, desktop, work)
    return "centred, active, prompt and box above and transient, Alt+F4 and &OK"
