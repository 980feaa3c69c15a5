"""The X servers of the checks: an Xvfb that picks a free display number
itself and writes it to a pipe, so that no number is guessed and no lock file
is raced for; and what a check sees of the programs on it.

There is no window manager: new windows come up on top, a window takes the
keyboard focus when the program asks for it, and when the focused window goes
away the focus falls back to the root, so that keys reach the window under the
pointer. XServer plays the window manager's few parts itself: closing a
window (WM_DELETE_WINDOW) and asking whether the program still answers
(_NET_WM_PING, which Qt answers from its event loop).

As a command, for scripts that need a display of their own:

    PYTHONPATH=scripts python3 -m checks.xserver [--screen WxHxD] -- COMMAND...

runs COMMAND with DISPLAY set to a new Xvfb, then stops it.
"""
import os
import select
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass

from Xlib import X, display, error, protocol

from .common import Failed

SCREEN = "1024x768x24"
START_SECONDS = 10


def start(screen=SCREEN):
    """Starts an Xvfb; gives the process and its display name (":N"). Failed
    when it does not start within START_SECONDS."""
    read_end, write_end = os.pipe()
    process = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + START_SECONDS
    try:
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            ready, _, _ = select.select([read_end], [], [], max(left, 0))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                break
            number += chunk
    finally:
        os.close(read_end)
    if not number.strip():
        process.kill()
        process.wait()
        raise Failed("Xvfb did not start")
    return process, ":" + number.decode().strip()


def stop(process):
    process.terminate()
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


@dataclass
class Window:
    id: int
    name: str
    popup: bool  # override-redirect: a dropped-down list or a menu
    x: int
    y: int
    width: int
    height: int

    def contains(self, x, y):
        return self.x <= x < self.x + self.width and self.y <= y < self.y + self.height


class XServer:
    def __init__(self):
        self.process, self.name = start(SCREEN)
        try:
            self.x = display.Display(self.name)
        except BaseException:
            stop(self.process)
            raise
        self.root = self.x.screen().root
        # Qt sends its answer to a ping to the root with this mask.
        self.root.change_attributes(event_mask=X.StructureNotifyMask)
        self.wm_protocols = self.x.intern_atom("WM_PROTOCOLS")
        self.ping_atom = self.x.intern_atom("_NET_WM_PING")
        self.delete_atom = self.x.intern_atom("WM_DELETE_WINDOW")
        self.x.sync()
        self.token = 0
        self.environment = dict(os.environ, DISPLAY=self.name)
        # The GUI tests draw offscreen; this program must come to the screen.
        self.environment.pop("QT_QPA_PLATFORM", None)
        self.runtime_dir = tempfile.mkdtemp(prefix="quillora-xdg-")
        os.chmod(self.runtime_dir, 0o700)
        self.environment["XDG_RUNTIME_DIR"] = self.runtime_dir

    def close(self):
        try:
            self.x.close()
        except Exception:
            pass
        stop(self.process)
        subprocess.run(["rm", "-rf", self.runtime_dir], check=False)

    def windows(self):
        """The viewable top-level windows, bottom to top."""
        seen = []
        for child in self.root.query_tree().children:
            try:
                attributes = child.get_attributes()
                if attributes.map_state != X.IsViewable:
                    continue
                geometry = child.get_geometry()
                name = child.get_wm_name() or ""
            except error.XError:
                continue  # gone in the meantime
            if isinstance(name, bytes):
                name = name.decode("latin-1")
            seen.append(Window(child.id, name, bool(attributes.override_redirect), geometry.x,
                               geometry.y, geometry.width, geometry.height))
        return seen

    def focus(self):
        focus = self.x.get_input_focus().focus
        return focus if isinstance(focus, int) else focus.id

    def _client_message(self, window_id, data):
        window = self.x.create_resource_object("window", window_id)
        message = protocol.event.ClientMessage(window=window, client_type=self.wm_protocols,
                                               data=(32, data))
        catch = error.CatchError()
        window.send_event(message, event_mask=X.NoEventMask, onerror=catch)
        self.x.flush()

    def close_window(self, window_id):
        """What a window manager's close button does."""
        self._client_message(window_id, [self.delete_atom, X.CurrentTime, 0, 0, 0])
        self.x.sync()

    def ping(self, window_id, seconds, alive=lambda: True):
        """True when the program answers a ping to the window within seconds;
        False at once when alive() says that it has ended.

        The answer comes from the program's event loop after every input event
        sent before it, so a true answer also means that input has been taken."""
        self.token += 1
        self._client_message(window_id, [self.ping_atom, X.CurrentTime, window_id, self.token, 0])
        deadline = time.monotonic() + seconds
        while True:
            while self.x.pending_events():
                event = self.x.next_event()
                if (event.type == X.ClientMessage and event.client_type == self.wm_protocols
                        and event.data[1][0] == self.ping_atom
                        and event.data[1][3] == self.token):
                    return True
            left = deadline - time.monotonic()
            if left <= 0 or not alive():
                return False
            select.select([self.x.fileno()], [], [], min(left, 0.05))

    def xdotool(self, *arguments, timeout=20):
        """Sends input; False when xdotool failed, as it does when the window
        it was given has gone in the meantime. A stuck xdotool raises."""
        done = subprocess.run(["xdotool", *map(str, arguments)], env=self.environment,
                              timeout=timeout, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        return done.returncode == 0


def main(arguments):
    screen = SCREEN
    if arguments[:1] == ["--screen"]:
        screen, arguments = arguments[1], arguments[2:]
    if arguments[:1] == ["--"]:
        arguments = arguments[1:]
    if not arguments:
        print(__doc__, file=sys.stderr)
        return 2
    process, name = start(screen)
    try:
        return subprocess.run(arguments, env={**os.environ, "DISPLAY": name}).returncode
    finally:
        stop(process)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
