"""Offline checks of the Ansible collection: ansible-test's sanity and unit tests, ansible-lint.

    scripts/check ansible-units

The collection is quillora.workstation, in dist/ansible.

ansible-test takes a collection only at a path ending in
ansible_collections/NAMESPACE/NAME: the script copies dist/ansible to
ansible_collections/quillora/workstation in a scratch directory and runs
there, on Debian's Python 3.11, the one that ansible-core runs on:
1. ansible-test sanity --python 3.11: every sanity test of ansible-core that
   runs on this machine. For pep8, pylint, validate-modules, yamllint,
   ansible-doc, runtime-metadata and import, ansible-test fills a virtual
   environment of its own from PyPI, which this machine does not reach: the
   script lets ansible-test name each one, then makes it itself, over
   Debian's packages of the same tools (python3-pycodestyle, pylint,
   python3-voluptuous, yamllint). A test whose tool is not installed is
   skipped, naming the package.
2. ansible-test units --python 3.11: tests/unit, against a quillora-cli that
   answers from tables, so without quillora-cli and without a network.
3. ansible-lint on the collection, where Debian's package is installed.
All of it within PLAN_SECONDS; each step stops (its process group killed)
when that time is up.

Skipped, with a message, without ansible-test (ansible-core) or
/usr/bin/python3.11. Writes nothing outside its scratch directory: HOME
points there, for the caches of ansible-test and ansible-lint. Passed when
every check passed.
"""
import os
import re
import shutil
import signal
import subprocess
import time

from . import common
from .common import REPO, say

PYTHON = "/usr/bin/python3.11"
# Debian's programs, never another Python's found earlier in PATH.
SEARCH_PATH = "/usr/bin:/bin:/usr/sbin:/sbin"
PLAN_SECONDS = 90
# The sanity tests that need a virtual environment with packages, and the
# module that each needs from Debian's Python.
TOOLS = {"pep8": ("pycodestyle", "python3-pycodestyle"), "pylint": ("pylint", "pylint"),
         "validate-modules": ("voluptuous", "python3-voluptuous"),
         "runtime-metadata": ("voluptuous", "python3-voluptuous"),
         "yamllint": ("yamllint", "yamllint"), "ansible-doc": ("yaml", "python3-yaml"),
         "import": ("yaml", "python3-yaml")}
# What ansible-test units runs pytest with: --forked and -n.
UNIT_TOOLS = (("pytest", "python3-pytest"), ("xdist", "python3-pytest-xdist"),
              ("pytest_forked", "python3-pytest-forked"))
CREATED = re.compile(r'virtual environment using "venv": (\S+)')


def missing_modules(pairs):
    """The Debian packages of the modules that PYTHON cannot import."""
    modules = sorted({module for module, _package in pairs})
    probe = ("import importlib.util, sys\n"
             "print(' '.join(m for m in sys.argv[1:] if importlib.util.find_spec(m) is None))")
    done = subprocess.run([PYTHON, "-c", probe, *modules], capture_output=True, text=True,
                          timeout=30)
    absent = set(done.stdout.split())
    return {module: package for module, package in pairs if module in absent}


class Run:
    def __init__(self, scratch):
        self.scratch = scratch
        self.collection = os.path.join(scratch, "ansible_collections", "quillora", "workstation")
        self.environment = dict(os.environ, PATH=SEARCH_PATH, HOME=os.path.join(scratch, "home"),
                                LC_ALL="C.UTF-8", ANSIBLE_NOCOLOR="1")
        for name in ("PYTHONPATH", "PYTHONHOME", "VIRTUAL_ENV", "ANSIBLE_CONFIG"):
            self.environment.pop(name, None)
        self.deadline = time.monotonic() + PLAN_SECONDS
        self.failures = []

    def fail(self, text):
        self.failures.append(text)
        say(f"  FAILED: {text}")

    def run(self, command):
        """Exit status (None when stopped at the deadline) and the output,
        both streams; the whole process group is stopped with it."""
        seconds = self.deadline - time.monotonic()
        if seconds <= 0:
            return None, f"not started: the {PLAN_SECONDS} s of the plan are spent"
        process = subprocess.Popen(command, cwd=self.collection, env=self.environment,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True, start_new_session=True)
        try:
            out, _ = process.communicate(timeout=seconds)
            return process.returncode, out
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            out, _ = process.communicate()
            return None, out + f"\nstopped after {PLAN_SECONDS} s in all"

    def step(self, title, command):
        started = time.monotonic()
        status, out = self.run(command)
        say(f"{title}: exit {status}, {time.monotonic() - started:.1f} s")
        if status != 0:
            problems = [line for line in out.splitlines()
                        if line.startswith(("ERROR", "FATAL", "FAILED", "E "))]
            self.fail(f"{title}: " + "\n    ".join(problems[-30:] or out.splitlines()[-30:]))
        return status, out

    def prepare(self):
        shutil.copytree(os.path.join(REPO, "dist", "ansible"), self.collection,
                        ignore=shutil.ignore_patterns("__pycache__", "output"))
        os.mkdir(self.environment["HOME"])

    def make_environment(self, path):
        """A virtual environment where ansible-test looks for it, over
        Debian's packages, marked as filled."""
        shutil.rmtree(path, ignore_errors=True)
        subprocess.run([PYTHON, "-m", "venv", "--system-site-packages", "--without-pip", path],
                       check=True, timeout=60, env=self.environment)
        for name, text in (("meta.install.json", "[]\n"), ("meta.yaml.json", "true\n"),
                           ("marker.txt", "")):
            with open(os.path.join(path, name), "w") as file:
                file.write(text)

    def prime(self, tests):
        """Every virtual environment that the tests need, made here; ansible-test
        --prime-venvs names the next one missing by failing to fill it."""
        made = []
        while True:
            status, out = self.run(["ansible-test", "sanity", "--prime-venvs", "-v",
                                    "--python", "3.11", *[f"--test={test}" for test in tests]])
            if status == 0:
                say(f"sanity: {len(made)} virtual environments made over Debian's packages")
                return True
            named = CREATED.findall(out)
            if not named or named[-1] in made:
                self.fail("ansible-test --prime-venvs: " + " | ".join(out.splitlines()[-8:]))
                return False
            made.append(named[-1])
            self.make_environment(named[-1])

    def sanity(self):
        absent = missing_modules(TOOLS.values())
        skipped = sorted(test for test, (module, _package) in TOOLS.items() if module in absent)
        for test in skipped:
            say(f"sanity {test}: skipped: no {TOOLS[test][1]} (apt-get install {TOOLS[test][1]})")
        if not self.prime([test for test in TOOLS if test not in skipped]):
            return
        # -v: ansible-test then says of each test whether it found anything to check.
        status, out = self.step("ansible-test sanity", [
            "ansible-test", "sanity", "-v", "--python", "3.11",
            *[f"--skip-test={test}" for test in skipped]])
        blocks = out.split('Running sanity test "')[1:]
        ran = [block.split('"')[0] for block in blocks if "No tests applicable" not in block]
        idle = [block.split('"')[0] for block in blocks if "No tests applicable" in block]
        say(f"  {len(ran)} sanity tests run: {' '.join(ran)}; {len(idle)} with nothing to "
            f"check here: {' '.join(idle)}")

    def units(self):
        absent = missing_modules(UNIT_TOOLS)
        if absent:
            say(f"ansible-test units: skipped: no {' '.join(sorted(set(absent.values())))}")
            return
        status, out = self.step("ansible-test units", ["ansible-test", "units", "--python", "3.11"])
        for line in out.splitlines():
            if re.search(r"\d+ (passed|failed)", line):
                say("  " + line.strip("= "))

    def lint(self):
        if shutil.which("ansible-lint", path=SEARCH_PATH) is None:
            say("ansible-lint: skipped: not installed (apt-get install ansible-lint)")
            return
        status, out = self.step("ansible-lint", ["ansible-lint", "--offline", "--nocolor"])
        if status == 0:
            say("  " + (out.strip().splitlines() or [""])[-1])


def main(options):
    common.need("ansible-test", package="ansible-core", path=SEARCH_PATH)
    common.need(PYTHON, package="the Python of Debian's ansible-core")
    started = time.monotonic()
    run = Run(common.scratch("ansible-units"))
    run.prepare()
    run.sanity()
    run.units()
    run.lint()
    spent = f"{time.monotonic() - started:.1f} s"
    if run.failures:
        raise common.Failed(f"{len(run.failures)} failures ({spent})")
    return spent
