"""The random actions of the monkey: what a user can do to each window.

Places are those of the window Form1 as the build wrote them (places.py), in
pixels from the window's top left corner; a capability box is clicked on its
square.
"""
import time

from .program import HELP_TITLE

# Every key the window reacts to, and a few that it should ignore.
MOVING_KEYS = ("Tab", "shift+Tab", "Return", "KP_Enter", "space", "Escape", "Up", "Down",
               "Left", "Right", "Home", "End", "Prior", "Next", "F1", "alt+h", "BackSpace",
               "Delete", "ctrl+a", "ctrl+c", "ctrl+v", "ctrl+x", "ctrl+z", "alt+Down", "F4")
# Keys that end the program: &OK, &Cancel, typed with or without Alt.
ENDING_KEYS = ("alt+o", "alt+c", "o", "c")
TEXT_KEYS = tuple("abdefghijklmnpqrstuvwxyzSAVE0123456789") + (
    "eacute", "EuroSign", "notsign", "semicolon", "Greek_OMEGA", "ssharp", "minus", "period")
# Pieces of typed text: plain, the Windows-1252 bytes above 0x7F that matter
# here (é, €, the record mark ¬), the field separator, and a character that
# Windows-1252 does not have.
TEXT_PIECES = ("a", "Z", "7", " ", "é", "€", "¬", ";", "Ω", "x", "Night", "ß", "-")
# Keys sent together in one go, so that the later ones are already queued
# while the program acts on the first: Return twice on &OK, a prompt accepted
# and its "Saved." box answered at once, a box answered by a letter.
BURST_KEYS = ("Return", "Return", "KP_Enter", "space", "Escape", "Tab", "Down", "o", "c", "a")
BURST_SHARE = 0.04
NAMES = ("Studio", "Landscape", "Night sky", "Portrait", "Config1", "Monkey", "é€¬", "two words",
         "semi;colon", "", "  ", "Ωmega")


class Actions:
    def __init__(self, rng, xserver, stats, places):
        self.rng, self.x, self.stats = rng, xserver, stats
        self.places = places
        self.boxes = tuple(places[f"CheckBox{n}"][:2] for n in range(1, 35))
        self.journal = []  # what was sent, for the report of a failed run
        self.started = time.monotonic()
        self.bursts = 0

    def log(self, text):
        """A journal line, with the seconds since the run began."""
        self.journal.append(f"{time.monotonic() - self.started:8.3f} {text}")

    def send(self, *arguments):
        self.log(" ".join(map(str, arguments)))
        self.x.xdotool(*arguments)

    def close(self, window):
        self.log(f"close {window.name!r}")
        self.x.close_window(window.id)

    def text(self):
        if self.rng.random() < 0.03:
            return "L" * self.rng.randint(250, 300)  # over the prompt's limit of 255
        return "".join(self.rng.choice(TEXT_PIECES) for _ in range(self.rng.randint(0, 12)))

    def click(self, window, place, button=1):
        left, top, width, height = place
        x = window.x + left + self.rng.randint(2, max(2, width - 3))
        y = window.y + top + self.rng.randint(2, max(2, height - 3))
        self.press_at(x, y, button)

    def press_at(self, x, y, button=1):
        # Not xdotool's click, which waits a tenth of a second.
        self.send("mousemove", "--sync", x, y, "mousedown", button, "mouseup", button)

    def click_anywhere(self, window):
        self.click(window, (0, 0, window.width, window.height))

    def key(self, name):
        self.send("key", "--delay", 0, name)

    def type_text(self, text):
        if text:
            self.send("type", "--delay", 1, "--", text)

    def focused(self, window):
        """Gives a window the keyboard focus, as a click on it would."""
        if self.x.focus() != window.id:
            self.send("windowfocus", window.id)

    def on_main(self, main, help_window):
        r = self.rng.random()
        if help_window and main.contains(help_window.x + 1, help_window.y + 1):
            # The help viewer may cover the list: bring the window forward first.
            self.send("windowraise", main.id)
        if r < 0.30:
            self.key(self.rng.choice(MOVING_KEYS))
        elif r < 0.40:
            keys = TEXT_KEYS + ENDING_KEYS if self.rng.random() < 0.2 else TEXT_KEYS
            self.key(self.rng.choice(keys))
        elif r < 0.62:
            self.click(main, self.boxes[self.rng.randrange(len(self.boxes))] + (10, 13))
        elif r < 0.70:
            self.click(main, self.places["ComboBox1"])
        elif r < 0.73:
            self.click(main, self.places["ComboBox1"], button=self.rng.choice((4, 5)))  # the wheel
        elif r < 0.79:
            self.click(main, self.places["Button1"])
        elif r < 0.83:
            self.click(main, self.places["Button2"])
        elif r < 0.845:
            self.click(main, self.places["Button3"])
        elif r < 0.85:
            self.click(main, self.places["Button4"])
        elif r < 0.87:
            self.click(main, self.places["Button5"])
        elif r < 0.95:
            self.click(main, self.places["Edit1"])
            if self.rng.random() < 0.5:
                self.key("ctrl+a")
            self.type_text(self.text())
        elif r < 0.98:
            self.click_anywhere(main)
        elif r < 0.995:
            self.focused(main)
        else:
            self.close(main)
            self.stats["closes"] += 1

    def on_popup(self, popup):
        r = self.rng.random()
        if r < 0.45:
            self.click_anywhere(popup)
        elif r < 0.85:
            self.key(self.rng.choice(("Up", "Down", "Home", "End", "Return", "Escape", "space",
                                      "Prior", "Next", "s", "n")))
        else:
            self.press_at(1000, 740)  # outside it

    def on_help(self, viewer):
        r = self.rng.random()
        if r < 0.6:
            self.close(viewer)
        elif r < 0.8:
            self.focused(viewer)
            self.key(self.rng.choice(("Tab", "Return", "space", "Down", "Escape", "F1", "End")))
        else:
            self.click_anywhere(viewer)

    def on_prompt(self, prompt):
        r = self.rng.random()
        self.focused(prompt)
        if r < 0.6:
            self.key("ctrl+a")
            name = self.rng.choice(NAMES) if self.rng.random() < 0.6 else self.text()
            if name:
                self.type_text(name)
            else:
                self.key("BackSpace")
            self.key(self.rng.choice(("Return", "Return", "Return", "KP_Enter", "Escape")))
        elif r < 0.8:
            self.key(self.rng.choice(MOVING_KEYS + TEXT_KEYS))
        elif r < 0.95:
            self.click_anywhere(prompt)
        else:
            self.close(prompt)

    def on_box(self, box):
        r = self.rng.random()
        if r < 0.85:
            self.focused(box)
            self.key(self.rng.choice(("Return", "Return", "Escape", "space", "Tab", "KP_Enter")))
        elif r < 0.95:
            self.click_anywhere(box)
        else:
            self.close(box)

    def burst(self, window):
        self.focused(window)
        keys = [self.rng.choice(BURST_KEYS) for _ in range(self.rng.randint(2, 3))]
        self.send("key", "--delay", 0, *keys)
        self.bursts += 1

    def step(self, main, windows):
        """One action on whatever is on top; returns what it acted on."""
        self.log("-- " + ", ".join(repr(w.name) for w in windows))
        others = [w for w in windows if w.id != main.id]
        popups = [w for w in others if w.popup]
        help_windows = [w for w in others if not w.popup and w.name == HELP_TITLE]
        modal = [w for w in others if not w.popup and w.name != HELP_TITLE]
        if self.rng.random() < BURST_SHARE:
            self.burst(modal[-1] if modal else main)
            return "burst"
        if modal:
            top = modal[-1]
            if top.name == "Entry box.":
                self.on_prompt(top)
            else:
                self.on_box(top)
            return top.name
        if popups:
            self.on_popup(popups[-1])
            return "list"
        if help_windows and self.rng.random() < 0.5:
            self.on_help(help_windows[-1])
            return "help"
        self.on_main(main, help_windows[-1] if help_windows else None)
        return "window"
