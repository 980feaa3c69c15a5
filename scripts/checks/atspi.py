"""What a screen reader is told of the window, through AT-SPI itself.

On an Xvfb and a D-Bus session of its own, with the accessibility bus
running, from a scratch copy of demo/:
  1. the window is a frame named "Quillora", with no menu bar or menu item;
  2. every check box, button and edit box has a name of its own, the
     capability boxes their group's ("Aperture 8", "Shutter speed 8");
  3. SAVE's prompt is a dialog whose edit box is named "Save as ?";
  4. behind it, OK, DELETE and Help are told as disabled, and OK pressed
     through AT-SPI starts nothing;
  5. SIGTERM then ends the tool with status 0 and nothing written.
Skips with a message when dbus-run-session, the accessibility bus or
python3-pyatspi is missing.

  scripts/check atspi --program build/debug/app/quillora
"""
import os
import shutil

from . import accessible, common
from .accessible import child_named, nodes, press
from .common import Failed, snapshot
from .xserver import XServer

arguments = common.window_option


def wait_on_tree(what, test):
    # The tree changes while it is read: a read that fails is no answer yet.
    return common.wait_for(test, 20, what=what, tolerate=(Exception,))


def check(pyatspi, program, scratch, environment):
    files = snapshot(scratch)
    with common.started([program], cwd=scratch, env=environment) as tool:
        desktop = pyatspi.Registry.getDesktop(0)
        app = wait_on_tree("the tool on the accessibility bus",
                           lambda: child_named(desktop, "quillora"))
        frame = wait_on_tree("the window", lambda: child_named(app, "Quillora"))
        if frame.getRoleName() != "frame":
            raise Failed(f'the window is told as "{frame.getRoleName()}", not as a frame')
        wait_on_tree("the list filled", lambda: any(
            n.getRoleName() == "list item" for n in nodes(frame)))
        named = {}
        for node in nodes(frame):
            role = node.getRoleName()
            if role in ("menu bar", "menu", "menu item"):
                raise Failed(f'the hidden menu is exposed: {role} "{node.name}"')
            if role in ("check box", "push button", "text"):
                named.setdefault(node.name, []).append(role)
        twice = {name: roles for name, roles in named.items() if len(roles) > 1 or not name}
        if twice:
            raise Failed(f"controls without a name of their own: {twice}")
        for name in ("Aperture 8", "Shutter speed 8", "Remark", "SAVE", "OK"):
            if name not in named:
                raise Failed(f'no control named "{name}"')
        if sum(roles == ["check box"] for roles in named.values()) != 34:
            raise Failed("not 34 named check boxes")

        button = {n.name: n for n in nodes(frame) if n.getRoleName() == "push button"}
        if not press(button["SAVE"]):
            raise Failed('"SAVE" offers no press')
        prompt = wait_on_tree("the prompt", lambda: child_named(app, "Entry box."))
        if prompt.getRoleName() != "dialog":
            raise Failed(f'the prompt is told as "{prompt.getRoleName()}"')
        edits = [n.name for n in nodes(prompt) if n.getRoleName() == "text"]
        if edits != ["Save as ?"]:
            raise Failed(f"the prompt's edit boxes are named {edits}, not 'Save as ?'")
        # Behind the prompt, the window's controls are told as disabled, and a
        # press through AT-SPI (a screen reader's activate), where one is still
        # offered, starts nothing: OK would apply, writing photo1.bak, which
        # SIGTERM's check below sees.
        for name in ("OK", "DELETE", "Help"):
            if button[name].getState().contains(pyatspi.STATE_ENABLED):
                raise Failed(f'with the prompt open, "{name}" is told as enabled')
        press(button["OK"])
        common.ends_on_sigterm(tool, scratch, files, "SIGTERM with the prompt open")


def main(options):
    if not accessible.in_session():
        accessible.need_session()
        accessible.run_in_session("atspi", ["--program", options.program], 180)
    common.need(modules=("pyatspi",), package="python3-pyatspi")
    import pyatspi
    # The accessibility bus is the session's, started by D-Bus when it is
    # first asked for (importing pyatspi asks): the tool and this check both
    # find it through the session bus. A launcher of our own beside it would
    # race that one for the bus's name, and the loser's address, left on the X
    # server's root window, is where the tool would look first.
    server = XServer()
    common.on_exit(server.close)
    work = os.path.join(common.scratch("atspi"), "work")
    os.environ["DISPLAY"] = server.name
    shutil.copytree(common.DEMO, work)
    check(pyatspi, options.program, work, {
        **server.environment, "QT_QPA_PLATFORM": "xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
    return "frame, unique names, group names, prompt label, window disabled behind it, SIGTERM"
