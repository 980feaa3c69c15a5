"""The Ansible collection quillora.workstation driving workstations with real playbooks.

    scripts/check ansible --cli build/debug/cli/quillora-cli

The collection is dist/ansible; the workstations are four, and two more for
the workstation module.

Builds the collection with ansible-galaxy and installs it into a scratch
collections path, checks that ansible-doc renders its modules, then runs
ansible-playbook against an inventory of four workstations, each with its own
copy of demo/ as working directory: ws1 to ws3 on the local connection, and
ws4 over SSH, through an sshd of the check's own on a free port of 127.0.0.1
(host key and authorized key made for the run), so that the modules travel and
run as on a remote machine. The playbook replaces one demo configuration, adds
one with accented text, deletes one and applies the added one.
1. --check --diff: every host reports changed, the diff shows the ticks, the
   remark and the applied name before and after, and no file of any host's
   directory changed (its bytes, inode and time of change);
2. the run: changed on every host, and the files hold what the playbook says
   (read back with quillora-cli show and status);
3. the same run again: changed=0 on every host, no file changed or replaced;
4. --check --diff with another remark and another set applied: as 1., now
   through quillora-cli's dry runs of save and apply;
5. that run while a process holds the lock of ws2's store: ws2 fails alone
   with quillora-cli's message (error 32) and its directory is unchanged, the
   other hosts change;
6. the workstation module, a whole workstation in one task, on those four
   hosts, a fifth without a store and a sixth reached as a login user of the
   check's own with become: check mode predicts each host's result and diff
   as the run then gives them, also after changes by hand (see
   checks/ansible_workstation.py).
Each playbook run is timed; the last line sums up.

Skipped, with a message, without ansible-playbook (ansible-core), or sshd,
or without root (sshd logs in as root). Writes nothing outside its scratch
directory: Ansible's home, temporary files and collections go there too.
Passed when every check passed.
"""
import hashlib
import json
import os
import re
import shutil
import subprocess
import time

from . import common
from .ansible_workstation import WorkstationCheck
from .common import REPO, say
from .sshd import SSH_OPTIONS, LoopbackSshd

arguments = common.cli_option
PYTHON = "/usr/bin/python3"  # Debian's, which ansible-core runs on
LOCAL_HOSTS = ("ws1", "ws2", "ws3")
SSH_HOST = "ws4"
HELD_HOST = "ws2"
PLAYBOOK_SECONDS = 180
RECAP = re.compile(r"^(\S+)\s+:\s+ok=(\d+)\s+changed=(\d+)\s+unreachable=(\d+)\s+failed=(\d+)",
                   re.MULTILINE)

PLAYBOOK = """\
- name: Quillora on every workstation
  hosts: workstations
  gather_facts: false
  vars:
    studio_remark: Strobes at 1/125 s
    applied_name: Copy stand
  module_defaults:
    group/quillora.workstation.all:
      chdir: "{{ quillora_dir }}"
      executable: "{{ quillora_cli }}"
  tasks:
    - name: Studio, replaced
      quillora.workstation.configuration:
        name: Studio
        apertures: ["8", "11", "16"]
        speeds: ["125", "60"]
        remark: "{{ studio_remark }}"
    - name: Copy stand, added
      quillora.workstation.configuration:
        name: Copy stand
        apertures: ["5,6", "8"]
        speeds: ["15", "8", "1s"]
        remark: Lumière du jour, réflecteur
    - name: Night sky, gone
      quillora.workstation.configuration:
        name: Night sky
        state: absent
    - name: Copy stand, applied
      quillora.workstation.applied:
        name: "{{ applied_name }}"
"""

# What the playbook makes of every host, as quillora-cli show --json tells it.
EXPECTED = {
    "Studio": {"apertures": ["8", "11", "16"], "speeds": ["125", "60"],
               "remark": "Strobes at 1/125 s"},
    "Copy stand": {"apertures": ["5,6", "8"], "speeds": ["15", "8", "1s"],
                   "remark": "Lumière du jour, réflecteur"},
}
# Lines of the diff that --check --diff shows for every host, from the demo's files.
DIFF_LINES = ("+++ after: Copy stand in ", "+remark: Strobes at 1/125 s",
              "+speeds: 15 8 1s", "-apertures: 1 1,4 2", "+applied: Copy stand",
              "+remark: Lumière du jour, réflecteur")
# Another remark and another set applied, for the runs after the first.
DRIFT = {"studio_remark": "Strobes at 1/250 s", "applied_name": "Studio"}
DRIFT_LINES = ("-remark: Strobes at 1/125 s", "+remark: Strobes at 1/250 s",
               "-applied: Copy stand", "+applied: Studio",
               "+flags: ......XXX...........XX............")

# Holds the lock of a file as an instance that is still writing its lock
# file does: one without a complete mark, which is never taken over; released
# when its standard input closes.
LOCK_HOLDER = """\
import fcntl, os, sys
path = sys.argv[1] + ".quillora-lock"
fd = os.open(path, os.O_CREAT | os.O_EXCL | os.O_WRONLY, 0o644)
fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
os.write(fd, b"quillora-lock held by ansible-check\\n")
print("held", flush=True)
sys.stdin.read()
os.remove(path)
"""


class Check:
    def __init__(self, cli, scratch):
        self.cli, self.scratch = cli, scratch
        self.failures = []
        self.times = []
        self.hosts = {host: os.path.join(scratch, "hosts", host)
                      for host in (*LOCAL_HOSTS, SSH_HOST)}
        home = os.path.join(scratch, "ansible")
        self.collections = os.path.join(scratch, "collections")
        self.environment = dict(
            os.environ, ANSIBLE_CONFIG=os.path.join(scratch, "ansible.cfg"), ANSIBLE_HOME=home,
            ANSIBLE_LOCAL_TEMP=os.path.join(home, "tmp"), ANSIBLE_COLLECTIONS_PATH=self.collections,
            ANSIBLE_NOCOLOR="1", ANSIBLE_RETRY_FILES_ENABLED="0", LC_ALL="C.UTF-8")

    def fail(self, text):
        self.failures.append(text)
        say(f"  FAILED: {text}")

    def run(self, command, seconds=120, environment=None):
        done = common.run_bounded(command, seconds, cwd=self.scratch, text=True,
                                  env=dict(self.environment, **(environment or {})))
        return done.returncode, done.stdout, done.stderr

    # The collection -----------------------------------------------------

    def install_collection(self):
        built = os.path.join(self.scratch, "built")
        status, out, err = self.run(["ansible-galaxy", "collection", "build",
                                     os.path.join(REPO, "dist", "ansible"),
                                     "--output-path", built])
        archives = os.listdir(built) if os.path.isdir(built) else []
        if status != 0 or len(archives) != 1:
            self.fail(f"ansible-galaxy collection build exited {status}: {(err or out)[-400:]}")
            return False
        status, out, err = self.run(["ansible-galaxy", "collection", "install",
                                     os.path.join(built, archives[0]), "-p", self.collections])
        if status != 0:
            self.fail(f"ansible-galaxy collection install exited {status}: {(err or out)[-400:]}")
            return False
        say(f"collection: {archives[0]} built and installed")
        return True

    def check_documentation(self):
        for module in ("configuration", "applied", "workstation"):
            status, out, err = self.run(["ansible-doc", f"quillora.workstation.{module}"])
            missing = [part for part in (f"QUILLORA.WORKSTATION.{module.upper()}", "OPTIONS",
                                         "= name", "- chdir", "- executable", "EXAMPLES",
                                         "RETURN VALUES") if part not in out]
            if status != 0 or missing or "WARNING" in err:
                self.fail(f"ansible-doc quillora.workstation.{module} exited {status}, lacks "
                          f"{missing}: {err.strip()[-400:]}")
            else:
                say(f"ansible-doc quillora.workstation.{module}: {len(out.splitlines())} lines")

    # The workstations ---------------------------------------------------

    def prepare(self, sshd, declared):
        for directory in self.hosts.values():
            shutil.copytree(os.path.join(REPO, "demo"), directory)
        remote_tmp = os.path.join(self.scratch, "remote-tmp")
        with open(os.path.join(self.scratch, "ansible.cfg"), "w") as file:
            file.write("[defaults]\n"
                       f"remote_tmp = {remote_tmp}\n"
                       "host_key_checking = False\nforks = 4\ntimeout = 20\n"
                       "[ssh_connection]\npipelining = True\n"
                       # One connection per step: no master left behind to stop.
                       "ssh_args = -o ControlMaster=no "
                       + " ".join(f"-o {option}" for option in SSH_OPTIONS) + "\n")
        lines = ["[workstations]"]
        for host in LOCAL_HOSTS:
            lines.append(f"{host} ansible_connection=local quillora_dir={self.hosts[host]}")
        lines.append(f"{SSH_HOST} ansible_host=127.0.0.1 ansible_port={sshd.port} "
                     f"ansible_user=root ansible_ssh_private_key_file={sshd.user_key} "
                     f"quillora_dir={self.hosts[SSH_HOST]}")
        lines += [*declared.inventory(), "[all:vars]", f"ansible_python_interpreter={PYTHON}",
                  f"quillora_cli={self.cli}"]
        with open(os.path.join(self.scratch, "inventory"), "w") as file:
            file.write("\n".join(lines) + "\n")
        with open(os.path.join(self.scratch, "site.yml"), "w") as file:
            file.write(PLAYBOOK)

    def playbook(self, title, *options, book="site.yml", hosts=None, environment=None):
        hosts = self.hosts if hosts is None else hosts
        started = time.monotonic()
        status, out, err = self.run(["ansible-playbook", "-i", "inventory", book, *options],
                                    PLAYBOOK_SECONDS, environment)
        seconds = time.monotonic() - started
        self.times.append((title, seconds))
        recap = {match[1]: {"ok": int(match[2]), "changed": int(match[3]),
                            "unreachable": int(match[4]), "failed": int(match[5])}
                 for match in RECAP.finditer(out)}
        say(f"{title}: exit {status}, {seconds:.1f} s: " + ", ".join(
            f"{host} changed={counts['changed']} failed={counts['failed']}"
            for host, counts in sorted(recap.items())))
        if set(recap) != set(hosts):
            self.fail(f"{title}: the recap names {sorted(recap)}; output ends: "
                      f"{(out + err)[-1500:]}")
            return status, out, None
        return status, out, recap

    def fingerprints(self, hosts=None):
        """Every file of every host's directory: its bytes, and its inode and
        time of change, which tell a file replaced or rewritten by the same
        bytes."""
        prints = {}
        for host, directory in (self.hosts if hosts is None else hosts).items():
            for root, _directories, files in os.walk(directory):
                for name in files:
                    path = os.path.join(root, name)
                    with open(path, "rb") as file:
                        look = os.fstat(file.fileno())
                        prints[os.path.relpath(path, self.scratch)] = (
                            hashlib.sha256(file.read()).hexdigest(), look.st_ino,
                            look.st_mtime_ns)
        return prints

    def compare(self, title, before, after, hosts):
        changed = sorted(path for path in before.keys() | after.keys()
                         if before.get(path) != after.get(path)
                         and path.split(os.sep)[1] in hosts)
        if changed:
            self.fail(f"{title}: changed {', '.join(changed)}")

    def expect(self, title, status, recap, changed, failed=()):
        """changed: the count of changed tasks of each host that does not
        fail, or a dict of them by host."""
        if recap is None:
            return
        for host, counts in sorted(recap.items()):
            want_failed = 1 if host in failed else 0
            want_changed = changed[host] if isinstance(changed, dict) else changed
            if counts["failed"] != want_failed or counts["unreachable"]:
                self.fail(f"{title}: {host} failed={counts['failed']} "
                          f"unreachable={counts['unreachable']}, not failed={want_failed}")
            elif host not in failed and counts["changed"] != want_changed:
                self.fail(f"{title}: {host} changed={counts['changed']}, not {want_changed}")
        if (status == 0) != (not failed):
            self.fail(f"{title}: ansible-playbook exited {status}")

    def check_files(self):
        """What quillora-cli reads back from every host's files."""
        for host, directory in self.hosts.items():
            for name, want in EXPECTED.items():
                shown = self.cli_json(directory, "show", "--json", "--", name)
                got = shown and {key: shown.get(key) for key in want}
                if got != want:
                    self.fail(f"{host}: {name} holds {got}, not {want}")
            listed = self.cli_json(directory, "list", "--json") or {}
            if any(entry["name"] == "Night sky" for entry in listed.get("configurations", [])):
                self.fail(f"{host}: Night sky is still stored")
            status = self.cli_json(directory, "status", "--json") or {}
            if status.get("name") != "Copy stand":
                self.fail(f"{host}: the host file names {status.get('name')!r}, not Copy stand")

    def cli_json(self, directory, *arguments):
        done = common.run_bounded([self.cli, *arguments], 30, cwd=directory,
                                  env=dict(os.environ, LC_ALL="C.UTF-8"))
        if done.returncode != 0:
            self.fail(f"quillora-cli {' '.join(arguments)} in {directory} exited "
                      f"{done.returncode}: {done.stderr.decode(errors='replace').strip()}")
            return None
        return json.loads(done.stdout)

    def check_mode(self, title, changed, lines, *options):
        before = self.fingerprints()
        status, out, recap = self.playbook(title, "--check", "--diff", *options)
        self.expect(title, status, recap, changed)
        self.compare(title, before, self.fingerprints(), self.hosts)
        for line in lines:
            if out.count(line) < len(self.hosts):
                self.fail(f"{title}: {out.count(line)} times {line!r}, not one a host")

    def main(self, sshd, declared):
        if not self.install_collection():
            return
        self.check_documentation()
        declared.prepare_user()
        self.prepare(sshd, declared)
        tasks = PLAYBOOK.count("      quillora.workstation.")

        self.check_mode("--check --diff", tasks, DIFF_LINES)

        status, out, recap = self.playbook("first run")
        self.expect("first run", status, recap, tasks)
        self.check_files()
        with open(sshd.log) as log:
            logins = log.read().count("Accepted publickey for root")
        if logins == 0:
            self.fail(f"{SSH_HOST} was not reached over SSH: no login in sshd's log")

        before = self.fingerprints()
        status, out, recap = self.playbook("second run")
        self.expect("second run", status, recap, 0)
        self.compare("second run", before, self.fingerprints(), self.hosts)
        # Now with every name stored: quillora-cli's own dry runs.
        self.check_mode("--check --diff, drift", 2, DRIFT_LINES, "-e", json.dumps(DRIFT))
        self.held()
        declared.main()

    def held(self):
        """The drift's run while a process holds the lock of ws2's store."""
        before = self.fingerprints()
        holder = subprocess.Popen(
            [PYTHON, "-c", LOCK_HOLDER, os.path.join(self.hosts[HELD_HOST], "quillora.txt")],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            if holder.stdout.readline().strip() != "held":
                self.fail("the lock of ws2's store could not be held")
                return
            status, out, recap = self.playbook(f"{HELD_HOST} held", "-e", json.dumps(DRIFT))
        finally:
            holder.stdin.close()
            holder.wait(10)
        self.expect(f"{HELD_HOST} held", status, recap, 2, failed=(HELD_HOST,))
        self.compare(f"{HELD_HOST} held", before, self.fingerprints(), (HELD_HOST,))
        fatal = [line for line in out.splitlines() if line.startswith("fatal: [")]
        if len(fatal) != 1 or not fatal[0].startswith(f"fatal: [{HELD_HOST}]") \
                or "Erreur E/S 32" not in fatal_message(fatal[0]):
            self.fail(f"{HELD_HOST} held: not one failure of {HELD_HOST} with error 32: {fatal}")
        else:
            say(f"  {HELD_HOST}: {fatal_message(fatal[0])}")


def fatal_message(line):
    """The msg of a line "fatal: [host]: FAILED! => {...}"."""
    try:
        return json.loads(line.split(" => ", 1)[1])["msg"]
    except (IndexError, KeyError, ValueError):
        return line


def main(options):
    common.need("ansible-playbook", "ansible-galaxy", "ansible-doc", package="ansible-core")
    scratch = common.scratch("ansible")
    keys = os.path.join(scratch, "ssh")
    os.mkdir(keys)
    sshd = LoopbackSshd(keys, "ansible-check")
    sshd.start()
    check = Check(options.cli, scratch)
    declared = WorkstationCheck(check, sshd)
    common.on_exit(declared.close)
    check.main(sshd, declared)
    times = ", ".join(f"{title} {seconds:.1f} s" for title, seconds in check.times)
    summary = f"{len(declared.hosts)} hosts; {times}"
    if check.failures:
        raise common.Failed(f"{len(check.failures)} failures; {summary}")
    return summary
