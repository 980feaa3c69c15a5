"""Two workstations running quillora-cli on one network share (sshfs).

    scripts/check share --cli build/release/cli/quillora-cli [--rounds 3]

Starts an sshd of its own on a free port of 127.0.0.1 (host key and
authorized key made for the run), and mounts one scratch directory twice with
sshfs, as A and B: two machines that see the same files through the network
and nothing of each other's open files, locks or caches. Each round works in a
new copy of the demo store and host file, with one command loop running in A
and one in B at the same time:
- saves: 20 saves of names of its own from each side ("A1".."A20",
  "B1".."B20");
- applies: 30 applies from each side, each side alternating two stored names;
- restores: 20 applies in A while B runs 20 restores.
Meanwhile a poller lists the directory in a tight loop, on the disk and
through A, and notes every moment where quillora.txt or APP/PHOTO1.ZAP is
missing. After each round:
- every command exited 0, or 1 with error 32 (the file is held by the other
  machine); nothing else;
- the store is whole: every line ends with CR LF; the demo names and every
  name whose save exited 0 are in it;
- the host file is whole: as many lines as the demo's, 'status' passes, and
  record 11 names a set whose apply exited 0 (after saves: the demo host file
  byte for byte);
- photo1.bak, once an apply succeeded, is there and has as many lines as the
  demo host file;
- the poller never found the store or the host file missing;
- no other name is left in the directory or in APP than quillora.txt,
  quillora.hlp, photo1.bak and APP/PHOTO1.ZAP (a ".fuse_hidden" file, left
  where a file still open through a mount was renamed over, counts).
Then once: B replaces an export file by a longer one right after A imported
it, and A imports it again: every name of the longer file must be stored (a
mount may hold the size of the file it read before).
Then --stale-rounds rounds in which a stale lock of this machine lies in the
directory (its process has ended) and A and B each start one save at once:
both take it over at the same moment, and only one may win. Every save must
exit 0 or 1 with error 32, every save that exited 0 must be stored, and no
lock file may be left.
Last, B runs as another machine: in its own PID, UTS and mount namespaces,
once as a container (another host name) and once as a copy of this machine's
disk image (the same host name and machine-id, another boot id). B's save is
stopped (SIGSTOP) while it holds the store's lock; A's save must then be
refused with error 32 naming B's machine, and once B goes on, B's save must be
stored.
Skipped, with a message, where sshfs, sshd, fusermount3 or /dev/fuse is
missing, or without root.

Needs root (the sshd logs in as root). The mounts are undone and sshd stopped
on every way out, Ctrl-C included. One line per round; passed when every round
passed.
"""
import collections
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import threading
import time

from . import common
from .common import read, say, wait_for
from .sshd import Share

STORE = "quillora.txt"
HOST = os.path.join("APP", "PHOTO1.ZAP")
BACKUP = "photo1.bak"
FINAL_NAMES = {"quillora.txt", "quillora.hlp", "APP", BACKUP}
FINAL_APP_NAMES = {"PHOTO1.ZAP"}
RECORD_END = b"\xac\r\n"
HELD = re.compile(r"(?<![0-9])32(?![0-9])")  # error 32: the file is held by another
COMMAND_SECONDS = 30      # one command, at most
BUDGET_SECONDS = 150      # no new round starts after this
LAST_COMMAND_SECONDS = 170  # and no new command after this
SETTLE_SECONDS = 5        # for a mount to let go of a file closed at the end
STALE_SECONDS = 150       # no new round over a stale lock after this


def arguments(parser):
    common.cli_option(parser)
    parser.add_argument("--rounds", type=common.at_least(1), default=3,
                        help="rounds of each scenario")
    parser.add_argument("--stale-rounds", type=int, default=120,
                        help="rounds of two saves at once over a stale lock")
    parser.add_argument("--sshfs-options", default="",
                        help="more sshfs -o options for both mounts, as dir_cache=no")


# The rounds ---------------------------------------------------------------

Result = collections.namedtuple("Result", "side arguments status error")


def lines_of(data):
    return data.count(b"\n")


class Poller(threading.Thread):
    """Lists the round's directory and its APP, on the disk and through a
    mount, until stopped; counts the polls and the moments the store or the
    host file was not there."""

    def __init__(self, views):
        super().__init__(daemon=True)
        self.views = views
        self.stop = threading.Event()
        self.polls = 0
        self.absences = collections.Counter()
        self.seen = set()

    def run(self):
        while not self.stop.is_set():
            for view, directory in self.views:
                try:
                    top = os.listdir(directory)
                    app = os.listdir(os.path.join(directory, "APP"))
                except OSError as error:
                    self.absences[f"{view}: {error.strerror}"] += 1
                    continue
                self.polls += 1
                if STORE not in top:
                    self.absences[f"{STORE} ({view})"] += 1
                if "PHOTO1.ZAP" not in app:
                    self.absences[f"{HOST} ({view})"] += 1
                self.seen.update(short(name) for name in top if name not in FINAL_NAMES)
                self.seen.update("APP/" + short(name) for name in app
                                 if name not in FINAL_APP_NAMES)


def short(name):
    if name.startswith(".fuse_hidden"):
        return ".fuse_hidden*"
    lock = name.find(".quillora-lock.")
    return name[:lock] + ".quillora-lock.*" if lock >= 0 else name


class ShareCheck:
    def __init__(self, options, share):
        self.options, self.share = options, share
        self.demo = common.DEMO
        self.demo_store = read(os.path.join(self.demo, STORE))
        self.demo_host = read(os.path.join(self.demo, HOST))
        self.demo_names = set(names_in(self.demo_store))
        self.environment = dict(os.environ, LC_ALL="C")
        self.demo_host_name = self.demo_host.split(RECORD_END)[11].decode("latin-1")
        self.tally = common.Tally()
        self.stopping = threading.Event()
        self.started = time.monotonic()

    def cli(self, directory, arguments):
        done = common.run_bounded([self.options.cli, *arguments], COMMAND_SECONDS,
                                  cwd=directory, env=self.environment)
        return done.returncode, done.stderr.decode("latin-1").strip()

    def run(self):
        scenarios = (("saves", self.saves), ("applies", self.applies),
                     ("restores", self.restores))
        for label, scenario in scenarios:
            for number in range(1, self.options.rounds + 1):
                if time.monotonic() - self.started > BUDGET_SECONDS:
                    say(f"out of time, {label} {number} and after not run")
                    return
                self.round(f"{label} {number}", f"{label}-{number}", scenario)
        self.import_replaced()
        self.stale_lock_rounds()
        # A probe that hangs is a fault (TimeoutExpired fails the check), not a lack.
        if subprocess.run(as_other_machine("container", ["true"], self.share.keys),
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=COMMAND_SECONDS).returncode != 0:
            self.tally.skip("another machine", "unshare cannot make namespaces here")
            return
        for kind in ("container", "copy of this machine"):
            self.other_machine_holds(kind)

    def fresh(self, name):
        """A new round directory with the demo store and host file: its path on
        the disk and through each mount."""
        disk = os.path.join(self.share.disk, name)
        os.makedirs(os.path.join(disk, "APP"))
        shutil.copyfile(os.path.join(self.demo, STORE), os.path.join(disk, STORE))
        shutil.copyfile(os.path.join(self.demo, HOST), os.path.join(disk, HOST))
        return disk, {side: os.path.join(mount, name) for side, mount in self.share.mounts.items()}

    def stale_lock_rounds(self):
        failures = collections.Counter()
        counts = collections.Counter()
        started = time.monotonic()
        rounds = 0
        for number in range(1, self.options.stale_rounds + 1):
            if time.monotonic() - started > STALE_SECONDS:
                say(f"out of time, stale lock rounds {number} and after not run")
                break
            rounds += 1
            disk, sides = self.fresh(f"stale-{number}")
            with open(os.path.join(disk, STORE + ".quillora-lock"), "wb") as file:
                file.write(stale_lock_of_this_machine())
            results = {}

            def save(side):
                results[side] = self.cli(sides[side], ["save", f"{side}{number}"])
            threads = [threading.Thread(target=save, args=(side,)) for side in "AB"]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
            store = names_in(read(os.path.join(disk, STORE)) or b"")
            for side, (status, error) in sorted(results.items()):
                counts[status] += 1
                if status == 0 and f"{side}{number}" not in store:
                    failures[f"{side}'s save exited 0 but is not stored"] += 1
                elif status != 0 and not (status == 1 and HELD.search(error)):
                    failures[f"{side}'s save exited {status}: {error[:120]!r}"] += 1
            if not wait_for(lambda: sorted(os.listdir(disk)) == ["APP", STORE], SETTLE_SECONDS,
                            step=0.05):
                failures["left behind: " + ", ".join(sorted(set(os.listdir(disk)) -
                                                           {"APP", STORE}))] += 1
            shutil.rmtree(disk, ignore_errors=True)
        self.tally.part("stale lock",
                        [f"{count}x {what}" for what, count in failures.most_common()],
                        f"{rounds} rounds of two saves at once, {counts[0]} exit 0, "
                        f"{counts[1]} exit 1 (32), in {time.monotonic() - started:.0f} s")

    def other_machine_holds(self, kind):
        disk, sides = self.fresh(f"other-machine-{kind.split()[0]}")
        # A store large enough that B's save holds the lock for a while.
        with open(os.path.join(disk, STORE), "ab") as file:
            file.write(b"".join(b"filler %06d;%s;x\r\n" % (n, b"." * 34) for n in range(200000)))
        lock = os.path.join(disk, STORE + ".quillora-lock")
        failures = []
        for attempt in range(5):
            b = subprocess.Popen(as_other_machine(kind, [self.options.cli, "save", "Far"],
                                                  self.share.keys),
                                 cwd=sides["B"], env=self.environment, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                 start_new_session=True)
            caught = wait_for(lambda: os.path.exists(lock) or b.poll() is not None, 20,
                              step=0.0005)
            if caught and b.poll() is None:
                os.killpg(b.pid, signal.SIGSTOP)
                break
            b.wait(COMMAND_SECONDS)
        else:
            self.tally.part(f"{kind} holding the lock",
                            ["B's save never held the lock long enough to be stopped"])
            return
        try:
            status, error = self.cli(sides["A"], ["save", "Near"])
            words = "Quillora on " + (socket.gethostname() if kind.startswith("copy") else
                                      "quillora-container")
            if status != 1 or not HELD.search(error) or words not in error:
                failures.append(f"A's save while B holds the lock exited {status}: "
                                f"{error[:200]!r}, not 32 naming {words!r}")
        finally:
            os.killpg(b.pid, signal.SIGCONT)
        try:
            _, b_error = b.communicate(timeout=COMMAND_SECONDS)
        except subprocess.TimeoutExpired:
            os.killpg(b.pid, signal.SIGKILL)
            _, b_error = b.communicate()
        if b.returncode != 0:
            failures.append(f"B's save exited {b.returncode}: {b_error[:200]!r}")
        elif "Far" not in names_in(read(os.path.join(disk, STORE))):
            failures.append("B's save exited 0 but is not stored")
        self.tally.part(f"{kind} holding the lock", failures,
                        f"A's save refused, B's save exit {b.returncode}")

    def round(self, title, name, scenario):
        disk, sides = self.fresh(name)
        loops, accepted_names, trouble = scenario(disk)
        if trouble:
            self.report(title, [], None, [trouble])
            return
        poller = Poller((("on disk", disk), ("through A", sides["A"])))
        results = {side: [] for side in loops}
        start = threading.Barrier(len(loops))

        def loop(side):
            start.wait()
            for arguments in loops[side]:
                if self.stopping.is_set() or \
                        time.monotonic() - self.started > LAST_COMMAND_SECONDS:
                    return
                status, error = self.cli(sides[side], arguments)
                results[side].append(Result(side, arguments, status, error))

        threads = [threading.Thread(target=loop, args=(side,), daemon=True) for side in loops]
        poller.start()
        for thread in threads:
            thread.start()
        longest = max(len(commands) for commands in loops.values())
        for thread in threads:  # each command is bounded, so is each loop
            thread.join(COMMAND_SECONDS * (longest + 1))
        poller.stop.set()
        poller.join(COMMAND_SECONDS)
        everything = results["A"] + results["B"]
        self.report(title, everything, poller,
                    self.checks(disk, everything, poller, accepted_names))

    def import_replaced(self):
        disk = os.path.join(self.share.disk, "import")
        os.mkdir(disk)
        shutil.copyfile(os.path.join(self.demo, STORE), os.path.join(disk, STORE))
        sides = {side: os.path.join(mount, "import") for side, mount in self.share.mounts.items()}
        versions = (["One"], ["One", "Two", "Three"])
        failures = []
        for version, names in enumerate(versions, 1):
            staged = os.path.join(sides["B"], "export.tmp")
            with open(staged, "wb") as file:
                file.write(b"".join(f"{name};{'.' * 34};version {version}\r\n".encode()
                                    for name in names))
            os.rename(staged, os.path.join(sides["B"], "export.txt"))
            status, error = self.cli(sides["A"], ["import", "export.txt"])
            if status != 0:
                failures.append(f"import of version {version} through A: exit {status}, {error}")
        stored = names_in(read(os.path.join(disk, STORE)))
        missing = [name for name in versions[-1] if name not in stored]
        if missing:
            failures.append("A imported the file that B replaced only in part: "
                            f"{', '.join(missing)} not stored")
        self.tally.part("import of a file replaced through B", failures,
                        f"{len(versions)} imports through A")

    # The scenarios: the commands of each side, and what record 11 may name
    # at the end (None: the host file stays the demo's).

    def saves(self, disk):
        def save(side, number):
            ticks = "".join("X" if (place * 7 + number) % 3 == 0 else "." for place in range(34))
            return ["save", f"{side}{number}", "--ticks", ticks, "--aperture", "8",
                    "--speed", "125", "--remark", f"saved in {side}; number {number}"]
        return {side: [save(side, number) for number in range(1, 21)] for side in "AB"}, None, None

    def applies(self, disk):
        pairs = {"A": ("Studio", "Portrait"), "B": ("Night sky", "Landscape")}
        return {side: [["apply", pair[number % 2]] for number in range(30)]
                for side, pair in pairs.items()}, set(), None

    def restores(self, disk):
        status, error = self.cli(disk, ["apply", "Studio"])  # for a photo1.bak to restore
        if status != 0:
            return None, None, f"the apply before the restores failed ({status}): {error}"
        loops = {"A": [["apply", ("Portrait", "Night sky")[number % 2]] for number in range(20)],
                 "B": [["restore"] for _ in range(20)]}
        # A restore puts back the host file from before the last apply: the one
        # the first apply replaced too, whose record 11 names the demo's set.
        return loops, {"Studio", self.demo_host_name}, None

    # The checks ---------------------------------------------------------

    def checks(self, disk, results, poller, accepted_names):
        failures = []
        bad = collections.Counter(
            (result.side, result.arguments[0], result.status, result.error[:150])
            for result in results
            if result.status != 0 and not held(result))
        for (side, command, status, error), count in bad.most_common(5):
            failures.append(f"{count}x {side}: {command} exited {status}: {error!r}")
        if len(bad) > 5:
            failures.append(f"and {sum(bad.values()) - sum(n for _, n in bad.most_common(5))} "
                            "more commands failed otherwise")

        saved = {result.arguments[1] for result in results
                 if result.arguments[0] == "save" and result.status == 0}
        store = read(os.path.join(disk, STORE))
        if store is None:
            failures.append(f"{STORE} is gone")
        else:
            pieces = store.split(b"\r\n")
            if pieces[-1] or any(b"\n" in piece or b"\r" in piece for piece in pieces):
                failures.append(f"{STORE} holds a line not ended by CR LF")
            lost = (self.demo_names | saved) - set(names_in(store))
            if lost:
                failures.append(f"{STORE} lost {len(lost)} names: {', '.join(sorted(lost)[:6])}")

        applied = {result.arguments[1] for result in results
                   if result.arguments[0] == "apply" and result.status == 0}
        host = read(os.path.join(disk, HOST))
        if host is None:
            failures.append(f"{HOST} is gone")
        elif lines_of(host) != lines_of(self.demo_host):
            failures.append(f"{HOST} has {lines_of(host)} lines, not {lines_of(self.demo_host)}")
        elif accepted_names is None and host != self.demo_host:
            failures.append(f"{HOST} changed, with only saves run")
        else:
            status, output, error = self.status(disk)
            if status != 0:
                failures.append(f"status exited {status}: {error[:150]!r}")
            elif accepted_names is not None and output.get("name") not in (
                    applied | accepted_names | (set() if applied else {self.demo_host_name})):
                failures.append(f"record 11 names {output.get('name')!r}, not one of the sets "
                                f"applied: {', '.join(sorted(applied)) or 'none'}")

        if applied or accepted_names:
            backup = read(os.path.join(disk, BACKUP))
            if backup is None:
                failures.append(f"no {BACKUP} after an apply succeeded")
            elif lines_of(backup) != lines_of(self.demo_host):
                failures.append(f"{BACKUP} has {lines_of(backup)} lines, "
                                f"not {lines_of(self.demo_host)}")

        if poller.absences:
            failures.append("missing in polls: " + ", ".join(
                f"{what} {count}x" for what, count in poller.absences.most_common()))

        stray = []

        def settled():
            stray[:] = ([name for name in os.listdir(disk) if name not in FINAL_NAMES] +
                        ["APP/" + name for name in os.listdir(os.path.join(disk, "APP"))
                         if name not in FINAL_APP_NAMES])
            return not stray
        if not wait_for(settled, SETTLE_SECONDS, step=0.1):
            failures.append("left behind: " + ", ".join(sorted(stray)))
        return failures

    def status(self, disk):
        done = common.run_bounded([self.options.cli, "status", "--json"], COMMAND_SECONDS,
                                  cwd=disk, env=self.environment)
        try:
            report = json.loads(done.stdout or b"{}")
        except ValueError:
            report = {}
        return done.returncode, report, done.stderr.decode("latin-1").strip()

    def report(self, title, results, poller, failures):
        if not results:
            self.tally.part(title, failures, "not run")
            return
        done = sum(result.status == 0 for result in results)
        busy = sum(held(result) for result in results)
        notes = [f"note: no command in {side} got through"
                 for side in sorted({result.side for result in results})
                 if not any(result.side == side and result.status == 0 for result in results)]
        self.tally.part(title, failures,
                        f"{len(results)} commands, {done} exit 0, {busy} exit 1 (32), "
                        f"{len(results) - done - busy} other; {poller.polls} polls, "
                        f"{sum(poller.absences.values())} absences"
                        + (f"; seen meanwhile: {', '.join(sorted(poller.seen))}"
                           if poller.seen else ""), notes)


def stale_lock_of_this_machine():
    """A lock file as Quillora writes it, of a process of this machine that has
    ended."""
    process = subprocess.Popen(["sleep", "60"])
    with open(f"/proc/{process.pid}/stat") as file:
        stat = file.read()
    process.kill()
    process.wait()
    started = stat[stat.rfind(")") + 2:].split()[19]
    with open("/proc/sys/kernel/random/boot_id") as file:
        boot = file.read().strip()
    try:
        with open("/etc/machine-id") as file:
            machine = file.read().strip()
    except FileNotFoundError:
        machine = ""
    mark = (f"pid={process.pid} started={started} boot={boot} machine={machine} "
            f"host={socket.gethostname()} pidns={os.readlink('/proc/self/ns/pid')} "
            f"uid={os.geteuid()} program=sleep")
    return f"quillora-lock {mark} token={os.urandom(8).hex()}\n".encode()


def as_other_machine(kind, command, scratch):
    """The command run as another machine would run it: in PID, UTS and mount
    namespaces of its own, as a container (another host name) or as a copy of
    this machine's disk image (this host name and machine-id, another boot)."""
    if kind == "container":
        setup = "hostname quillora-container"
    else:
        boot = os.path.join(scratch, "clone-boot-id")
        with open(boot, "w") as file:
            file.write("6c2e7a40-0000-4000-8000-00000000c0de\n")
        setup = f"mount --bind {boot} /proc/sys/kernel/random/boot_id"
    return ["unshare", "--pid", "--fork", "--mount", "--mount-proc", "--uts", "sh", "-c",
            setup + ' && exec "$@"', "sh", *command]


def held(result):
    return result.status == 1 and HELD.search(result.error) is not None


def names_in(store):
    return [line.split(b";", 1)[0].decode("latin-1")
            for line in store.split(b"\r\n") if line]


def main(options):
    for name in (STORE, HOST):
        if not os.path.isfile(os.path.join(common.DEMO, name)):
            raise common.Failed(f"no demo/{name} in {common.REPO}")
    Share.need()
    share = Share(common.scratch("share"), "AB", "share-check", options.sshfs_options)
    try:
        share.start()
    except common.Skip as skip:
        if options.sshfs_options:  # the machine has what it takes: then it may well be the options
            raise common.Failed(str(skip)) from None
        raise
    say(f"share: {options.cli} on {share.disk}, mounted twice over sshfs from "
        f"127.0.0.1:{share.sshd.port}")
    check = ShareCheck(options, share)
    common.on_exit(check.stopping.set)
    check.run()
    return check.tally.end()
