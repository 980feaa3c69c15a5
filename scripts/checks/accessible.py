"""What the window checks read and do through AT-SPI, as a screen reader does:
the tree of a program's windows, a named child, a press; and the D-Bus
session of their own that the accessibility bus comes with."""
import os
import signal
import subprocess
import sys

from .common import SCRIPTS, Failed, need

# Where D-Bus starts the accessibility bus from; without it nothing is told.
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
# Set in the run of a check inside its D-Bus session.
IN_SESSION = "QUILLORA_CHECK_IN_SESSION"


def in_session():
    """Whether this run is the one inside the check's D-Bus session."""
    return bool(os.environ.get(IN_SESSION))


def need_session():
    """Skip where the machine cannot give a D-Bus session its accessibility bus."""
    need("dbus-run-session", BUS_LAUNCHER, package="at-spi2-core, dbus")


def run_in_session(name, arguments, seconds):
    """Runs the check again with `arguments`, in a D-Bus session of its own,
    gone with the run, and ends this process with that run's exit status; that
    run reports. The session goes in a process group of its own: out of time,
    the whole group goes, with the servers and the program that it started."""
    environment = {**os.environ, IN_SESSION: "1",
                   "PYTHONPATH": os.pathsep.join(filter(None, (SCRIPTS,
                                                               os.environ.get("PYTHONPATH"))))}
    inner = subprocess.Popen(["dbus-run-session", "--", sys.executable, "-P", "-m", "checks", name,
                              *arguments], env=environment, start_new_session=True)
    try:
        status = inner.wait(seconds)
    except subprocess.TimeoutExpired:
        raise Failed(f"still running after {seconds} s, stopped") from None
    finally:
        if inner.poll() is None:
            os.killpg(inner.pid, signal.SIGKILL)
            inner.wait()
    sys.exit(status)


def nodes(node):
    """`node` and everything below it."""
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from nodes(child)


def child_named(node, name):
    """The first direct child of `node` called `name`, or None."""
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None and child.name == name:
            return child
    return None


def press(node):
    """A press through AT-SPI; False where the control offers none."""
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click"):
            action.doAction(i)
            return True
    return False
