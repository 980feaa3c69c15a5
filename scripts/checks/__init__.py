"""The system checks of Quillora: the programs driven as users, other programs
and other machines meet them, each in scratch directories, on servers and
mounts of its own, undone on every way out. scripts/robustness and
scripts/test run them; each also runs alone:

    scripts/check --help                 the checks, one line each
    scripts/check NAME --help            what NAME checks, and its options
    scripts/check NAME [OPTIONS]         runs it

Every check ends with one line, "NAME: passed", "NAME: skipped: WHY" or
"NAME: FAILED: WHAT", and exits 0 when it passed or skipped, 1 when it
failed (common.py). The modules that several checks start from: common
(prerequisites, waits, commands, scratch directories, the entry), xserver
(Xvfb), accessible (AT-SPI and a D-Bus session), sshd (an sshd and sshfs
mounts through it), mounts (FUSE volumes and loop devices).
"""
