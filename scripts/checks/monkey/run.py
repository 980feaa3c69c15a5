"""The monkey run: a seeded random stream of keys and clicks to the window program.

The stream goes to the real program under an Xvfb of its own, in a scratch
copy of the demo working directory; the program is started again whenever it
ends, and its files are checked after every run (see workdir.py).

    scripts/check monkey --program build/debug/app/quillora \\
        --cli build/debug/cli/quillora-cli --events 2000 --seed 1

Passed when every run ended with status 0, answered every input in time and
left its files as they must be. The last line gives the figures, as
--summary writes them.
"""
import collections
import os
import random
import shutil
import subprocess
import sys
import time

from .. import common
from ..xserver import XServer
from . import places
from .actions import Actions
from .program import HELP_TITLE, MAIN_TITLE, Program
from .recorder import Recorder
from .workdir import WorkDir


def arguments(parser):
    common.window_option(parser)
    parser.add_argument("--cli", required=True, type=common.executable,
                        help="quillora-cli, for the checks")
    parser.add_argument("--demo", default=common.DEMO)
    parser.add_argument("--events", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--hang-seconds", type=float, default=10,
                        help="how long the program may take to answer")
    parser.add_argument("--start-seconds", type=float, default=30)
    parser.add_argument("--wrapper", default="", help="a command to run the program under")
    parser.add_argument("--max-failures", type=int, default=3)
    parser.add_argument("--artifacts", help="where to keep the files of failed runs")
    parser.add_argument("--summary", help="a file for the figures, KEY=VALUE lines")


class Monkey:
    def __init__(self, options, xserver, scratch):
        self.options, self.x = options, xserver
        self.places = places.load(options.program)
        self.rng = random.Random(options.seed)
        self.workdir = WorkDir(os.path.join(scratch, "work"), options.demo, options.cli)
        self.recorder = Recorder(xserver.name)
        self.scratch = scratch
        self.stats = collections.Counter()
        self.failures = []

    def fail(self, run, faults, log_path, journal, store_before):
        self.failures.append((run, faults))
        for fault in faults:
            print(f"monkey: run {run}: {fault}", file=sys.stderr)
        if self.options.artifacts:
            kept = os.path.join(self.options.artifacts, f"failure-{len(self.failures)}")
            shutil.copytree(self.workdir.path, os.path.join(kept, "work"))
            shutil.copy(log_path, kept)
            with open(os.path.join(kept, "quillora.txt.before"), "wb") as file:
                file.write(store_before)
            with open(os.path.join(kept, "journal.txt"), "w") as file:
                file.write("\n".join(journal + faults) + "\n")
            print(f"monkey: kept in {kept}", file=sys.stderr)
        self.workdir.reset()

    def end_run(self, program, actions):
        """Ends a run that is still going at the end of the stream: every box
        answered, then the window closed, as a user would."""
        for _ in range(50):
            if not program.running():
                return
            windows = self.x.windows()
            self.looked.update(w.id for w in windows)
            others = [w for w in windows if w.id != program.main.id]
            on_top = [w for w in others if w.popup or w.name != HELP_TITLE]
            if on_top:
                actions.focused(on_top[-1])
                actions.key("Escape")
            else:
                actions.close(program.main)
            program.settle(self.options.hang_seconds)

    def run_once(self, run):
        log_path = os.path.join(self.scratch, f"run-{run}.log")
        command = self.options.wrapper.split() + [os.path.abspath(self.options.program)]
        self.recorder.begin()
        program = Program(command, self.workdir.path, self.x, log_path)
        faults = []
        self.looked = set()  # the windows that the looks at the window tree found
        actions = Actions(self.rng, self.x, self.stats, self.places)
        if program.wait_for_window(self.options.start_seconds, self.options.hang_seconds) is None:
            faults.append("the window did not come up")
        while not faults and program.running():
            if self.stats["events"] >= self.options.events:
                self.end_run(program, actions)
                break
            windows = self.x.windows()
            self.looked.update(w.id for w in windows)
            try:
                actions.step(program.main, windows)
            except subprocess.TimeoutExpired as error:
                faults.append(f"sending input got stuck: {error}")
                break
            self.stats["events"] += 1
            if not program.settle(self.options.hang_seconds):
                faults.append(f"no answer for {self.options.hang_seconds:g} s: the program hangs")
        if program.running():
            program.kill()
        faults += program.finish()
        # What was shown comes from the X server's record, not from the looks
        # at the window tree above (see recorder.py).
        seen = self.recorder.finish()
        if seen is None:
            faults.append("the X server's record of the windows shown did not end")
            seen = collections.defaultdict(list)
        saves, deletions = len(seen["Saved."]), len(seen["Deletion ?"])
        errors = [w for w, _ in seen[MAIN_TITLE]
                  if w != (program.main.id if program.main else None)]
        if errors:
            faults.append(f"{len(errors)} error boxes shown")
        for name, label in (("Entry box.", "prompts"), ("Not saved", "refusals"),
                            ("Quillora Help", "help")):
            self.stats[label] += len(seen[name])
        self.stats["saves"] += saves
        self.stats["deletions"] += deletions
        # Boxes that came and went between two looks: without the record,
        # the store check would have missed them. The journal tells how.
        for title in ("Saved.", "Deletion ?"):
            for window, when in seen[title]:
                if window not in self.looked:
                    self.stats["unlooked"] += 1
                    at = when - actions.started
                    print(f"monkey: run {run}: a {title!r} box came and went between two looks"
                          f" ({at:.3f} s); the input before it:", file=sys.stderr)
                    print("\n".join(line for line in actions.journal
                                    if at - 0.5 <= float(line.split()[0]) <= at), file=sys.stderr)
        self.stats["bursts"] += actions.bursts
        store_before = self.workdir.store
        faults += self.workdir.check(saves, deletions, actions.bursts)
        if faults:
            self.fail(run, faults, log_path, actions.journal, store_before)
        else:
            os.remove(log_path)

    def run(self):
        run = 0
        while self.stats["events"] < self.options.events:
            run += 1
            self.run_once(run)
            if len(self.failures) >= self.options.max_failures:
                break
        self.stats["runs"] = run
        return not self.failures


def main(options):
    scratch = common.scratch("monkey")
    xserver = XServer()
    common.on_exit(xserver.close)
    started = time.monotonic()
    monkey = Monkey(options, xserver, scratch)
    common.on_exit(monkey.recorder.close)
    passed = monkey.run()
    stats = monkey.stats
    figures = {"events": stats["events"], "runs": stats["runs"],
               "restarts": max(0, stats["runs"] - 1), "failures": len(monkey.failures),
               "saves": stats["saves"], "deletions": stats["deletions"],
               "applies": monkey.workdir.applies, "reapplies": monkey.workdir.applied_twice,
               "bursts": stats["bursts"], "unlooked": stats["unlooked"],
               "prompts": stats["prompts"],
               "refusals": stats["refusals"], "help": stats["help"],
               "seconds": round(time.monotonic() - started)}
    if options.summary:
        with open(options.summary, "w") as summary:
            summary.writelines(f"{key}={value}\n" for key, value in figures.items())
    figures = ", ".join(f"{key} {value}" for key, value in figures.items())
    if not passed:
        raise common.Failed(figures)
    return figures
