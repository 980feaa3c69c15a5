"""Every window the program showed, and under which title, as the X server saw it.

The monkey decides what to do next from a look at the window tree, but it
cannot count boxes that way: a box can open and close between two looks, for
instance when a keystroke already on its way, or one sent after a look that
came a moment too early, answers it. Then the store changes and no "Saved."
box was seen.

So the count comes from the server itself. The X RECORD extension sends us a
copy of chosen requests of every client as the server carries them out, in
order: here ChangeProperty (a window's title, WM_NAME or _NET_WM_NAME),
MapWindow and UnmapWindow. A window counts as shown under a title whenever it
goes from unmapped to mapped with that title, or gets the title while mapped;
this holds however short-lived the window is, since the copy is taken before
any later request of the program can destroy the window. A client's copy ends
with a ClientDied record, after its last request: once that record of every
client that mapped a window has come, the count of a run is complete.
"""
import collections
import struct
import sys
import threading
import time

from Xlib import Xatom, display
from Xlib.ext import record

# Core request opcodes.
MAP_WINDOW, UNMAP_WINDOW, CHANGE_PROPERTY = 8, 10, 18


class Recorder:
    def __init__(self, display_name):
        self.control = display.Display(display_name)
        self.data = display.Display(display_name)
        self.title_atoms = {Xatom.WM_NAME, self.control.intern_atom("_NET_WM_NAME")}
        requests = ((MAP_WINDOW, UNMAP_WINDOW), (CHANGE_PROPERTY, CHANGE_PROPERTY))
        self.context = self.control.record_create_context(
            0, [record.AllClients],
            [{"core_requests": first_last, "core_replies": (0, 0),
              "ext_requests": (0, 0, 0, 0), "ext_replies": (0, 0, 0, 0),
              "delivered_events": (0, 0), "device_events": (0, 0), "errors": (0, 0),
              "client_started": False, "client_died": True} for first_last in requests])
        self.control.sync()
        self.lock = threading.Condition()
        self.begin()
        self.thread = threading.Thread(target=self._receive, daemon=True)
        self.thread.start()

    def begin(self):
        """Starts the count of a run."""
        with self.lock:
            self.titles = {}      # window: its title
            self.mapped = set()   # windows mapped now
            self.shown = []       # (window, title, when), once per showing, in order
            self.clients = set()  # clients that mapped a window and are not gone

    def _receive(self):
        try:
            self.data.record_enable_context(self.context, self._take)
        except Exception:  # the display went away at the end
            pass

    def _take(self, reply):
        if reply.category == record.ClientDied:
            with self.lock:
                self.clients.discard(reply.id_base)
                self.lock.notify_all()
        elif reply.category == record.FromClient:
            with self.lock:
                for request in requests_in(reply.data, reply.client_swapped):
                    self._note(reply.id_base, *request)

    def _note(self, client, opcode, body, order):
        if len(body) < 4:
            return
        (window,) = struct.unpack(order + "I", body[:4])
        if opcode == MAP_WINDOW:
            self.clients.add(client)
            if window not in self.mapped:
                self.mapped.add(window)
                if window in self.titles:
                    self.shown.append((window, self.titles[window], time.monotonic()))
        elif opcode == UNMAP_WINDOW:
            self.mapped.discard(window)
        elif opcode == CHANGE_PROPERTY and len(body) >= 20:
            atom, _, format_, count = struct.unpack(order + "IIB3xI", body[4:20])
            if atom in self.title_atoms and format_ == 8:
                title = bytes(body[20:20 + count])
                try:
                    title = title.decode("utf-8")
                except UnicodeDecodeError:
                    title = title.decode("latin-1")
                if self.titles.get(window) != title:
                    self.titles[window] = title
                    if window in self.mapped:
                        self.shown.append((window, title, time.monotonic()))

    def finish(self, seconds=10):
        """The windows shown since begin(), as {title: [(window, when), ...]},
        when being the time.monotonic() at which the record came, once every
        client that mapped one has gone; None when that does not come in time."""
        deadline = time.monotonic() + seconds
        with self.lock:
            while self.clients:
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                # The server holds back recorded data until it next sends
                # anything to a client; a round trip of ours makes it send.
                self.control.sync()
                self.lock.wait(min(left, 0.05))
            shown = collections.defaultdict(list)
            for window, title, when in self.shown:
                shown[title].append((window, when))
            return shown

    def close(self):
        try:
            self.control.record_disable_context(self.context)
            self.control.record_free_context(self.context)
            self.control.close()
        except Exception:
            pass
        self.thread.join(5)


def requests_in(data, swapped):
    """(opcode, body after the length field, byte order) of each request in a
    block of recorded requests; a length of 0 announces a big request, whose
    length follows in the next four bytes."""
    native = "<" if sys.byteorder == "little" else ">"
    order = native if not swapped else ("<" if native == ">" else ">")
    data, at = bytes(data), 0
    while at + 4 <= len(data):
        opcode = data[at]
        (length,) = struct.unpack(order + "H", data[at + 2:at + 4])
        start = at + 4
        if length == 0:
            if at + 8 > len(data):
                break
            (length,) = struct.unpack(order + "I", data[at + 4:at + 8])
            start = at + 8
        if length == 0:
            break
        end = at + 4 * length
        yield opcode, data[start:end], order
        at = end
