"""The host application saves its file while quillora-cli applies and restores: no save lost.

    scripts/check host-save --cli build/release/cli/quillora-cli [--applies 100] [--restores 30]

The host application saves APP/PHOTO1.ZAP while Quillora runs, by rename or in
place. An apply or a restore must then be refused (exit 1, error 32) or run
after the save and so keep it. Each part works in a fresh copy of the demo
working directory, first in a scratch directory under /tmp, then in one on an
sshfs mount of 127.0.0.1 (an sshd of our own on a free port; that place is
skipped with a message where sshfs, sshd, fusermount3 or /dev/fuse is missing,
or without root). The host application writes a marker into line 1 of its
file, record 0, which an apply copies byte for byte.

1. rename saver: a thread plays the host application saving by rename: save N
   is the demo host file with "save N" at the start of line 1, written and
   flushed to APP/PHOTO1.ZAP.new-N and renamed over APP/PHOTO1.ZAP, every 0.5
   to 3 ms, while --applies applies run, alternating two stored names. Before
   each save it reads the host file: line 1 must still say the last save. An
   apply copies line 1 from the file it read, so an older marker means that
   an apply put a file built from an earlier one over save N: save N is
   lost. A file read while a command runs is read again once that command
   has ended, as a replace that the command undoes loses nothing: only what
   stays counts, and with no command running only the saver changes the file.
   Then --restores restores, each with one save, written before the restore
   starts and renamed in at a random moment of its run or, every other
   restore, as soon as the restore has opened the host file. A restore puts
   back photo1.bak, whose marker is older, and may put it over save N only
   where it had looked at save N: opened that very file, as fanotify reports
   it (by file handle, which names one file whatever its name, on sshfs
   too). A restore that starts after the save opens it; one that opened the
   file before must find the change and be refused. So once the restore has
   ended, line 1 must say "save N", or the backup's marker after a restore
   that exited 0 and had opened save N. Anything else lost save N: replaced
   by a restore that never opened it, or by one that was refused all the
   same. Where fanotify cannot be had, the restores are counted, not judged.
   Passed when no save is lost and every command exited 0, or 1 with error
   32 (or saying that the host application replaced the file meanwhile). On
   sshfs, which cannot exchange two names in one step, a save that lands
   between Quillora's last look and its rename is lost: there lost saves are
   printed, as the figure of that gap, and only the exit statuses count.
2. in-place writer: during each of --applies applies, at a random moment
   from its start to a little after the time an apply takes, the host
   application saves in place: it overwrites the 4 bytes at the start of line
   1 with the apply's number (the same size: over sshfs, within the same
   second, nothing but the bytes tells that the file changed) and flushes
   them. Once the apply has ended, line 1 must start with that number: the
   apply was refused (error 32), or it ran before the save or on top of it.
   Anything else lost the save. Passed when no save is lost and every
   command exited 0, or 1 with error 32.
3. gap: 50 applies under strace; in each, the time from the end of the last
   look at APP/PHOTO1.ZAP (its read lease with F_GETLEASE, or a statx,
   newfstatat or fstat of it) to the start of the rename that puts the new
   file in its place: median and maximum in microseconds (strace slows every
   call). Printed only; skipped without strace.

One line per part and place, "PART (PLACE): passed: ...", "FAILED: ..." or
"skipped: ...", and lines of figures under it. Every command is bounded in
time, and each part stops starting commands after a while. The mount is
undone, sshd stopped and the scratch directory removed on every way out,
Ctrl-C included. Passed when no part failed.
"""
import collections
import ctypes
import os
import random
import re
import select
import shutil
import statistics
import struct
import subprocess
import threading
import time

from . import common
from .common import Skip, read, say
from .sshd import Share

HOST = os.path.join("APP", "PHOTO1.ZAP")
BACKUP = "photo1.bak"
NAMES = ("Studio", "Portrait")  # two stored sets, so that every apply changes the file
HELD = re.compile(r"(?<![0-9])32(?![0-9])|replaced .*meanwhile")
MARKER = re.compile(rb"save (\d{6})")
COMMAND_SECONDS = 30  # one command, at most
PART_SECONDS = 120    # no new command of a part after this
GAP_APPLIES = 50
LOOKS = {"statx", "newfstatat", "fstat"}
RENAMES = {"rename", "renameat", "renameat2"}


def arguments(parser):
    common.cli_option(parser)
    parser.add_argument("--demo", default=common.DEMO)
    parser.add_argument("--applies", type=common.at_least(1), default=100)
    parser.add_argument("--restores", type=common.at_least(0), default=30)


def plural(count, noun):
    return f"{count} {noun}{'' if count == 1 else 's'}"


def marker(data):
    """The number of the save that line 1 names, None for none."""
    found = MARKER.match(data or b"")
    return int(found.group(1)) if found else None


# The commands -------------------------------------------------------------

class Cli:
    """Runs quillora-cli in one working directory, one command at a time;
    counts how they end, and lets a thread wait for the running one to end."""

    def __init__(self, path, work):
        self.path, self.work = path, work
        self.environment = dict(os.environ, LC_ALL="C")
        self.ends = collections.Counter()  # "exit 0", "refused", or what else
        self.durations = []
        self.changed = threading.Condition()
        self.running = False
        self.ended = 0
        self.started = 0.0

    def start(self, *arguments):
        with self.changed:
            self.running = True
        self.started = time.monotonic()
        return subprocess.Popen([self.path, *arguments], cwd=self.work, env=self.environment,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)

    def finish(self, process):
        try:
            _, error = process.communicate(timeout=COMMAND_SECONDS)
            status, error = process.returncode, error.decode("latin-1").strip()
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            status, error = None, f"still running after {COMMAND_SECONDS} s, killed"
        if status == 0:
            self.durations.append(time.monotonic() - self.started)
            self.ends["exit 0"] += 1
        elif status == 1 and HELD.search(error):
            self.ends["refused"] += 1
        else:
            self.ends[f"exit {status}: {error[:120]!r}"] += 1
        with self.changed:
            self.running = False
            self.ended += 1
            self.changed.notify_all()
        return status

    def run(self, *arguments):
        return self.finish(self.start(*arguments))

    def snapshot(self):
        with self.changed:
            return self.running, self.ended

    def wait_past(self, snapshot):
        """Until the command that ran at the snapshot, if any, has ended."""
        running, ended = snapshot
        with self.changed:
            self.changed.wait_for(lambda: not running or self.ended > ended, COMMAND_SECONDS)

    def span(self):
        return statistics.median(self.durations) if self.durations else 0.005

    def summary(self, what):
        counts = sum(self.ends.values())
        return (f"{what}: {counts}, {self.ends['exit 0']} exit 0, "
                f"{self.ends['refused']} refused (32)")

    def unexpected(self):
        return [f"{count}x {end}" for end, count in self.ends.items()
                if end not in ("exit 0", "refused")]


def applies(cli, count, deadline):
    """Runs the applies, alternating the two names; how many ran."""
    for number in range(count):
        if time.monotonic() > deadline:
            return number
        cli.run("apply", NAMES[number % 2])
    return count


# The host application -----------------------------------------------------

class RenameSaver(threading.Thread):
    """Saves the host file by rename, and reads it back before each next save."""

    def __init__(self, work, demo_host, cli):
        super().__init__(daemon=True)
        self.work, self.demo_host, self.cli = work, demo_host, cli
        self.host = os.path.join(work, HOST)
        self.stop = threading.Event()
        self.rng = random.Random(2)
        self.number = 0
        self.lost = []       # (save, the marker found in its place)
        self.undone = 0      # found replaced while a command ran, there again once it ended
        self.error = None

    def stage(self):
        """Writes the next save beside the host file, flushed; gives its path."""
        staged = f"{self.host}.new-{self.number + 1}"
        with open(staged, "wb") as file:
            file.write(b"save %06d" % (self.number + 1) + self.demo_host[11:])
            file.flush()
            os.fsync(file.fileno())
        return staged

    def put(self, staged):
        os.rename(staged, self.host)
        self.number += 1

    def save(self):
        self.put(self.stage())

    def check(self):
        if marker(read(self.host)) == self.number:
            return
        # The command that ran during the read, if any, runs still or has ended.
        self.cli.wait_past(self.cli.snapshot())
        found = marker(read(self.host))
        if found == self.number:
            self.undone += 1
        else:
            self.lost.append((self.number, found))

    def run(self):
        try:
            while not self.stop.is_set():
                self.check()
                self.save()
                self.stop.wait(self.rng.uniform(0.0005, 0.003))
        except OSError as error:
            self.error = f"the saver stopped: {error}"


def write_in_place(host, value):
    """The host application's save in place: the bytes at the start of line 1,
    the same size, written and flushed through the file as it stands."""
    fd = os.open(host, os.O_WRONLY)
    try:
        os.pwrite(fd, value, 0)
        os.fsync(fd)
    finally:
        os.close(fd)


class OpenWatch:
    """The files of a directory that other processes open, as fanotify
    reports them (root only), each by its file handle: a handle names one
    file whatever its name, even once it is gone, and on sshfs too."""

    def __init__(self, directory):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.libc.fanotify_mark.argtypes = [ctypes.c_int, ctypes.c_uint, ctypes.c_uint64,
                                            ctypes.c_int, ctypes.c_char_p]
        # FAN_CLOEXEC | FAN_NONBLOCK | FAN_REPORT_FID
        self.fd = self.libc.fanotify_init(0x1 | 0x2 | 0x200, os.O_RDONLY)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), f"fanotify: {os.strerror(ctypes.get_errno())}")
        open_on_child = 0x20 | 0x08000000  # FAN_OPEN | FAN_EVENT_ON_CHILD
        if self.libc.fanotify_mark(self.fd, 0x1, open_on_child, -100, directory.encode()) != 0:
            error = ctypes.get_errno()
            os.close(self.fd)
            raise OSError(error, f"fanotify on {directory}: {os.strerror(error)}")

    def handle(self, path):
        """The handle of a file, as the events give it."""
        class FileHandle(ctypes.Structure):
            _fields_ = [("size", ctypes.c_uint), ("kind", ctypes.c_int),
                        ("bytes", ctypes.c_ubyte * 128)]
        handle, mount = FileHandle(size=128), ctypes.c_int()
        # AT_HANDLE_FID: the handle that fanotify reports
        if self.libc.name_to_handle_at(-100, path.encode(), ctypes.byref(handle),
                                       ctypes.byref(mount), 0x200) != 0:
            raise OSError(ctypes.get_errno(), f"no handle of {path}")
        return handle.kind, bytes(handle.bytes[:handle.size])

    def opened(self):
        """The handles of what was opened since the last call."""
        found = set()
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return found
            offset = 0
            while offset < len(data):
                length, _, _, header, _, _, pid = struct.unpack_from("IBBHQii", data, offset)
                # After the event: the type and length of the record, the
                # file system's id (8 bytes), then the handle's size, kind, bytes.
                if length > header + 20 and pid != os.getpid():
                    start = offset + header
                    size, kind = struct.unpack_from("Ii", data, start + 12)
                    found.add((kind, data[start + 20:start + 20 + size]))
                offset += length

    def wait_for_open(self, handle, process):
        """Until the file is opened or the process has ended: what was opened."""
        seen, deadline = set(), time.monotonic() + COMMAND_SECONDS
        while handle not in seen and process.poll() is None and time.monotonic() < deadline:
            select.select([self.fd], [], [], 0.01)
            seen |= self.opened()
        return seen

    def close(self):
        os.close(self.fd)


# The checks ---------------------------------------------------------------

class HostSaveCheck:
    def __init__(self, options, scratch):
        self.options, self.scratch = options, scratch
        self.demo_host = read(os.path.join(options.demo, HOST))
        self.rng = random.Random(1)
        self.tally = common.Tally()

    def fresh(self, place, name):
        work = os.path.join(place, name)
        shutil.copytree(self.options.demo, work)
        return work

    def verdict(self, part, place, failures, figures, summary=""):
        self.tally.part(f"{part} ({place})", failures, summary, figures)

    def run(self, place, directory):
        self.rename_saver(place, self.fresh(directory, "rename-saver"))
        self.in_place_writer(place, self.fresh(directory, "in-place-writer"))
        if shutil.which("strace") is None:
            self.tally.skip(f"gap ({place})", "no strace")
        else:
            self.gap(place, self.fresh(directory, "gap"))

    def rename_saver(self, place, work):
        deadline = time.monotonic() + PART_SECONDS
        cli = Cli(self.options.cli, work)
        saver = RenameSaver(work, self.demo_host, cli)
        saver.save()
        saver.start()
        ran = applies(cli, self.options.applies, deadline)
        saver.stop.set()
        saver.join(COMMAND_SECONDS)
        saver.check()
        figures = [f"{cli.summary('applies')}; {saver.number} saves, {len(saver.lost)} lost"
                   + (f" (save {saver.lost[0][0]} found as save {saver.lost[0][1]}, ...)"
                      if saver.lost else "")
                   + (f"; {saver.undone} replaced for a moment only" if saver.undone else "")]
        # Without an exchange of names (sshfs) a save between the last look and
        # the rename is lost: that gap is measured and stated, not failed.
        strict = place == "local"
        lost_to_applies = f"{plural(len(saver.lost), 'save')} lost to applies"
        failures = [lost_to_applies] if saver.lost and strict else []
        failures += [saver.error] if saver.error else []
        if ran < self.options.applies:
            figures.append(f"out of time after {ran} applies")

        restores = Cli(self.options.cli, work)
        lost, outcomes, why = self.restores(work, saver, restores, cli.span(), deadline)
        if outcomes:
            figures.append(f"{restores.summary('restores')}; one save during each: "
                           + ", ".join(f"{count} {what}" for what, count in outcomes.items()))
        if why:
            figures.append(f"restores not judged: {why}")
        if lost and strict:
            failures.append(f"{plural(len(lost), 'save')} lost to restores")
        if (lost or saver.lost) and not strict:
            figures.append("in the gap of a file system without an exchange of names")
            figures.append("lost to restores: " + ", ".join(lost[:3]) +
                           (", ..." if len(lost) > 3 else ""))
        failures += cli.unexpected() + restores.unexpected()
        self.verdict("rename saver", place, failures, figures)

    def restores(self, work, saver, cli, span, deadline):
        """Each restore with one save, written before it starts and renamed in
        at a random moment of its run or right after it opened the host file:
        the saves lost, what became of the others, why they were not judged."""
        backup = marker(read(os.path.join(work, BACKUP)))
        if self.options.restores and backup is None:
            return [], {}, f"{BACKUP} holds no save after the applies"
        try:
            watch = OpenWatch(os.path.join(work, "APP"))
            watch.handle(os.path.join(work, HOST))
        except OSError as error:
            watch, why = None, str(error)
        lost, outcomes = [], collections.Counter()
        try:
            for number in range(self.options.restores):
                if time.monotonic() > deadline:
                    outcomes["out of time"] += 1
                    break
                staged = saver.stage()
                save = watch.handle(staged) if watch else None
                current = watch.handle(os.path.join(work, HOST)) if watch else None
                if watch:
                    watch.opened()
                process = cli.start("restore")
                if watch and number % 2:  # right after the restore opened the host file
                    opened = watch.wait_for_open(current, process)
                else:
                    time.sleep(self.rng.uniform(0, 1.2 * span))
                    opened = set()
                saver.put(staged)
                status = cli.finish(process)
                opened = (opened | watch.opened()) if watch else None
                found = marker(read(os.path.join(work, HOST)))
                if found == saver.number:
                    outcomes["kept"] += 1
                elif opened is None and found == backup and status == 0:
                    outcomes["replaced (not judged)"] += 1
                elif found == backup and status == 0 and save in opened:
                    outcomes["replaced by a restore that had opened it"] += 1
                else:
                    outcomes["lost"] += 1
                    lost.append(f"save {saver.number} found as save {found} after a restore that "
                                f"exited {status}"
                                + (", without opening it" if opened is not None else ""))
        finally:
            if watch:
                watch.close()
        return lost, outcomes, None if watch else why

    def in_place_writer(self, place, work):
        cli = Cli(self.options.cli, work)
        host = os.path.join(work, HOST)
        deadline = time.monotonic() + PART_SECONDS
        lost, errors, ran = [], [], 0
        for number in range(self.options.applies):
            if time.monotonic() > deadline:
                break
            process = cli.start("apply", NAMES[number % 2])
            # A random moment of the apply, from before it reads to after it ends.
            time.sleep(self.rng.uniform(0, 1.2 * cli.span()))
            value = b"%04d" % (number % 10000)
            try:
                write_in_place(host, value)
            except OSError as error:
                errors.append(f"a save in place failed: {error}")
            cli.finish(process)
            ran += 1
            found = (read(host) or b"")[:4]
            if found != value:
                lost.append(f"save {value.decode()} found as {found!r}")
        figures = [f"{cli.summary('applies')}"
                   + (f", out of time after {ran}" if ran < self.options.applies else "")]
        failures = cli.unexpected() + errors[:1]
        if lost:
            failures.append(f"{plural(len(lost), 'save')} in place lost of {ran}: "
                            + ", ".join(lost[:3]))
        self.verdict("in-place writer", place, failures, figures,
                     "" if lost else f"{ran} saves in place, none lost")

    def gap(self, place, work):
        trace = os.path.join(self.scratch, "apply.strace")
        host = os.path.realpath(os.path.join(work, HOST)).lower()
        gaps, failures, unseen = [], [], 0
        deadline = time.monotonic() + PART_SECONDS
        for number in range(GAP_APPLIES):
            if time.monotonic() > deadline:
                failures.append(f"out of time after {number} applies")
                break
            try:
                done = subprocess.run(
                    ["strace", "-f", "-tt", "-T", "-y", "-o", trace, "-e",
                     "trace=fcntl,rename,renameat,renameat2,statx,newfstatat,fstat,close",
                     self.options.cli, "apply", NAMES[number % 2]],
                    cwd=work, stdin=subprocess.DEVNULL, capture_output=True,
                    timeout=COMMAND_SECONDS)
            except subprocess.TimeoutExpired:
                failures.append(f"an apply under strace still ran after {COMMAND_SECONDS} s")
                break
            if done.returncode != 0:
                failures.append(f"an apply under strace exited {done.returncode}: "
                                f"{done.stderr.decode('latin-1').strip()[-200:]!r}")
                break
            with open(trace, errors="replace") as file:
                gap = gap_in(file.read().splitlines(), work, host)
            if gap is None:
                unseen += 1
            else:
                gaps.append(gap)
        figures = []
        if unseen:
            figures.append(f"{unseen} applies without a look before the rename of {HOST}")
        summary = (f"median {statistics.median(gaps) * 1e6:.0f} us, "
                   f"max {max(gaps) * 1e6:.0f} us over {len(gaps)} applies, "
                   "from the last look at the host file to the rename over it, under strace"
                   if gaps else "no gap measured")
        self.verdict("gap", place, failures, figures, summary)


# strace's lines: "PID HH:MM:SS.micro call(arguments) = result <seconds>"
TRACED = re.compile(r"^(?:\[pid\s+)?\d+\]?\s+(\d+):(\d+):(\d+\.\d+) (\w+)\((.*)\) += (.*) "
                    r"<([0-9.]+)>$")
# A descriptor with its path (strace -y) or a quoted path.
PATH_ARGUMENT = re.compile(r'(?:AT_FDCWD|\d+)<([^>]*)>|"((?:[^"\\]|\\.)*)"')


def paths_of(arguments, work):
    """The paths that a call names: a descriptor alone, a directory's
    descriptor with a name, or a name relative to the working directory."""
    paths, directory = [], None
    for match in PATH_ARGUMENT.finditer(arguments):
        if match.group(1) is not None:
            if directory is not None:
                paths.append(directory)
            directory = match.group(1).removesuffix(" (deleted)")
        else:
            name = match.group(2)
            paths.append(os.path.normpath(os.path.join(directory or work, name)))
            directory = None
    if directory is not None:
        paths.append(directory)
    return [path.lower() for path in paths]


def gap_in(lines, work, host):
    """Seconds from the end of the last look at the host file to the first
    rename that replaces it, in one traced apply; None when either is missing."""
    last_look = None
    for line in lines:
        call = TRACED.match(line)
        if not call:
            continue
        hours, minutes, seconds, name, arguments, result, took = call.groups()
        at = int(hours) * 3600 + int(minutes) * 60 + float(seconds)
        paths = paths_of(arguments, work)
        if name in RENAMES and result.startswith("0") and (
                paths[1:2] == [host] or ("RENAME_EXCHANGE" in arguments and host in paths)):
            return None if last_look is None else (at - last_look) % 86400
        looked = (name in LOOKS and paths[:1] == [host]) or (
            name == "fcntl" and "F_GETLEASE" in arguments and paths[:1] == [host])
        if looked:
            last_look = at + float(took)
    return None


def main(options):
    for name in ("quillora.txt", HOST):
        if not os.path.isfile(os.path.join(options.demo, name)):
            raise common.Failed(f"no {name} in {options.demo}")
    scratch = common.scratch("host-save", "/tmp")
    started = time.monotonic()
    check = HostSaveCheck(options, scratch)
    local = os.path.join(scratch, "local")
    os.mkdir(local)
    say(f"host-save: {options.cli}")
    check.run("local", local)
    share = Share(scratch, ("sshfs",), "host-save-check")
    try:
        share.start()
    except Skip as skip:
        check.tally.skip("sshfs", skip)
    else:
        check.run("sshfs", share.mounts["sshfs"])
    say(f"host-save: {time.monotonic() - started:.0f} s")
    return check.tally.end()
