"""The workstation module's part of the Ansible check (ansible.py): a workstation's
whole set of configurations and the applied one in one task
(quillora.workstation.workstation, with create, exclusive and applied).

It runs on the four workstations of the first playbook, as that playbook
left them, and on two more: ws5, a local directory with the demo's host file
and no store; ws6, the same reached over SSH as a login user of the check's
own (made with useradd, a sudo rule of its own, both removed afterwards)
whose directory it is, with become. Where no such user can log in and sudo,
ws6 is left out, saying so.
1. The captions that the module ticks are those of quillora-cli help save,
   in flag order.
2. --check --diff, then the run: each host's result with check mode (steps,
   store and applied name before and after, backup) and its printed diff are
   those of the run; nothing changed with check mode; then quillora-cli reads
   back the configurations, their order and the applied name; ws5 and ws6
   got a store, and on ws6 the store and photo1.bak are the user's.
3. Drift by hand: on ws1 Studio saved and applied with other ticks, on ws2 a
   configuration added. --check --diff then shows those two alone changing,
   as the run then does, result for result; a last run changes nothing.
"""
import importlib.util
import json
import os
import pwd
import re
import shutil
import subprocess

from . import common
from .common import REPO, say
from .sshd import SSH_OPTIONS

# The collection's own module_utils, for the captions as the modules tick them.
MODULE_UTILS = os.path.join(REPO, "dist", "ansible", "plugins", "module_utils", "quillora_cli.py")

LOCAL_HOST = "ws5"
BECOME_HOST = "ws6"
CONFIGURATIONS = [
    {"name": "Studio", "apertures": ["5,6", "8", "11"], "speeds": ["250", "125", "60"],
     "remark": "Strobes; 1/250 s"},
    {"name": "Copy stand", "apertures": ["8", "11"], "speeds": ["15", "8", "1s"],
     "remark": "Lumière du jour, réflecteur"},
    {"name": "Night sky", "apertures": ["2,8"], "speeds": ["15s", "30s"], "remark": ""},
]
APPLIED = "Studio"
PLAYBOOK = json.dumps([{
    "name": "Quillora's whole workstation in one task", "hosts": "declared",
    "gather_facts": False,
    "tasks": [{"name": "The studio's configurations and no other, Studio applied",
               "quillora.workstation.workstation": {
                   "chdir": "{{ quillora_dir }}", "executable": "{{ quillora_cli }}",
                   "create": True, "exclusive": True, "configurations": CONFIGURATIONS,
                   "applied": APPLIED}}]}], ensure_ascii=False, indent=1)
# What check mode must tell as the run then does it.
RESULT_KEYS = ("changed", "created", "configurations", "before", "after", "backup_replaced")
STATUS_LINE = re.compile(r"^(changed|ok|fatal): \[([^\]]+)\]")


def module_utils():
    """The collection's quillora_cli module, loaded from its file (it imports
    ansible, so only once the check knows that ansible-core is there)."""
    spec = importlib.util.spec_from_file_location("quillora_cli", MODULE_UTILS)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def help_captions(text, option, next_option):
    """The captions that quillora-cli help save lists after option."""
    found = re.search(re.escape(option) + r" CAPTION\s+[^:]*:(.*?)\n\s*" + re.escape(next_option),
                      text, re.DOTALL)
    return tuple(found[1].split()) if found else ()


def printed_diffs(out):
    """What the default callback printed before each host's status line of
    the one task: that host's diff."""
    diffs, lines = {}, []
    for line in out.splitlines():
        status = STATUS_LINE.match(line)
        if status:
            diffs[status[2]] = "\n".join(lines)
            lines = []
        elif line.startswith(("TASK [", "PLAY [")):
            lines = []
        else:
            lines.append(line)
    return diffs


class LoginUser:
    """A user who logs in with the check's key and becomes root by sudo
    without a password; close() removes the user and the sudo rule."""

    def __init__(self, home):
        self.name = f"qlcheck{os.getpid()}"
        self.home = home
        self.rule = f"/etc/sudoers.d/{self.name}"
        self.made = False

    def make(self):
        """None when made, else why not."""
        for program in ("useradd", "userdel", "sudo"):
            if common.program(program) is None:
                return f"no {program}"
        # "*": no password, but not a locked account, which sshd without PAM refuses.
        done = subprocess.run(["useradd", "-m", "-d", self.home, "-s", "/bin/sh", "-p", "*",
                               self.name], capture_output=True, text=True, timeout=30)
        if done.returncode != 0:
            return f"useradd exited {done.returncode}: {done.stderr.strip()}"
        self.made = True
        with open(os.open(self.rule, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o440), "w") as file:
            file.write(f"{self.name} ALL=(root) NOPASSWD: ALL\n")
        return None

    def ids(self):
        entry = pwd.getpwnam(self.name)
        return entry.pw_uid, entry.pw_gid

    def close(self):
        if os.path.exists(self.rule):
            os.remove(self.rule)
        if self.made:
            done = subprocess.run(["userdel", self.name], capture_output=True, text=True,
                                  timeout=30)
            if done.returncode != 0:
                say(f"workstation: userdel {self.name}: {done.stderr.strip()}")
            self.made = False


class WorkstationCheck:
    def __init__(self, check, sshd):
        self.check, self.sshd = check, sshd
        self.hosts = dict(check.hosts)
        self.hosts[LOCAL_HOST] = os.path.join(check.scratch, "hosts", LOCAL_HOST)
        self.user = None
        self.utils = module_utils()

    def prepare_user(self):
        """ws6 with its login user where sshd lets that user in and sudo
        lets it become root; otherwise ws6 is left out, saying so."""
        scratch = self.check.scratch
        # sshd reads the authorized keys as the user: the way there must be open.
        for path in (scratch, os.path.dirname(self.sshd.user_key)):
            os.chmod(path, 0o711)
        os.chmod(os.path.join(os.path.dirname(self.sshd.user_key), "authorized_keys"), 0o644)
        self.user = LoginUser(os.path.join(scratch, "home-" + BECOME_HOST))
        why = self.user.make()
        if why is None:
            probe = subprocess.run(
                ["ssh", "-i", self.sshd.user_key, "-p", str(self.sshd.port),
                 *[f"-o{option}" for option in ("ControlMaster=no", *SSH_OPTIONS)],
                 f"{self.user.name}@127.0.0.1", "sudo -n true"],
                stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
            if probe.returncode != 0:
                why = f"{self.user.name} cannot log in and sudo: {probe.stderr.strip()[-300:]}"
        if why:
            say(f"workstation: {BECOME_HOST} (become) skipped: {why}")
            return
        self.hosts[BECOME_HOST] = os.path.join(scratch, "hosts", BECOME_HOST)

    def inventory(self):
        """The lines of the group declared, after the directories are made."""
        for host in (LOCAL_HOST, BECOME_HOST):
            if host in self.hosts:
                shutil.copytree(os.path.join(REPO, "demo"), self.hosts[host],
                                ignore=shutil.ignore_patterns("quillora.txt"))
        lines = ["[declared]", *self.check.hosts,
                 f"{LOCAL_HOST} ansible_connection=local quillora_dir={self.hosts[LOCAL_HOST]}"]
        if BECOME_HOST in self.hosts:
            uid, gid = self.user.ids()
            for root, directories, files in os.walk(self.hosts[BECOME_HOST]):
                for name in [root, *(os.path.join(root, entry) for entry in directories + files)]:
                    os.chown(name, uid, gid)
            lines.append(f"{BECOME_HOST} ansible_host=127.0.0.1 ansible_port={self.sshd.port} "
                         f"ansible_user={self.user.name} ansible_become=true "
                         f"ansible_become_method=sudo "
                         f"ansible_ssh_private_key_file={self.sshd.user_key} "
                         f"quillora_dir={self.hosts[BECOME_HOST]}")
        with open(os.path.join(self.check.scratch, "workstation.yml"), "w",
                  encoding="utf-8") as file:
            file.write(PLAYBOOK)
        return lines

    def close(self):
        if self.user is not None:
            self.user.close()

    # The checks ---------------------------------------------------------

    def check_captions(self):
        done = subprocess.run([self.check.cli, "help", "save"], capture_output=True, text=True,
                              timeout=30)
        listed = (help_captions(done.stdout, "--aperture", "--speed"),
                  help_captions(done.stdout, "--speed", "--remark"))
        if listed != (self.utils.APERTURES, self.utils.SPEEDS):
            self.check.fail(f"workstation: quillora-cli help save lists {listed}, the module "
                            f"ticks {(self.utils.APERTURES, self.utils.SPEEDS)}")

    def playbook(self, title, *options):
        """The recap, and each host's result and printed diff."""
        tree = os.path.join(self.check.scratch, "tree", title.replace(" ", "-"))
        status, out, recap = self.check.playbook(
            title, *options, book="workstation.yml", hosts=self.hosts,
            environment={"ANSIBLE_CALLBACKS_ENABLED": "tree", "ANSIBLE_CALLBACK_TREE_DIR": tree})
        results = {}
        for host in self.hosts:
            try:
                with open(os.path.join(tree, host), encoding="utf-8") as file:
                    results[host] = json.load(file)
            except (OSError, ValueError):
                results[host] = {}
        return status, recap, results, printed_diffs(out)

    def predicted(self, title, changed):
        """--check --diff, then the run: the same results and diffs; the
        check changes no file."""
        before = self.check.fingerprints(self.hosts)
        status, recap, checked, check_diffs = self.playbook(f"{title}, --check --diff",
                                                            "--check", "--diff")
        self.check.expect(f"{title}, --check", status, recap, changed)
        self.check.compare(f"{title}, --check", before, self.check.fingerprints(self.hosts),
                           self.hosts)
        status, recap, done, diffs = self.playbook(f"{title}, run", "--diff")
        self.check.expect(f"{title}, run", status, recap, changed)
        for host in self.hosts:
            for key in RESULT_KEYS:
                if checked[host].get(key) != done[host].get(key):
                    self.check.fail(f"{title}: {host}'s {key} with check mode "
                                    f"{checked[host].get(key)!r}, in the run "
                                    f"{done[host].get(key)!r}")
            if check_diffs.get(host) != diffs.get(host):
                self.check.fail(f"{title}: {host}'s diff with check mode:\n"
                                f"{check_diffs.get(host)}\nin the run:\n{diffs.get(host)}")
        return done

    def check_files(self):
        names = [configuration["name"] for configuration in CONFIGURATIONS]
        for host, directory in self.hosts.items():
            listed = self.check.cli_json(directory, "list", "--json") or {}
            stored = [entry["name"] for entry in listed.get("configurations", [])]
            if stored != names:
                self.check.fail(f"workstation: {host} stores {stored}, not {names}")
            for configuration in CONFIGURATIONS:
                shown = self.check.cli_json(directory, "show", "--json", "--",
                                            configuration["name"]) or {}
                utils = self.utils
                want = {"flags": utils.capability_flags(configuration["apertures"],
                                                        configuration["speeds"]),
                        "apertures": [c for c in utils.APERTURES
                                      if c in configuration["apertures"]],
                        "speeds": [c for c in utils.SPEEDS if c in configuration["speeds"]],
                        "remark": configuration["remark"]}
                got = {key: shown.get(key) for key in want}
                if got != want:
                    self.check.fail(f"workstation: {host}'s {configuration['name']} is {got}, "
                                    f"not {want}")
            status = self.check.cli_json(directory, "status", "--json") or {}
            if status.get("name") != APPLIED:
                self.check.fail(f"workstation: {host}'s host file names {status.get('name')!r}")
        if BECOME_HOST in self.hosts:
            uid = self.user.ids()[0]
            for name in ("quillora.txt", "photo1.bak"):
                owner = os.stat(os.path.join(self.hosts[BECOME_HOST], name)).st_uid
                if owner != uid:
                    self.check.fail(f"workstation: {BECOME_HOST}'s {name} belongs to uid "
                                    f"{owner}, not to {self.user.name} ({uid})")

    def drift(self):
        """Studio changed and applied by hand on ws1; a configuration added by hand on ws2."""
        by_hand = {"ws1": (("save", "Studio", "--aperture", "2", "--remark", "by hand"),
                           ("apply", "Studio")),
                   "ws2": (("save", "Extra", "--speed", "8"),)}
        for host, commands in by_hand.items():
            for command in commands:
                done = subprocess.run([self.check.cli, *command], cwd=self.hosts[host],
                                      capture_output=True, timeout=30)
                if done.returncode != 0:
                    self.check.fail(f"workstation: quillora-cli {' '.join(command)} on {host} "
                                    f"exited {done.returncode}")

    def main(self):
        self.check_captions()
        every = {host: 1 for host in self.hosts}
        done = self.predicted("workstation", every)
        self.check_files()
        created = sorted(host for host, result in done.items() if result.get("created"))
        if created != sorted({LOCAL_HOST, BECOME_HOST} & set(self.hosts)):
            self.check.fail(f"workstation: stores created on {created}")

        self.drift()
        done = self.predicted("workstation, drift",
                              dict.fromkeys(self.hosts, 0) | {"ws1": 1, "ws2": 1})
        if done.get("ws1", {}).get("after", {}).get("applied") != {
                "name": APPLIED, "flags": self.utils.capability_flags(
                    CONFIGURATIONS[0]["apertures"], CONFIGURATIONS[0]["speeds"])}:
            self.check.fail(f"workstation, drift: ws1 applied {done.get('ws1', {}).get('after')}")
        if {"name": "Extra", "step": "delete"} not in done.get("ws2", {}).get("configurations", []):
            self.check.fail(f"workstation, drift: ws2's steps "
                            f"{done.get('ws2', {}).get('configurations')}")

        before = self.check.fingerprints(self.hosts)
        status, recap, _results, _diffs = self.playbook("workstation, again")
        self.check.expect("workstation, again", status, recap, 0)
        self.check.compare("workstation, again", before, self.check.fingerprints(self.hosts),
                           self.hosts)
