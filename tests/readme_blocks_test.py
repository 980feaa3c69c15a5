#!/usr/bin/env python3
"""The command blocks of README.md and of the manual pages' EXAMPLES, run as pasted.

Which blocks run:
- README.md: every fenced block whose info string is `sh` alone. A block that runs
  elsewhere says where, after the language, and is left out: `sh clone` (at the top of a
  source clone: installing, building, testing, packaging), `sh ansible` (beside an Ansible
  inventory and playbook), and so on. Blocks of another language (ini, yaml) are no
  commands. An indented code block cannot say where it runs: the test refuses one.
- A manual page: every example (.EX to .EE) of its EXAMPLES section; an example that does
  not run in the demo belongs in another section.

Each block runs in a fresh copy of demo/, with HOME a fresh scratch directory and the
quillora-cli just built first on PATH, under `bash -e`, its lines as they stand: the first
line that fails fails the test, named by its file and line.

  tests/readme_blocks_test.py CLI_DIRECTORY DEMO FILE...
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^(`{3,}|~{3,})\s*(.*)$")
LIST_ITEM = re.compile(r"^\s*([-*+]|\d+[.)])\s")

# The roff escapes that examples use, as the text they stand for.
ROFF_ESCAPES = {r"\-": "-", r"\e": "\\", r"\(aq": "'", r"\(dq": '"', r"\(ti": "~",
                r"\(ha": "^", r"\&": ""}
ROFF_ESCAPE = re.compile(r"\\(\(..|.)")

MARK = "readme-blocks-test: failed at line "


class Block:
    def __init__(self, path, first_line):
        self.path = path
        self.first_line = first_line  # the line number of the block's first line
        self.lines = []


def markdown_blocks(path):
    """The blocks of a Markdown file that run in the demo."""
    blocks, faults = [], []
    with open(path, encoding="utf-8") as text:
        lines = text.read().split("\n")
    fence = None
    block = None
    previous = ""  # the last line that is not blank, outside fences
    for number, line in enumerate(lines, 1):
        if fence is None:
            opening = FENCE.match(line)
            if opening:
                fence = opening.group(1)
                block = Block(path, number + 1) if opening.group(2) == "sh" else None
            elif (line.startswith("    ") and line.strip() and not lines[number - 2].strip()
                  and not LIST_ITEM.match(previous) and not previous.startswith(" ")):
                faults.append(f"{path}:{number}: an indented code block: fence it, and say "
                              "after the language where it runs unless that is the demo")
            if line.strip():
                previous = line
        elif line.startswith(fence[0] * len(fence)) and not line.strip(fence[0]).strip():
            fence = None
            if block is not None:
                blocks.append(block)
        elif block is not None:
            block.lines.append(line)
    return blocks, faults


def roff_text(line, path, number):
    def replace(escape):
        whole = escape.group(0)
        if whole not in ROFF_ESCAPES:
            raise ValueError(f"{path}:{number}: the roff escape {whole} in an example")
        return ROFF_ESCAPES[whole]
    return ROFF_ESCAPE.sub(replace, line)


def manual_blocks(path):
    """The examples of a manual page's EXAMPLES section."""
    blocks = []
    with open(path, encoding="utf-8") as text:
        lines = text.read().split("\n")
    section = None
    block = None
    for number, line in enumerate(lines, 1):
        if line.startswith(".SH"):
            section = line[3:].strip().strip('"')
        elif section != "EXAMPLES":
            continue
        elif line.startswith(".EX"):
            block = Block(path, number + 1)
        elif line.startswith(".EE"):
            blocks.append(block)
            block = None
        elif block is not None:
            if line.startswith((".", "'")):
                raise ValueError(f"{path}:{number}: a request inside an example")
            block.lines.append(roff_text(line, path, number))
    return blocks


def run(block, cli_directory, demo):
    """Runs a block in a fresh copy of the demo; gives the failure, or None."""
    with tempfile.TemporaryDirectory(prefix="quillora-blocks-") as scratch:
        work = os.path.join(scratch, "demo")
        home = os.path.join(scratch, "home")
        shutil.copytree(demo, work)
        os.mkdir(home)
        # The trap stands on line 1: the block's own lines follow from line 2.
        script = f"trap 'echo {MARK}$LINENO >&2' ERR\n" + "\n".join(block.lines) + "\n"
        environment = dict(os.environ, HOME=home, LC_ALL="C.UTF-8",
                           PATH=cli_directory + os.pathsep + os.environ["PATH"])
        result = subprocess.run(["bash", "-e", "-c", script], cwd=work, env=environment,
                                capture_output=True, text=True, timeout=60)
        marks = [line for line in result.stderr.splitlines() if line.startswith(MARK)]
        failed = [mark[len(MARK):] for mark in marks]
        errors = "".join(line + "\n" for line in result.stderr.splitlines()
                         if not line.startswith(MARK))
        if result.returncode == 0:
            return None
        index = int(failed[0]) - 2 if failed else len(block.lines) - 1
        index = max(0, min(index, len(block.lines) - 1))
        return (f"{block.path}:{block.first_line + index}: exit status {result.returncode} "
                f"from `{block.lines[index]}`, in the block of line {block.first_line - 1}\n"
                f"{result.stdout}{errors}")


def main():
    cli_directory, demo, *files = sys.argv[1:]
    cli_directory = os.path.abspath(cli_directory)
    failures = 0
    ran = 0
    for path in files:
        try:
            if path.endswith(".md"):
                blocks, faults = markdown_blocks(path)
                if not blocks:
                    faults.append(f"{path}: no block runs in the demo (```sh)")
            else:
                blocks, faults = manual_blocks(path), []
        except ValueError as fault:
            blocks, faults = [], [str(fault)]
        for fault in faults:
            print("FAIL:", fault)
            failures += 1
        for block in blocks:
            failure = run(block, cli_directory, demo)
            ran += 1
            if failure:
                print("FAIL:", failure)
                failures += 1
    print(f"{ran} blocks run, {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
