"""The window program under valgrind memcheck: start, SAVE, DELETE and &OK (apply).

The program is driven under an Xvfb of its own, in a scratch copy of the demo
working directory.

    scripts/check memcheck --program build/debug/app/quillora \\
        --cli build/debug/cli/quillora-cli [--keep-xml FILE]

Memcheck writes its findings as XML. A finding is ours when the innermost
frame of its stack that is neither valgrind's allocator nor an inlined piece
of the C++ library (headers under /usr/include, libstdc++) lies in this
repository's sources: a definite leak of ours, or any other memcheck error of
ours, fails the run. Leaks that Qt, fontconfig or X libraries keep to the
end are counted and reported, not judged.
"""
import os
import shutil
import xml.etree.ElementTree as ElementTree

from .. import common
from ..common import Failed, wait_for
from ..xserver import XServer
from .places import centre, load
from .program import Program
from .workdir import HOST, STORE, WorkDir

SOURCES = tuple(os.path.join(common.REPO, folder) + os.sep
                for folder in ("app", "gui", "platform", "capabilities", "linefile", "store",
                               "host"))
SECONDS = 120  # valgrind runs the program some 20 to 50 times slower
NEW_NAME = "Memcheck set"


def frame_is_ours(frame):
    directory = frame.findtext("dir") or ""
    return (directory + os.sep).startswith(SOURCES)


def deciding_frame(error):
    for frame in error.iter("frame"):
        obj = frame.findtext("obj") or ""
        directory = frame.findtext("dir") or ""
        if "vgpreload" in obj or "libstdc++" in obj or directory.startswith("/usr/include"):
            continue
        return frame
    return None


def findings(xml_path):
    tree = ElementTree.parse(xml_path)
    report = {"definite_bytes": 0, "definite_ours": [], "errors_ours": [], "errors": 0}
    for error in tree.getroot().iter("error"):
        kind = error.findtext("kind")
        frame = deciding_frame(error)
        ours = frame is not None and frame_is_ours(frame)
        where = "?" if frame is None else f"{frame.findtext('fn')} ({frame.findtext('file')}:" \
                                          f"{frame.findtext('line')})"
        if kind == "Leak_DefinitelyLost":
            leaked = error.find("xwhat/leakedbytes")
            report["definite_bytes"] += int(leaked.text) if leaked is not None else 0
            if ours:
                report["definite_ours"].append(where)
        elif kind and not kind.startswith("Leak_"):
            report["errors"] += 1
            if ours:
                report["errors_ours"].append(f"{kind} in {where}")
    return report


def drive(x, program, workdir, places):
    """Start, SAVE under a new name, select it, DELETE it, select Studio, &OK;
    each step waits for the window that it expects, however slow the program."""
    main = program.wait_for_window(SECONDS, SECONDS)
    if main is None:
        return ["the window did not come up under valgrind"]

    def others():
        return [w for w in x.windows() if w.id != main.id]

    def await_top(what, test):
        """The window on top once test() holds of it (None: no other window),
        each look after the program has taken its input."""
        def look():
            if not program.running() or not program.settle(SECONDS):
                raise Failed(f"no {what}")
            top = others()[-1:] or [None]
            return top if test(top[0]) else None
        return wait_for(look, SECONDS, what=what, step=0.2)[0]

    def await_focus(what, window):
        """Keys go to the window with the keyboard focus: a box that is mapped
        may not have it yet on a busy machine."""
        wait_for(lambda: not program.running() or x.focus() == window.id, SECONDS)
        if x.focus() != window.id:
            raise Failed(f"no keyboard focus on the {what}")

    def press(part):
        left, top = centre(places[part])
        x.xdotool("mousemove", "--sync", main.x + left, main.y + top, "mousedown", 1, "mouseup", 1)

    def keys(*names):
        x.xdotool("key", "--delay", 50, *names)

    def box(title):
        window = await_top(f'"{title}" box', lambda w: w is not None and w.name == title)
        await_focus(f'"{title}" box', window)
        keys("Return")
        await_top(f'end of the "{title}" box', lambda w: w is None or w.name != title)

    def pick(*steps):  # drops the list down and moves in it
        press("ComboBox1")
        await_top("dropped-down list", lambda w: w is not None and w.popup)
        keys(*steps, "Return")
        await_top("end of the list", lambda w: w is None or not w.popup)

    press("Button1")  # SAVE
    prompt = await_top("name prompt", lambda w: w is not None and w.name == "Entry box.")
    await_focus("name prompt", prompt)
    keys("ctrl+a")
    x.xdotool("type", "--delay", 20, NEW_NAME)
    box("Entry box.")
    box("Saved.")
    if NEW_NAME.encode() not in workdir.read(STORE):
        return ["SAVE did not store the set"]
    pick("End")
    press("Button2")  # DELETE
    box("Deletion ?")
    if NEW_NAME.encode() in workdir.read(STORE):
        return ["DELETE did not remove the set"]
    pick("Home", "Down")  # Studio
    press("Button3")  # &OK: apply and end
    if program.wait(SECONDS) is None:
        return ["the program did not end after &OK"]
    if b"Studio\xac" not in workdir.read(HOST):
        return ["&OK did not apply Studio"]
    return []


def arguments(parser):
    common.window_option(parser)
    parser.add_argument("--cli", required=True, type=common.executable,
                        help="quillora-cli, for the checks")
    parser.add_argument("--keep-xml", help="keep memcheck's XML report here")


def main(options):
    scratch = common.scratch("memcheck")
    xml_path = os.path.join(scratch, "memcheck.xml")
    command = ["valgrind", "--tool=memcheck", "--leak-check=full", "--show-leak-kinds=definite",
               "--num-callers=40", "--child-silent-after-fork=yes", "--xml=yes",
               f"--xml-file={xml_path}", options.program]
    # Whatever fails on the way (an xdotool time-out, an X error), the cause is
    # reported, and the program and the X server go.
    faults = []
    x = program = None
    try:
        x = XServer()
        workdir = WorkDir(os.path.join(scratch, "work"), common.DEMO, options.cli)
        program = Program(command, workdir.path, x, os.path.join(scratch, "program.log"))
        faults += drive(x, program, workdir, load(options.program))
    except Failed as error:
        faults.append(f"the run stopped: {error}")
    except Exception as error:  # noqa: BLE001 - every cause is reported
        faults.append(f"the run failed: {type(error).__name__}: {error}")
    finally:
        if program is not None:
            if program.running():
                program.kill()
            faults += program.finish()
        if x is not None:
            x.close()
    figures = ""
    if os.path.exists(xml_path):
        report = findings(xml_path)
        if options.keep_xml:
            shutil.copy(xml_path, options.keep_xml)
        faults += [f"definite leak in our code: {where}" for where in report["definite_ours"]]
        faults += [f"memcheck error in our code: {what}" for what in report["errors_ours"]]
        figures = (f"start, save, delete, apply; definitely lost {report['definite_bytes']} "
                   f"bytes in all, {len(report['definite_ours'])} leaks in our code; "
                   f"{report['errors']} other errors, {len(report['errors_ours'])} in our code")
    else:
        faults.append("valgrind wrote no report")
    if faults:
        raise Failed("; ".join(faults + [figures] if figures else faults))
    return figures
