"""The kill test: quillora-cli apply, save, delete and restore killed at random moments.

    scripts/check kill --cli build/debug/cli/quillora-cli [--kills 50]

Each command runs against a 20 MB host file and a 20 MB store and is killed
with SIGKILL after a random delay from 0 to a little more than the time it
takes to run whole (the median of its last whole runs), half of them in the
last third of that time, so that kills land before it opens a file, while it
writes its temporary file, around its renames and after it has ended. After
each kill:
- the store is byte for byte the store before or the store after the command
  (save and delete; apply and restore leave it alone);
- the host file is byte for byte the one before or the one after (apply and
  restore; save and delete leave it alone);
- photo1.bak, where present, is byte for byte a complete host file that
  existed before; and the backup changes only once the host file has been
  replaced: while the host file still holds the old bytes, photo1.bak is
  the backup from before the command;
- only the temporary files quillora.tmp, photo1.tmp, the backup's staging
  (photo1.bak.quillora-old., -part., -new. and a token) and the lock files
  (quillora.txt.quillora-lock, APP/PHOTO1.ZAP.quillora-lock, and the files
  beside them whose names begin with them and a dot) may be left over.
After an apply killed while it ran, a restore (not killed) must exit 0 and
put back the host file from before the apply where the apply took effect
(the host file is the applied one), or else the photo1.bak from before it.
Then the same command runs again to its end and must succeed (a delete whose
name the killed run already removed exits 1, as a delete of a missing name
does), leave the right files (after an apply, photo1.bak holds the host file
that the killed run, the restore or the run again replaced) and no temporary
file of its own. The fixture lives in a scratch directory (/dev/shm when
there is one).

A kill that lands after the command has ended checks nothing of the above, so
each command must also have been killed while still running at least
--min-running times (by default a quarter of its kills): a machine so loaded that
the kills miss fails the test instead of passing it with nothing checked.

Passed when no check failed. The last line sums up: "kill: passed: N kills:
apply a, save b, delete c, restore d; F failures" (or FAILED).
"""
import collections
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import time

from . import common
STORE = "quillora.txt"
HOST = os.path.join("APP", "PHOTO1.ZAP")
BACKUP = "photo1.bak"
STORE_LOCK = "quillora.txt.quillora-lock"
HOST_LOCK = os.path.join("APP", "PHOTO1.ZAP.quillora-lock")
# The backup's staging, copy and record: these names, a dot and a token.
STAGING = "photo1.bak.quillora-"
TEMPORARIES = {"save": ("quillora.tmp", STORE_LOCK), "delete": ("quillora.tmp", STORE_LOCK),
               "apply": ("photo1.tmp", HOST_LOCK), "restore": ("photo1.tmp", HOST_LOCK)}
ALL_TEMPORARIES = {"quillora.tmp", "photo1.tmp", STORE_LOCK, HOST_LOCK}


def lock_files_beside(lock, name):
    """Whether name is the lock file or one of the files beside it that a
    lock is made or taken over through."""
    return name == lock or name.startswith(lock + ".")
COMMANDS = ("apply", "save", "delete", "restore")
# Two sets that only apply uses, so that the host file has a known content
# for each; apply goes to whichever the host file does not hold.
SETS = {b"Kill A": b"X." * 17, b"Kill B": b".X" * 17}
MEGABYTES = 20
RECORD_MARK = b"\xac"


def arguments(parser):
    parser.add_argument("--cli", type=common.executable,
                        default=os.path.join(common.REPO, "build/debug/cli/quillora-cli"))
    parser.add_argument("--demo", default=common.DEMO)
    parser.add_argument("--kills", type=int, default=50, help="kills of each command")
    parser.add_argument("--long", action="store_true", help="300 kills of each command")
    parser.add_argument("--min-running", type=int,
                        help="kills of each command that must land while it still runs "
                        "(default: a quarter of --kills)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--scratch", help="where to make the fixture (default: a new "
                        "directory in /dev/shm or the temporary directory)")
    parser.add_argument("--megabytes", type=int, default=MEGABYTES,
                        help="size of the host file and of the store")


# The fixture --------------------------------------------------------------

def make_fixture(work, demo, megabytes):
    """The demo directory with its host file and its store grown to the size:
    the demo host file's records (0 to 12) and then filler records, each one
    line ending with the record mark; the demo store, the two apply sets and
    then many sets of our own."""
    shutil.copytree(demo, work)
    size = megabytes * 1000 * 1000
    with open(os.path.join(work, HOST), "rb") as file:
        parts = [file.read()]
    filled, number = len(parts[0]), 0
    while filled < size:
        line = b"Filler=%08d " % number + b"-" * 48 + b"data" + RECORD_MARK + b"\r\n"
        parts.append(line)
        filled += len(line)
        number += 1
    with open(os.path.join(work, HOST), "wb") as file:
        file.write(b"".join(parts))
    with open(os.path.join(work, STORE), "rb") as file:
        parts = [file.read()]
    parts += [name + b";" + flags + b";kill test\r\n" for name, flags in SETS.items()]
    filled, number, names = sum(map(len, parts)), 0, []
    rng = random.Random(0)
    patterns = [flags_of(rng) for _ in range(97)]
    while filled < size:
        name = b"set %07d" % number
        line = (name + b";" + patterns[number % len(patterns)]
                + b";remark %d; of set %d\r\n" % (number, number))
        parts.append(line)
        names.append(name)
        filled += len(line)
        number += 1
    with open(os.path.join(work, STORE), "wb") as file:
        file.write(b"".join(parts))
    return names


def flags_of(rng):
    return bytes(rng.choice(b"X.") for _ in range(34))


# What a command must do ---------------------------------------------------

def line_spans(store, name):
    """Where the lines of the name stand in the store: (start, end) of each,
    CR LF included. Every line of the fixture is name;flags;remark."""
    spans, key = [], b"\n" + name + b";"
    if store.startswith(name + b";"):
        spans.append((0, store.index(b"\r\n") + 2))
    at = store.find(key)
    while at >= 0:
        end = store.index(b"\r\n", at) + 2
        spans.append((at + 1, end))
        at = store.find(key, end - 1)
    return spans


def replaced(store, spans, line):
    parts, done = [], 0
    for start, end in spans:
        parts += [store[done:start], line]
        done = end
    return b"".join(parts + [store[done:]])


def saved(store, name, flags, remark):
    """The store after 'save': every line of the name replaced in its place,
    or one line added at the end."""
    line = name + b";" + flags + b";" + remark + b"\r\n"
    spans = line_spans(store, name)
    return replaced(store, spans, line) if spans else store + line


def deleted(store, name):
    return replaced(store, line_spans(store, name), b"")


class KillTest:
    def __init__(self, options, work, names):
        self.options, self.work = options, work
        self.cli = os.path.abspath(options.cli)
        self.rng = random.Random(options.seed)
        self.stored = names  # the fixture's own sets in the store
        self.deleted = []    # and those deleted since
        self.next_name = len(names)
        self.failures = []
        self.kinds = collections.Counter()
        self.kills = collections.Counter()
        self.landed = collections.Counter()
        self.running = collections.Counter()  # kills that landed before the end, by command
        # The last times that each command took to run whole: the load of
        # the machine changes them.
        self.durations = collections.defaultdict(lambda: collections.deque(maxlen=15))
        self.cache = {}  # file name: (identity, bytes)
        self.host_versions = {}  # bytes -> label, every host file that has existed

    def path(self, name):
        return os.path.join(self.work, name)

    def read(self, name):
        """The bytes of the file, read again only when it is another file or
        has been written since the last read."""
        try:
            status = os.stat(self.path(name))
        except FileNotFoundError:
            return None
        identity = (status.st_ino, status.st_size, status.st_mtime_ns, status.st_ctime_ns)
        if self.cache.get(name, (None,))[0] != identity:
            with open(self.path(name), "rb") as file:
                self.cache[name] = (identity, file.read())
        return self.cache[name][1]

    def run(self, *arguments):
        return common.run_bounded([self.cli, *arguments], 120, cwd=self.work)

    def label(self, host):
        if host is None:
            return "no file"
        return self.host_versions.get(host, f"unknown bytes ({len(host)} bytes)")

    def fail(self, kind, text):
        self.kinds[kind] += 1
        self.failures.append(text)
        if len(self.failures) <= 20:
            print(f"kill: {text}", file=sys.stderr)

    def prepare(self):
        """Applies both sets and restores once, to know the host file of each
        set and to time the commands on files of this size."""
        self.host_versions[self.read(HOST)] = "the fixture's host file"
        durations = collections.defaultdict(list)

        def timed(command, *arguments):
            started = time.monotonic()
            done = self.run(command, *arguments)
            durations[command].append(time.monotonic() - started)
            if done.returncode != 0:
                raise common.Failed(f"quillora-cli {command} failed on the fixture: "
                                    f"{done.stderr.decode(errors='replace')}")

        for name in (b"Kill A", b"Kill B", b"Kill A", b"Kill B"):
            timed("apply", name)
            self.host_versions.setdefault(self.read(HOST), f"the host file of {name.decode()}")
        timed("restore")
        timed("restore")
        store = self.read(STORE)
        for name in (self.stored[len(self.stored) // 2], b"a new set"):
            timed("save", name, "--ticks", "X" * 34, "--remark", "timing")
            timed("delete", name)
        with open(self.path(STORE), "wb") as file:
            file.write(store)
        for command, seconds in durations.items():
            self.durations[command].extend(seconds)

    def span(self, command):
        return statistics.median(self.durations[command])

    def plan(self, command, store, host, backup):
        """The arguments of the command and the store and host file it must
        leave; None when it cannot run now (restore without a backup)."""
        if command == "apply":
            target = b"Kill B" if self.host_versions.get(host, "").endswith("Kill A") else b"Kill A"
            wanted = next(h for h, label in self.host_versions.items()
                          if label == f"the host file of {target.decode()}")
            return [target], store, wanted
        if command == "restore":
            return ([], store, backup) if backup is not None else None
        if command == "save":
            r = self.rng.random()
            if r < 0.4 or (r < 0.7 and not self.deleted):
                name = self.rng.choice(self.stored)  # replaced in its place
            elif r < 0.7:
                name = self.deleted.pop(self.rng.randrange(len(self.deleted)))  # added again
                self.stored.append(name)
            else:
                name = b"new set %d" % self.next_name  # added at the end
                self.next_name += 1
                self.stored.append(name)
            flags = flags_of(self.rng)
            remark = b"remark %d; saved" % self.rng.randrange(10 ** 6)
            return ([name, b"--ticks", flags, b"--remark", remark],
                    saved(store, name, flags, remark), host)
        at = self.rng.randrange(len(self.stored))
        self.stored[at], self.stored[-1] = self.stored[-1], self.stored[at]
        name = self.stored.pop()
        self.deleted.append(name)
        return [name], deleted(store, name), host

    def lock_files(self):
        """The lock files and the files beside them, and the backup's staging."""
        names = [name for name in os.listdir(self.work)
                 if lock_files_beside(STORE_LOCK, name) or name.startswith(STAGING)]
        names += [os.path.join("APP", name) for name in os.listdir(self.path("APP"))
                  if lock_files_beside(HOST_LOCK, os.path.join("APP", name))]
        return names

    def temporaries(self):
        """The temporary files there now, each with its inode and time of change."""
        found = {}
        for name in sorted(ALL_TEMPORARIES | set(self.lock_files())):
            try:
                status = os.stat(self.path(name))
                found[name] = (status.st_ino, status.st_mtime_ns)
            except FileNotFoundError:
                pass
        return found

    def stray_files(self):
        expected = {STORE, HOST, BACKUP, "quillora.hlp"} | ALL_TEMPORARIES | set(self.lock_files())
        found = set()
        for directory, _, files in os.walk(self.work):
            found.update(os.path.relpath(os.path.join(directory, f), self.work) for f in files)
        return sorted(found - expected)

    def check_files(self, what, store, host, backup, before, after):
        """Faults of the files as they are now: `before` and `after` are the
        (store, host, backup) of before the command and of one that is done."""
        faults = []
        if store not in (before[0], after[0]):
            faults.append(("store", f"{what}: the store is neither the old nor the new one "
                                    f"({len(store)} bytes)"))
        if host not in (before[1], after[1]):
            faults.append(("host", f"{what}: the host file is {self.label(host)}, neither "
                                   f"the old ({self.label(before[1])}) nor the new one "
                                   f"({self.label(after[1])})"))
        if backup is not None and backup not in self.host_versions:
            faults.append(("backup", f"{what}: photo1.bak is no complete earlier host file "
                                     f"({len(backup)} bytes)"))
        elif host == before[1] and host != after[1] and backup != before[2]:
            faults.append(("backup first", f"{what}: photo1.bak is {self.label(backup)} while "
                                           f"the host file is still the old one; it was "
                                           f"{self.label(before[2])}"))
        elif host == after[1] and backup not in (before[2], after[2]):
            faults.append(("backup", f"{what}: photo1.bak is {self.label(backup)}, not "
                                     f"{self.label(before[2])} nor {self.label(after[2])}"))
        faults += [("stray", f"{what}: stray file {name}") for name in self.stray_files()]
        return faults

    def kill_once(self, command):
        store, host, backup = self.read(STORE), self.read(HOST), self.read(BACKUP)
        plan = self.plan(command, store, host, backup)
        if plan is None:
            return False
        arguments, new_store, new_host = plan
        # After a whole apply photo1.bak holds the host file it replaced.
        new_backup = host if command == "apply" else backup
        before, after = (store, host, backup), (new_store, new_host, new_backup)
        temporaries = self.temporaries()
        # From before the start to past the end, so that kills land on every
        # step; half of them near the end, where the renames are.
        span = self.span(command)
        delay = self.rng.uniform(0, 1.1 * span) if self.rng.random() < 0.5 else \
            self.rng.uniform(0.7 * span, span)
        process = subprocess.Popen([self.cli, command, *arguments], cwd=self.work,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        time.sleep(delay)
        process.send_signal(signal.SIGKILL)
        _, error = process.communicate()
        self.kills[command] += 1
        what = f"{command} killed after {delay * 1000:.1f} ms"
        missing = command == "delete" and new_store == store
        now = self.read(STORE), self.read(HOST), self.read(BACKUP)
        if process.returncode != -signal.SIGKILL:
            self.landed["after its end"] += 1
            what = f"{command} (ended before the kill at {delay * 1000:.1f} ms)"
            if process.returncode != (1 if missing else 0):
                self.fail("exit", f"{what}: exit status {process.returncode}: {error!r}")
            elif now != after:
                self.fail("ended", f"{what}: the store, host file and photo1.bak are not "
                                   f"those of a whole {command}")
        else:
            self.running[command] += 1
            if (now[0], now[1]) == (new_store, new_host) and (new_store, new_host) != (store, host):
                self.landed["after the replace"] += 1
            elif self.temporaries() != temporaries:
                self.landed["with its temporary file"] += 1
            else:
                self.landed["before its temporary file"] += 1
        for kind, fault in self.check_files(what, *now, before, after):
            self.fail(kind, fault)

        if command == "apply" and process.returncode == -signal.SIGKILL:
            self.restore_after_kill(what, now[1], host, new_host, backup)

        # The same command again, to its end.
        host_before_again = self.read(HOST)
        started = time.monotonic()
        again = self.run(command, *arguments)
        if again.returncode == 0:
            self.durations[command].append(time.monotonic() - started)
        gone_already = command == "delete" and now[0] == new_store
        wanted_status = 1 if gone_already or missing else 0
        what = f"{what}, then run again"
        if again.returncode != wanted_status:
            self.fail("again", f"{what}: exit status {again.returncode}, not {wanted_status}: "
                               f"{again.stderr!r}")
        store_now, host_now, backup_now = self.read(STORE), self.read(HOST), self.read(BACKUP)
        if store_now != new_store:
            self.fail("again", f"{what}: the store is not the right one")
        if host_now != new_host:
            self.fail("again", f"{what}: the host file is {self.label(host_now)}, not "
                               f"{self.label(new_host)}")
        right_backups = ({host, host_before_again} if command == "apply" else {backup})
        if backup_now not in right_backups:
            self.fail("again", f"{what}: photo1.bak is {self.label(backup_now)}, not "
                               + " or ".join(sorted(map(self.label, right_backups))))
        if again.returncode == 0:
            lock = TEMPORARIES[command][1]
            left = {name for name in self.temporaries()
                    if name in TEMPORARIES[command] or lock_files_beside(lock, name)
                    or (lock == HOST_LOCK and name.startswith(STAGING))}
            if left:
                self.fail("again", f"{what}: left {', '.join(sorted(left))}")
        return True

    def restore_after_kill(self, what, host_now, host, new_host, backup):
        """A restore after the killed apply: it puts back the host file that
        the apply replaced where it took effect, or else the backup from
        before it."""
        if host_now not in (host, new_host):
            return  # neither file: reported already
        wanted = host if host_now == new_host else backup
        restored = self.run("restore")
        what = f"{what}, then restore"
        if restored.returncode != 0:
            self.fail("restore", f"{what}: exit status {restored.returncode}: "
                                 f"{restored.stderr!r}")
        elif self.read(HOST) != wanted:
            self.fail("restore", f"{what}: the host file is {self.label(self.read(HOST))}, "
                                 f"not {self.label(wanted)}")

    def run_all(self):
        queue = [command for command in COMMANDS for _ in range(self.options.kills)]
        self.rng.shuffle(queue)
        while queue:
            command = queue.pop()
            if not self.kill_once(command):
                queue.insert(0, command)  # restore once a backup exists
                self.kill_once("apply")


def main(options):
    if options.long:
        options.kills = 300
    if options.min_running is None:
        options.min_running = options.kills // 4
    base = options.scratch or ("/dev/shm" if os.path.isdir("/dev/shm") else None)
    work = os.path.join(common.scratch("kill", base), "work")
    started = time.monotonic()
    names = make_fixture(work, options.demo, options.megabytes)
    test = KillTest(options, work, names)
    test.prepare()
    spans = ", ".join(f"{c} {test.span(c) * 1000:.0f} ms" for c in COMMANDS)
    common.say(f"kill: {options.megabytes} MB files; the commands take {spans}")
    test.run_all()
    landed = ", ".join(f"{where} {count}" for where, count in sorted(test.landed.items()))
    common.say(f"kill: kills landed {landed}; {time.monotonic() - started:.0f} s")
    for command in COMMANDS:
        if test.running[command] < options.min_running:
            test.fail("missed", f"only {test.running[command]} of {test.kills[command]} kills of "
                                f"{command} landed while it ran, fewer than {options.min_running}")
    running = ", ".join(f"{c} {test.running[c]}" for c in COMMANDS)
    common.say(f"kill: kills that landed while the command ran: {running}")
    if test.kinds:
        kinds = ", ".join(f"{kind} {count}" for kind, count in sorted(test.kinds.items()))
        common.say(f"kill: failures by kind: {kinds}")
    counts = ", ".join(f"{c} {test.kills[c]}" for c in COMMANDS)
    summary = f"{sum(test.kills.values())} kills: {counts}; {len(test.failures)} failures"
    if test.failures:
        raise common.Failed(summary)
    return summary
