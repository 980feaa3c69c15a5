"""The scratch working directory of the monkey and what must stay true of it.

Checked after every run of the program:
- the store is a valid store: every line is a name (not empty, no ";"), ";",
  34 flags "X" or ".", ";" and a remark, ended by CR LF, and quillora-cli
  lists exactly those names;
- the store lost nothing: names appeared or changed only as often as the run
  showed "Saved.", vanished only as often as it asked "Deletion ?", and the
  names it kept keep their order;
- the host file is the one of the last check, or a correct apply of it:
  quillora-cli status passes, record 11 names a stored set, every line other
  than records 8, 9 and 11 is as before, and photo1.bak holds the file it
  replaced (or, after keys sent in a burst, the file of a first apply that a
  queued Return on &OK applied again: counted, not failed);
- no temporary file (quillora.tmp, photo1.tmp) nor any other stray file is left.
"""
import os
import re
import shutil

from ..common import run_bounded

STORE = "quillora.txt"
HOST = os.path.join("APP", "PHOTO1.ZAP")
BACKUP = "photo1.bak"
EXPECTED_FILES = {STORE, HOST, BACKUP, "quillora.hlp"}
RECORD_MARK = 0xAC
REWRITTEN_RECORDS = (8, 9, 11)
STORE_LINE = re.compile(rb"^([^;\r\n\x00\x1a]+);([X.]{34});([^\r\n\x00\x1a]*)$")


def store_lines(data):
    """The lines of a store as the tool writes it (CR LF after each), or a fault."""
    if data and not data.endswith(b"\r\n"):
        return None, "the store does not end with CR LF"
    lines = data.split(b"\r\n")[:-1] if data else []
    for number, line in enumerate(lines, 1):
        if not STORE_LINE.match(line):
            return None, f"store line {number} is not name;flags;remark: {line!r}"
    return lines, None


def name_of(line):
    return line.split(b";", 1)[0]


def host_lines(data):
    """Lines as the tool reads them: CR, or CR LF, ends a line; 0x1A ends the file."""
    data = data.split(b"\x1a", 1)[0]
    lines = re.split(rb"\r\n?", data)
    if lines and lines[-1] == b"":
        lines.pop()
    return lines


def record_numbers(lines):
    numbers, record = [], 0
    for line in lines:
        numbers.append(record)
        if line and line[-1] == RECORD_MARK:
            record += 1
    return numbers


class WorkDir:
    def __init__(self, path, demo, cli):
        self.path, self.demo, self.cli = path, demo, os.path.abspath(cli)
        self.applies = 0
        self.applied_twice = 0
        self.reset()

    def reset(self):
        """A fresh copy of the demo working directory."""
        shutil.rmtree(self.path, ignore_errors=True)
        shutil.copytree(self.demo, self.path)
        self.store = self.read(STORE)
        self.host = self.read(HOST)
        self.host_inode = self.inode(HOST)

    def inode(self, name):
        return os.stat(os.path.join(self.path, name)).st_ino

    def read(self, name):
        with open(os.path.join(self.path, name), "rb") as file:
            return file.read()

    def run_cli(self, *arguments):
        # The C locale: names are compared as the store's bytes.
        return run_bounded([self.cli, *arguments], 30, cwd=self.path,
                           env={**os.environ, "LC_ALL": "C"})

    def stray_files(self):
        found = set()
        for directory, _, files in os.walk(self.path):
            for file in files:
                found.add(os.path.relpath(os.path.join(directory, file), self.path))
        return sorted(found - EXPECTED_FILES)

    def check(self, saves, deletions, bursts=0):
        """Faults found after a run that showed `saves` "Saved." boxes, asked
        `deletions` times and sent `bursts` bursts of keys; the known content
        moves on to what is there now."""
        faults = [f"stray file {name}" for name in self.stray_files()]
        store, host = self.read(STORE), self.read(HOST)
        lines, fault = store_lines(store)
        if fault:
            return faults + [fault]
        faults += self.check_store(lines, saves, deletions)
        names = {name_of(line) for line in lines}
        # An apply replaces the file, also by one of the same content.
        if host != self.host or self.inode(HOST) != self.host_inode:
            self.applies += 1
            faults += self.check_apply(host, names, bursts)
        self.store, self.host, self.host_inode = store, host, self.inode(HOST)
        return faults

    def check_store(self, lines, saves, deletions):
        faults = []
        listed = self.run_cli("list")
        if listed.returncode != 0:
            faults.append(f"quillora-cli list failed: {listed.stderr!r}")
        elif listed.stdout.split(b"\n")[:-1] != [name_of(line) for line in lines]:
            faults.append("quillora-cli list does not give the store's names")
        before, _ = store_lines(self.store)
        old = {}
        for line in before:
            old.setdefault(name_of(line), []).append(line)
        new = {}
        for line in lines:
            new.setdefault(name_of(line), []).append(line)
        if len(new) != len(lines):
            faults.append("the store holds a name twice")
        # Sets keep their places; a saved new name, or a deleted one saved
        # again, stands at the end.
        order, places = [name_of(line) for line in lines], list(old)
        kept = 0
        while (kept < len(order) and order[kept] in old
               and (kept == 0 or places.index(order[kept]) > places.index(order[kept - 1]))):
            kept += 1
        changed = {name for name in new if old.get(name) != new[name]} | set(order[kept:])
        removed = [name for name in old if name not in new]
        if len(changed) > saves:
            faults.append(f"{len(changed)} sets added, changed or moved, {saves} saves shown: "
                          f"{sorted(changed)}")
        if len(removed) > deletions:
            faults.append(f"{len(removed)} sets gone, {deletions} deletions asked: {removed}")
        return faults

    def check_apply(self, host, names, bursts):
        faults = []
        status = self.run_cli("status")
        if status.returncode != 0:
            faults.append(f"quillora-cli status failed: {status.stderr!r}")
        before, after = host_lines(self.host), host_lines(host)
        if len(after) != len(before):
            return faults + [f"the host file has {len(after)} lines, it had {len(before)}"]
        for number, (old, new, record) in enumerate(zip(before, after, record_numbers(before))):
            if record not in REWRITTEN_RECORDS and old != new:
                faults.append(f"host line {number + 1} (record {record}) changed")
            if record == 11 and new[:-1] not in names:
                faults.append(f"record 11 names {new[:-1]!r}, which is not stored")
        if not host.endswith(b"\r\n"):
            faults.append("the host file does not end with CR LF")
        if not os.path.exists(os.path.join(self.path, BACKUP)):
            faults.append("no photo1.bak after an apply")
        elif self.read(BACKUP) != self.host:
            if bursts and self.read(BACKUP) == host:
                self.applied_twice += 1
            else:
                faults.append("photo1.bak is not the host file that the apply replaced")
        return faults
