"""What every check shares: how it starts, skips and reports; its prerequisites,
bounded waits and bounded commands; the scratch directories and whatever else
it makes, undone on every way out.

A check is a module whose docstring's first line says what it checks, with
`main(options)` and, where it takes options, `arguments(parser)`. main gives a
summary (or None) when the check passed, raises Skip when the machine lacks
what it needs and Failed with what was seen; `run` makes of that the check's
last line and its exit status:

    NAME: passed[: SUMMARY]     0
    NAME: skipped: WHY          0
    NAME: FAILED: WHAT          1
    NAME: interrupted           130 (Ctrl-C, SIGTERM or SIGHUP)

and 2 for bad usage, as argparse exits.
"""
import argparse
import contextlib
import importlib
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import traceback

SCRIPTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REPO = os.path.dirname(SCRIPTS)
DEMO = os.path.join(REPO, "demo")
# Where Debian keeps the programs that root's PATH has and another's may not.
SYSTEM_PATH = "/usr/sbin:/sbin"


class Skip(Exception):
    """The machine lacks what the check, or one part of it, needs; the text says what."""


class Failed(Exception):
    """What the check saw go wrong."""


def say(text):
    print(text, flush=True)


# Prerequisites --------------------------------------------------------------

def program(name, path=None):
    """The path of a program, from PATH and the system's sbin (or from `path`
    alone); None where there is none."""
    if path is not None:
        return shutil.which(name, path=path)
    return shutil.which(name) or shutil.which(name, path=SYSTEM_PATH)


def need(*programs, root=None, fuse=False, modules=(), package=None, path=None):
    """Skip naming the first of these that the machine lacks: root (`root` says
    what for), the programs (see program()), /dev/fuse, the Python modules;
    `package` names where the programs and modules come from."""
    if root and os.geteuid() != 0:
        raise Skip("needs root" + ("" if root is True else " " + root))
    source = f" ({package})" if package else ""
    for name in programs:
        if program(name, path) is None:
            raise Skip(f"no {name}{source}")
    if fuse and not os.path.exists("/dev/fuse"):
        raise Skip("no /dev/fuse")
    for module in modules:
        try:
            importlib.import_module(module)
        except ImportError:
            raise Skip(f"no Python module {module}{source}") from None


# Files ------------------------------------------------------------------------

def read(*path):
    """The bytes of a file; None where there is none."""
    try:
        with open(os.path.join(*path), "rb") as file:
            return file.read()
    except FileNotFoundError:
        return None


def tail(path, lines=5):
    """The last lines of a log, on one line."""
    try:
        with open(path, errors="replace") as file:
            return " | ".join(file.read().strip().splitlines()[-lines:])
    except OSError:
        return ""


def snapshot(directory):
    """Every file under `directory`, by its relative path, with its bytes."""
    files = {}
    for base, _, names in os.walk(directory):
        for name in names:
            path = os.path.join(base, name)
            files[os.path.relpath(path, directory)] = read(path)
    return files


# Waiting and running ----------------------------------------------------------

def wait_for(test, seconds=15, what=None, step=0.05, tolerate=()):
    """The first true value of test(), asked every `step` seconds for `seconds`
    and once more at the end; an exception of a kind in `tolerate` counts as no
    answer yet. Out of time: Failed("timed out waiting for WHAT") where `what`
    is given, else the last answer."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            value = test()
        except tolerate:
            value = None
        if value or time.monotonic() >= deadline:
            break
        time.sleep(step)
    if not value and what is not None:
        raise Failed("timed out waiting for " + what)
    return value


def run_bounded(arguments, seconds=20, **keywords):
    """Runs a command to its end within `seconds`, with no input and its output
    taken unless `keywords` say otherwise: its CompletedProcess. One that cannot
    start, or is still running at the end (then killed), has the returncode
    None and says why on stderr."""
    keywords.setdefault("stdin", subprocess.DEVNULL)
    keywords.setdefault("stdout", subprocess.PIPE)
    keywords.setdefault("stderr", subprocess.PIPE)
    try:
        return subprocess.run(arguments, timeout=seconds, **keywords)
    except subprocess.TimeoutExpired:
        why = f"still running after {seconds:.0f} s, killed"
    except OSError as error:
        why = str(error)
    text = keywords.get("text") or keywords.get("encoding") or keywords.get("errors")
    return subprocess.CompletedProcess(arguments, None, "" if text else b"",
                                       why if text else why.encode())


def run_helper(arguments, seconds=20, **keywords):
    """(exit status, output) of a helper run with run_bounded: both of its
    streams on one line."""
    done = run_bounded(arguments, seconds, stderr=subprocess.STDOUT, **keywords)
    said = done.stdout if done.returncode is not None else done.stderr
    return done.returncode, " ".join(said.decode(errors="replace").split())


@contextlib.contextmanager
def started(command, **keywords):
    """A program running for the length of the with block, its output dropped
    unless `keywords` say otherwise; killed at the end where it still runs."""
    keywords.setdefault("stdout", subprocess.DEVNULL)
    keywords.setdefault("stderr", subprocess.DEVNULL)
    process = subprocess.Popen(command, **keywords)
    try:
        yield process
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def ends_on_sigterm(process, directory, files, what="SIGTERM"):
    """Failed unless SIGTERM ends the program with status 0 and the files of
    `directory` are still `files` (a snapshot)."""
    process.send_signal(signal.SIGTERM)
    status = process.wait(20)
    if status != 0:
        raise Failed(f"{what}: exit status {status}")
    if snapshot(directory) != files:
        raise Failed(f"{what}: a file changed")


# What a check makes, undone at its end ----------------------------------------

_undo = contextlib.ExitStack()


def on_exit(callback, *arguments, **keywords):
    """callback(*arguments, **keywords) at the end of the check, on every way
    out: the last one given runs first."""
    _undo.callback(callback, *arguments, **keywords)


def mount_points():
    """Every mount point of this mount namespace, by its path."""
    with open("/proc/self/mountinfo", "rb") as mountinfo:
        fields = [line.split() for line in mountinfo]
    # Spaces and the like in mount points come as octal escapes (\040), and a
    # name may hold any bytes.
    return {os.fsdecode(re.sub(rb"\\([0-7]{3})", lambda m: bytes([int(m[1], 8)]), field[4]))
            for field in fields}


def scratch(name, base=None, mode=None):
    """A new directory for the check's files (its real path: mount points are
    compared by it), removed at the end of the check; kept, saying so, while a
    mount below it would not go."""
    path = os.path.realpath(tempfile.mkdtemp(prefix=f"quillora-{name}-", dir=base))
    if mode is not None:
        os.chmod(path, mode)
    on_exit(_remove_scratch, path)
    return path


def _remove_scratch(path):
    if any(point.startswith(path + os.sep) for point in mount_points()):
        say(f"left {path}: a mount below it would not go")
    else:
        shutil.rmtree(path, ignore_errors=True)


# Options ------------------------------------------------------------------------

def executable(path):
    """An argparse type: a program that is there, by its absolute path."""
    path = os.path.abspath(path)
    if not (os.path.isfile(path) and os.access(path, os.X_OK)):
        raise argparse.ArgumentTypeError(f"no program at {path}")
    return path


def at_least(least):
    """An argparse type: a whole number from `least` on."""
    def number(text):
        value = int(text)
        if value < least:
            raise argparse.ArgumentTypeError(f"takes a number from {least}")
        return value
    return number


def cli_option(parser):
    parser.add_argument("--cli", required=True, type=executable, help="the quillora-cli to check")


def window_option(parser):
    parser.add_argument("--program", required=True, type=executable,
                        help="the window program, quillora")


# The entry ----------------------------------------------------------------------

def _interrupted(signum, frame):
    raise KeyboardInterrupt


def _exception_line():
    """The last line of the traceback being handled: its exception and text."""
    return traceback.format_exc().strip().splitlines()[-1]


def _ending(main, options):
    """(exit status, what the last line says after the name) of main(options)."""
    try:
        summary = main(options)
        return 0, "passed" + (f": {summary}" if summary else "")
    except Skip as why:
        return 0, f"skipped: {why}"
    except Failed as what:
        return 1, f"FAILED: {what}"
    except KeyboardInterrupt:
        return 130, "interrupted"
    except Exception:  # a fault of the check itself, or an outcome it did not foresee
        traceback.print_exc()
        return 1, "FAILED: " + _exception_line()


def run(name, module, argv):
    """Runs the check `module` with the options `argv`, as scripts/check NAME;
    its exit status."""
    parser = argparse.ArgumentParser(prog=f"scripts/check {name}", description=module.__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    if hasattr(module, "arguments"):
        module.arguments(parser)
    options = parser.parse_args(argv)
    # SIGTERM and SIGHUP unwind as Ctrl-C does, so that mounts, users and servers go.
    signal.signal(signal.SIGTERM, _interrupted)
    signal.signal(signal.SIGHUP, _interrupted)
    status, outcome = 130, "interrupted"
    try:
        status, outcome = _ending(module.main, options)
    finally:
        # No second Ctrl-C in the middle of the unmounts.
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        try:
            _undo.close()
        except Exception:
            traceback.print_exc()
            if status == 0:
                status, outcome = 1, "FAILED: undoing what it made: " + _exception_line()
    say(f"{name}: {outcome}")
    return status


class Tally:
    """The parts of a check, each reported on a line of its own as it ends
    ("PART: passed", "PART: FAILED: ...", "PART: skipped: ..."), and summed up
    for the check's last line by end()."""

    def __init__(self):
        self.passed, self.failed, self.skipped = [], [], []

    def part(self, name, faults, detail="", lines=()):
        """Reports a part that saw `faults` (none: passed) with its figures in
        `detail`; `lines` follow, indented, after the faults but the first."""
        if faults:
            self.failed.append(name)
            say(f"{name}: FAILED: {faults[0]}")
            lines = [*faults[1:], *([detail] if detail else []), *lines]
        else:
            self.passed.append(name)
            say(f"{name}: passed" + (f": {detail}" if detail else ""))
        for line in lines:
            say(f"    {line}")

    def skip(self, name, why):
        self.skipped.append(name)
        say(f"{name}: skipped: {why}")

    def end(self):
        """The summary when no part failed; Failed naming those that did, Skip
        when every part was skipped."""
        total = len(self.passed) + len(self.failed) + len(self.skipped)
        if self.failed:
            raise Failed(f"{len(self.failed)} of {total} parts: " + ", ".join(self.failed))
        if not self.passed:
            raise Skip(f"every part ({total}) skipped")
        return f"{len(self.passed)} parts" + (f", {len(self.skipped)} skipped"
                                              if self.skipped else "")
