"""An apply cut between the host file's replace and the backup's promotion, recovered everywhere.

    scripts/check backup --cli build/release/cli/quillora-cli [--only CASE]...

An apply replaces APP/PHOTO1.ZAP first and makes the old host file photo1.bak
after; a process that dies in between leaves the old content at a staging
name, for the next apply or restore to settle. The cut is exact: a small
LD_PRELOAD library, built with cc into the scratch directory, wraps rename,
renameat and renameat2 and ends the process with _exit(9) at the first rename
whose destination's last component is "photo1.bak". Each case works in a
fresh copy of the demo's quillora.txt, quillora.hlp and APP/PHOTO1.ZAP. One
apply completes first, so that a photo1.bak exists (not in "first apply");
H0 is the host file then. An apply of another name is cut (exit status 9, the
host file no longer H0), the recovery runs, and then the host file must be H0
byte for byte, with no *.quillora-* name left in the working directory or APP:
- other mount: the working directory on a share that sshfs mounts twice (A
  and B) from an sshd of the check's own on 127.0.0.1
  (checks/sshd.py); the apply cut through A, restore through B;
- remount: the same share; the apply cut through A, A unmounted and mounted
  again (sshfs then gives new inode numbers), restore through A;
- exfat remount: an exFAT image on a loop device, mounted with
  mount.exfat-fuse; the apply cut, the volume mounted again, restore;
- first apply: a local directory without photo1.bak: the very first apply
  cut, then restore;
- another user: a group directory (mode 2775, files group-writable) of two
  users made for the run, A and B. A's apply is cut, then B restores:
  whatever B's exit status, H0 must still be in some file of the directory
  (B never deletes what A's apply left). Where B's restore was refused, A
  restores; either way the host file must then be H0.
Three more cases run two complete applies and a restore, the restore putting
back the host file from before the second apply:
- fixed owner: a directory that bindfs -u nobody shows as nobody's, every
  file; root runs all three;
- sudo: a directory of a user U made for the run, U's files; root applies
  twice, as sudo or Ansible's become would, and U restores; photo1.bak must
  be U's;
- rclone: a local directory through rclone mount --vfs-cache-mode off, where
  every link fails with EIO.
Every command must exit 0 but the cut apply (and B's restore). A case whose
tools the machine lacks (cc, sshd, sshfs, mkfs.exfat, bindfs, rclone, FUSE,
useradd ...) is skipped with a message; so is every case but "first apply"
without root.

Each command has 60 s, the whole run 600 s. The mounts, loop devices, users,
sshd and scratch directory are undone on every way out, Ctrl-C included.
One line per case: "CASE: passed", "CASE: FAILED: what was seen" or "CASE:
skipped: why"; passed when no case failed.
"""
import grp
import os
import pwd
import shutil
import subprocess
import time

from . import common, mounts
from .common import Failed, Skip, need, read, run_helper
from .sshd import Share

HOST = os.path.join("APP", "PHOTO1.ZAP")
BACKUP = "photo1.bak"
DEMO_FILES = ("quillora.txt", "quillora.hlp", HOST)
FIRST, CUT, OTHER = "Studio", "Portrait", "Night sky"  # stored names of the demo
CUT_STATUS = 9
COMMAND_SECONDS = 60
RUN_SECONDS = 600
CUT_LIBRARY = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>
#include <unistd.h>

static void cut_before(const char *to)
{
    const char *slash = strrchr(to, '/');
    if (strcmp(slash ? slash + 1 : to, "photo1.bak") == 0)
        _exit(9);
}

int rename(const char *from, const char *to)
{
    cut_before(to);
    return ((int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename"))(from, to);
}

int renameat(int fromdir, const char *from, int todir, const char *to)
{
    cut_before(to);
    return ((int (*)(int, const char *, int, const char *))dlsym(RTLD_NEXT, "renameat"))(
        fromdir, from, todir, to);
}

int renameat2(int fromdir, const char *from, int todir, const char *to, unsigned flags)
{
    cut_before(to);
    return ((int (*)(int, const char *, int, const char *, unsigned))dlsym(
        RTLD_NEXT, "renameat2"))(fromdir, from, todir, to, flags);
}
"""


class OutOfTime(Exception):
    pass


class Check:
    """What the cases share: running the program, and the mounts, users and
    directories made for the run, each undone at the end of the check."""

    def __init__(self, options, scratch):
        self.cli, self.scratch = options.cli, scratch
        self.demo = options.demo
        self.demo_host = read(options.demo, HOST)
        self.deadline = time.monotonic() + RUN_SECONDS
        self.made = {}  # the cut library, the share and the users, once made (or why not)
        self.faults = []  # of the case running

    # Running the program ------------------------------------------------

    def run(self, work, *arguments, user=None, cut=False):
        """(exit status, standard error on one line); status None when killed."""
        seconds = min(COMMAND_SECONDS, self.deadline - time.monotonic())
        if seconds <= 0:
            raise OutOfTime()
        environment = {"PATH": "/usr/bin:/bin", "LC_ALL": "C", "HOME": self.scratch}
        if cut:
            environment["LD_PRELOAD"] = self.once("cut", self.cut_library)
        prefix = [] if user is None else ["setpriv", f"--reuid={user.pw_uid}",
                                          f"--regid={user.pw_gid}", "--init-groups"]
        done = common.run_bounded(prefix + [self.cli, *arguments], seconds, cwd=work,
                                  env=environment, stdout=subprocess.DEVNULL,
                                  umask=0o022 if user is None else 0o002)
        lines = done.stderr.decode(errors="replace").splitlines()
        return done.returncode, " | ".join(line for line in lines if line.strip())

    def must(self, work, *arguments, user=None, who=""):
        status, error = self.run(work, *arguments, user=user)
        if status != 0:
            raise Failed(f"{who}'{' '.join(arguments)}' exited {status}: {error}")

    def cut(self, work, disk, h0, user=None, who=""):
        """The apply of CUT, cut before the backup's promotion: the host file it wrote."""
        status, error = self.run(work, "apply", CUT, user=user, cut=True)
        if status != CUT_STATUS:
            raise Failed(f"{who}cut apply exited {status}, not {CUT_STATUS}: "
                         f"{error or 'no message'}")
        host = read(disk, HOST)
        if host == h0:
            raise Failed(f"{who}cut apply left {HOST} as it was")
        return host

    def host_is(self, disk, wanted, known, after="the restore"):
        """The host file must be `wanted`, the first of `known` (label: bytes)."""
        host = read(disk, HOST)
        if host != wanted:
            label = next((label for label, data in known.items() if data == host),
                         "missing" if host is None else f"{len(host)} other bytes")
            self.faults.append(f"after {after} {HOST} is {label}, not {next(iter(known))}")

    def nothing_left(self, disk):
        left = sorted(name for name in os.listdir(disk) if ".quillora-" in name)
        left += sorted("APP/" + name for name in os.listdir(os.path.join(disk, "APP"))
                       if ".quillora-" in name)
        if left:
            self.faults.append("left behind: " + ", ".join(left))

    # What a case needs ---------------------------------------------------

    def once(self, what, make):
        """make()'s result, made at the first call; its Skip raised again at each."""
        if what not in self.made:
            try:
                self.made[what] = make()
            except Skip as skip:
                self.made[what] = skip
        if isinstance(self.made[what], Skip):
            raise Skip(str(self.made[what]))
        return self.made[what]

    def cut_library(self):
        need("cc")
        source = os.path.join(self.scratch, "cut.c")
        with open(source, "w") as file:
            file.write(CUT_LIBRARY)
        library = os.path.join(self.scratch, "cut.so")
        status, output = run_helper(["cc", "-shared", "-fPIC", "-o", library, source, "-ldl"])
        if status != 0:
            raise Skip(f"cc cannot build the cut library: {output}")
        os.chmod(library, 0o755)
        return library

    def fresh(self, work, owner=None, group=None):
        """A copy of the demo at work: the owner's files (with the group,
        group-writable and set-group-ID directories), or root's."""
        os.makedirs(os.path.join(work, "APP"))
        for name in DEMO_FILES:
            shutil.copyfile(os.path.join(self.demo, name), os.path.join(work, name))
        if owner is None:
            return work
        for directory in (work, os.path.join(work, "APP")):
            for path in [directory] + [os.path.join(directory, name)
                                       for name in os.listdir(directory) if name != "APP"]:
                os.chown(path, owner.pw_uid, group.gr_gid if group else owner.pw_gid)
                if group:
                    os.chmod(path, 0o2775 if os.path.isdir(path) else 0o664)
        return work

    def mount(self, arguments, point, log_name):
        """Mounts through a FUSE helper, unmounted at the end of the check."""
        mounts.mount(arguments, point, os.path.join(self.scratch, log_name + ".log"))

    def share(self):
        """A directory served by an sshd of the run's own and mounted with
        sshfs twice, as A and B: (the share on disk, mount points, remount)."""
        share = Share(os.path.join(self.scratch, "share"), "AB", "backup-check")
        share.start()
        return share.disk, share.mounts, share.remount

    def people(self):
        """A group and two users in it, made for the run and deleted at exit."""
        need("groupadd", "useradd", "userdel", "groupdel", "setpriv", root=True)
        tag = f"qbackup{os.getpid()}"
        common.on_exit(run_helper, ["groupdel", tag])
        status, output = run_helper(["groupadd", "--system", tag])
        if status != 0:
            raise Skip(f"groupadd failed: {output}")
        users = []
        for side in "ab":
            common.on_exit(run_helper, ["userdel", tag + side])
            status, output = run_helper(["useradd", "--system", "--no-create-home", "--gid",
                                         tag, "--shell", "/usr/sbin/nologin", tag + side])
            if status != 0:
                raise Skip(f"useradd failed: {output}")
            users.append(pwd.getpwnam(tag + side))
        return grp.getgrnam(tag), *users


# The cases ------------------------------------------------------------------

def cut_and_restore(check, apply_in, restore_in, disk, between=None, first=True):
    """An apply that completes (unless `first`), one that is cut, `between`,
    then restore: H0 back, nothing left."""
    if first:
        check.must(apply_in, "apply", FIRST)
    h0 = read(disk, HOST)
    cut = check.cut(apply_in, disk, h0)
    if between is not None:
        between()
    check.must(restore_in, "restore")
    check.host_is(disk, h0, {"H0": h0, "the cut apply's": cut, "the demo's": check.demo_host})
    check.nothing_left(disk)


def two_applies(check, work, disk, restorer=None, before_restore=None):
    """Two complete applies by root and a restore: the host file of before
    the second apply back, nothing left."""
    check.must(work, "apply", FIRST)
    h1 = read(disk, HOST)
    check.must(work, "apply", CUT)
    h2 = read(disk, HOST)
    if before_restore is not None:
        before_restore()
    check.must(work, "restore", user=restorer)
    check.host_is(disk, h1, {"the first apply's": h1, "the second apply's": h2,
                             "the demo's": check.demo_host})
    check.nothing_left(disk)


def other_mount(check):
    disk, points, _ = check.once("share", check.share)
    check.fresh(os.path.join(disk, "other-mount"))
    cut_and_restore(check, os.path.join(points["A"], "other-mount"),
                    os.path.join(points["B"], "other-mount"), os.path.join(disk, "other-mount"))


def remount(check):
    disk, points, again = check.once("share", check.share)
    work = os.path.join(points["A"], "remount")
    check.fresh(os.path.join(disk, "remount"))
    cut_and_restore(check, work, work, os.path.join(disk, "remount"),
                    between=lambda: again("A"))


def exfat_remount(check):
    need("mkfs.exfat", "mount.exfat-fuse", "losetup", "fusermount3", root=True, fuse=True)
    image, point = os.path.join(check.scratch, "exfat.img"), os.path.join(check.scratch, "exfat")
    with open(image, "wb") as file:
        file.truncate(32 << 20)
    status, output = run_helper(["mkfs.exfat", image])
    if status != 0:
        raise Skip(f"mkfs.exfat failed: {output}")
    common.on_exit(mounts.detach, image)
    device = mounts.attach(image)
    os.mkdir(point)

    def mount():
        check.mount(["mount.exfat-fuse", device, point], point, "exfat")

    def again():
        mounts.unmount(point)
        mount()
    mount()
    work = check.fresh(os.path.join(point, "work"))
    cut_and_restore(check, work, work, work, between=again)


def first_apply(check):
    work = check.fresh(os.path.join(check.scratch, "first-apply"))
    cut_and_restore(check, work, work, work, first=False)


def another_user(check):
    group, a, b = check.once("people", check.people)
    work = check.fresh(os.path.join(check.scratch, "another-user"), a, group)
    check.must(work, "apply", FIRST, user=a, who="A's ")
    h0 = read(work, HOST)
    cut = check.cut(work, work, h0, user=a, who="A's ")
    status, error = check.run(work, "restore", user=b)
    b_did = f"B's restore exited {status}" + (f": {error}" if error else "")
    files = [os.path.join(top, name) for top in (work, os.path.join(work, "APP"))
             for name in os.listdir(top) if os.path.isfile(os.path.join(top, name))]
    if not any(read(path) == h0 for path in files):
        raise Failed(f"H0 is in no file of the directory after B's restore ({b_did})")
    if status != 0:
        check.must(work, "restore", user=a, who="A's ")
    check.host_is(work, h0, {"H0": h0, "A's cut apply's": cut, "the demo's": check.demo_host},
                  after=f"the restore ({b_did})")
    check.nothing_left(work)


def fixed_owner(check):
    need("bindfs", package="Debian's package bindfs")
    need("fusermount3", root=True, fuse=True)
    try:
        pwd.getpwnam("nobody")
    except KeyError:
        raise Skip("no user nobody")
    disk = check.fresh(os.path.join(check.scratch, "fixed-owner-disk"))
    point = os.path.join(check.scratch, "fixed-owner")
    os.mkdir(point)
    check.mount(["bindfs", "-u", "nobody", disk, point], point, "bindfs")
    two_applies(check, point, disk)


def sudo(check):
    _, user, _ = check.once("people", check.people)
    work = check.fresh(os.path.join(check.scratch, "sudo"), user)

    def backup_is_users():
        owner = os.stat(os.path.join(work, BACKUP)).st_uid
        if owner != user.pw_uid:
            check.faults.append(f"{BACKUP} after root's applies is uid {owner}'s, not U's")
    two_applies(check, work, work, restorer=user, before_restore=backup_is_users)


def rclone(check):
    need("rclone", "fusermount3", root=True, fuse=True)
    disk = check.fresh(os.path.join(check.scratch, "rclone-disk"))
    point = os.path.join(check.scratch, "rclone")
    os.mkdir(point)
    check.mount(["rclone", "mount", "--daemon", "--vfs-cache-mode", "off", disk, point],
                point, "rclone")
    two_applies(check, point, disk)


CASES = {"other mount": other_mount, "remount": remount, "exfat remount": exfat_remount,
         "first apply": first_apply, "another user": another_user,
         "fixed owner": fixed_owner, "sudo": sudo, "rclone": rclone}


def arguments(parser):
    common.cli_option(parser)
    parser.add_argument("--demo", default=common.DEMO, type=os.path.abspath,
                        help="the demo directory to copy (default: REPO/demo)")
    parser.add_argument("--only", action="append", choices=list(CASES), metavar="CASE",
                        type=lambda name: name.replace("-", " "),
                        help="run this case only (repeatable): " + ", ".join(CASES))


def main(options):
    for name in DEMO_FILES:
        if not os.path.isfile(os.path.join(options.demo, name)):
            raise Failed(f"no {name} in {options.demo}")
    # Open to the users' commands and the cut library.
    check = Check(options, common.scratch("backup", mode=0o755))
    tally = common.Tally()
    for name, case in CASES.items():
        if options.only and name not in options.only:
            continue
        check.faults = []
        try:
            if time.monotonic() > check.deadline:
                raise Skip(f"out of time ({RUN_SECONDS} s for the run)")
            case(check)
        except Skip as skip:
            tally.skip(name, skip)
            continue
        except Failed as failure:
            check.faults.insert(0, str(failure))
        except OutOfTime:
            check.faults.insert(0, f"out of time ({RUN_SECONDS} s for the run)")
        tally.part(name, check.faults)
    return tally.end()
