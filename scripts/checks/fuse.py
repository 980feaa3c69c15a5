"""quillora-cli on FAT, exFAT, NTFS and rclone volumes mounted through FUSE.

    scripts/check fuse --cli build/debug/cli/quillora-cli

For each file system (FAT16 through fusefat, exFAT through mount.exfat-fuse on
a loop device, NTFS through ntfs-3g) a fresh 32 MB image is made in a scratch
directory and mounted, and a scratch directory is mounted through rclone's
mount with --vfs-cache-mode off (no hard links: every link fails with EIO;
skipped where rclone is not installed); one scenario runs in a copy of the demo working
directory: save a new name, save over a stored one, apply the one, apply the
other, delete a third, export, import a small file, restore, status. It runs
twice on each file system:
- whole: the working directory lies on the volume;
- split: the working directory is local and only APP is the volume (the host
  file then lies on another file system than the store and photo1.bak).
Before each run APP/PHOTO1.TMP and APP/OTHER.DAT are planted: files of the
host program that the tool must not touch, even where the file system looks
names up without regard to case.

The same scenario runs in a local directory, and each run on a volume must
give the same exit status and standard output for every command, the same
bytes of quillora.txt, APP/PHOTO1.ZAP and photo1.bak, the planted files
unchanged, and no other file in the working directory or in APP (no *.tmp,
*.quillora-*, .fuse_hidden*, ...); the local run must meet the last two too.

All of it runs once as root and once as an ordinary user (quillora-fuse,
made with useradd when missing; commands run through setpriv), the volume
then mounted with uid=, gid= and umask= of that user. A file system whose
helper, /dev/fuse or loop device is missing, or that cannot be mounted, is
skipped with a message, and so is the user half when no user can be had.
Every volume is unmounted and every loop device detached at exit, also after
a failure or an interrupt.

One line per file system and user; passed when no check failed.
"""
import os
import pwd
import shutil
import tempfile

from . import common, mounts
from .common import Skip, run_helper

USER = "quillora-fuse"
IMAGE_MEGABYTES = 32
TIMEOUT = 20  # seconds, for any one command, mount or unmount
RESULTS = ("quillora.txt", os.path.join("APP", "PHOTO1.ZAP"), "photo1.bak")
# Files of the host program planted in APP before the scenario.
PLANTED = {"PHOTO1.TMP": b"host program's own temporary file\r\n",
           "OTHER.DAT": b"unrelated data of the host program\r\n"}
WORKING_FILES = {"quillora.txt", "quillora.hlp", "photo1.bak", "APP"}
APP_FILES = {"PHOTO1.ZAP"} | set(PLANTED)
IMPORTED = (b"Imported;X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.X.;from a file\r\n"
            b"Night sky;..................................;night again\r\n")
SCENARIO = (
    ("save", "Fuse check", "--ticks", "XX" + "." * 32, "--remark", "new"),
    ("save", "Studio", "--ticks", ".." + "XX" + "." * 30, "--remark", "replaced"),
    ("apply", "Fuse check"),
    ("apply", "Studio"),
    ("delete", "Landscape"),
    ("export",),
    ("import", "{import}"),
    ("restore",),
    ("status",),
)


# File systems: the tool that makes one, the helper that mounts it, whether
# that helper wants a block device, and its mount command for an image or
# device, a mount point and the options for the user ("" for root).
def fat_mount(source, point, owner):
    return ["fusefat", "-o", "rw+" + (",allow_other," + owner if owner else ""), source, point]


def exfat_mount(source, point, owner):
    return ["mount.exfat-fuse"] + (["-o", owner] if owner else []) + [source, point]


def ntfs_mount(source, point, owner):
    return ["ntfs-3g"] + (["-o", owner] if owner else []) + [source, point]


def rclone_mount(source, point, owner):
    options = []
    for option in owner.split(",") if owner else []:
        key, value = option.split("=")
        options += [f"--{key}", value]
    return ["rclone", "mount", "--daemon", "--vfs-cache-mode", "off",
            *(options + ["--allow-other"] if owner else []), source, point]


FILE_SYSTEMS = (
    ("FAT", ["mkfs.vfat", "-F", "16"], "fusefat", False, fat_mount),
    ("exFAT", ["mkfs.exfat"], "mount.exfat-fuse", True, exfat_mount),
    ("NTFS", ["mkntfs", "-F", "-Q"], "ntfs-3g", False, ntfs_mount),
    ("rclone", None, "rclone", False, rclone_mount),  # a directory, not an image
)


def arguments(parser):
    common.cli_option(parser)
    parser.add_argument("--demo", default=common.DEMO)


class Volumes:
    """The volumes mounted and the loop devices attached, undone at exit."""

    def __init__(self):
        self.undo = []
        common.on_exit(self.close)

    def mount(self, system, scratch, point, owner):
        name, make, helper, block, mount = system
        common.need(*([make[0]] if make else []), helper, fuse=True)
        image = os.path.join(scratch, name + ".img")
        if make is None:
            shutil.rmtree(image, ignore_errors=True)
            os.mkdir(image)
            os.chmod(image, 0o777)
        else:
            if os.path.exists(image):
                os.unlink(image)
            with open(image, "wb") as file:
                file.truncate(IMAGE_MEGABYTES << 20)
            status, output = run_helper(make + [image], TIMEOUT)
            if status != 0:
                raise Skip(f"{' '.join(make)} failed: {output}")
        source = image
        if block:
            self.undo.append(("loop", image))
            source = mounts.attach(image)
        try:
            mounts.mount(mount(source, point, owner), point, os.path.join(scratch, name + ".log"))
        except Skip:
            self.release()
            raise
        self.undo.append(("mount", point))

    def release(self):
        """Unmounts and detaches all, the last first: what went wrong."""
        problems = []
        while self.undo:
            kind, what = self.undo.pop()
            if kind == "loop":
                problem = mounts.detach(what)
                problems += [problem] if problem else []
            elif not mounts.unmount(what):
                problems.append(f"{what} is still mounted")
        return problems

    def close(self):
        for problem in self.release():
            common.say(problem)


# Running the scenario ------------------------------------------------------

class Runner:
    def __init__(self, cli, scratch, user):
        self.cli, self.scratch, self.user = cli, scratch, user

    def prefix(self):
        if self.user is None:
            return []
        return ["setpriv", "--reuid", str(self.user.pw_uid), "--regid", str(self.user.pw_gid),
                "--clear-groups"]

    def run(self, arguments, cwd):
        environment = {"PATH": "/usr/bin:/bin", "LC_ALL": "C", "HOME": self.scratch}
        done = common.run_bounded(self.prefix() + [self.cli] + list(arguments), TIMEOUT,
                                  cwd=cwd, env=environment)
        return done.returncode, done.stdout, done.stderr

    def give(self, path):
        """Makes the files under path the user's, but for volumes mounted
        there: their owner is the one of their mount options."""
        if self.user is None:
            return
        for top, directories, files in os.walk(path):
            directories[:] = [name for name in directories
                              if not os.path.ismount(os.path.join(top, name))]
            for name in [top] + [os.path.join(top, name) for name in directories + files]:
                os.chown(name, self.user.pw_uid, self.user.pw_gid)


def copy_demo(demo, work):
    """The demo directory's files, bytes only (FAT holds neither modes nor
    owners), and the planted files."""
    for top, directories, files in os.walk(demo):
        target = os.path.join(work, os.path.relpath(top, demo))
        os.makedirs(target, exist_ok=True)
        for name in files:
            shutil.copyfile(os.path.join(top, name), os.path.join(target, name))
    for name, data in PLANTED.items():
        with open(os.path.join(work, "APP", name), "wb") as file:
            file.write(data)


def scenario(runner, work, imported):
    """What each command gave, and the files left."""
    steps = []
    for arguments in SCENARIO:
        arguments = [imported if argument == "{import}" else argument for argument in arguments]
        steps.append((arguments, runner.run(arguments, work)))
    left = {}
    for name in RESULTS + tuple(os.path.join("APP", name) for name in PLANTED):
        try:
            with open(os.path.join(work, name), "rb") as file:
                left[name] = file.read()
        except FileNotFoundError:
            left[name] = None
    listing = (set(os.listdir(work)), set(os.listdir(os.path.join(work, "APP"))))
    return steps, left, listing


def leftovers(result):
    """What the files left break, whatever the file system."""
    _, left, (working, app) = result
    faults = [f"APP/{name} changed" if left[os.path.join("APP", name)] is not None
              else f"APP/{name} is gone"
              for name, data in PLANTED.items() if left[os.path.join("APP", name)] != data]
    extra = sorted(working - WORKING_FILES) + sorted("APP/" + name for name in app - APP_FILES)
    if extra:
        faults.append("left behind: " + ", ".join(extra))
    return faults


def compare(result, reference):
    """What the run on the volume does otherwise than the local run."""
    faults = []
    for (arguments, got), (_, wanted) in zip(result[0], reference[0]):
        shown = " ".join(arguments[:2])
        if got[0] != wanted[0]:
            said = got[2].decode(errors="replace").strip().replace("\n", " | ")
            faults.append(f"'{shown}' exit {got[0]} (local {wanted[0]}): {said}")
        elif got[1] != wanted[1]:
            faults.append(f"'{shown}' printed otherwise than locally")
    for name in RESULTS:
        if result[1][name] != reference[1][name]:
            faults.append(f"{name} differs from the local one" if result[1][name] is not None
                          else f"{name} is missing")
    return faults + leftovers(result)


def check(system, runner, volumes, reference, demo, imported):
    """The two runs on the file system: a list of faults, empty when it passes."""
    scratch, owner = runner.scratch, ""
    if runner.user is not None:
        owner = f"uid={runner.user.pw_uid},gid={runner.user.pw_gid},umask=022"
    name = system[0]
    faults = []
    for layout in ("whole", "split"):
        base = tempfile.mkdtemp(prefix=f"{name}-{layout}-", dir=scratch)
        os.chmod(base, 0o755)
        if layout == "whole":
            point = os.path.join(base, "volume")
            work = os.path.join(point, "work")
            os.mkdir(point)
        else:
            work = os.path.join(base, "work")
            point = os.path.join(work, "APP")
            os.makedirs(point)
        volumes.mount(system, scratch, point, owner)
        try:
            copy_demo(demo, work)
            if layout == "split":
                runner.give(work)
            faults += [f"{layout}: {fault}"
                       for fault in compare(scenario(runner, work, imported), reference)]
        finally:
            problems = volumes.release()
        faults += [f"{layout}: {problem}" for problem in problems]
    return faults


def the_user():
    """The ordinary user to run as, made when missing; None with why not."""
    try:
        common.need("setpriv", root=True)
        return pwd.getpwnam(USER), None
    except Skip as why:
        return None, str(why)
    except KeyError:
        pass
    status, output = run_helper(["useradd", "--system", "--user-group", "--no-create-home",
                                 "--shell", "/usr/sbin/nologin", USER])
    if status != 0:
        return None, f"useradd {USER} failed: {output}"
    return pwd.getpwnam(USER), None


def main(options):
    cli = options.cli
    scratch = common.scratch("fuse", mode=0o755)
    volumes = Volumes()  # undone before the scratch directory goes
    tally = common.Tally()
    imported = os.path.join(scratch, "imported.txt")
    with open(imported, "wb") as file:
        file.write(IMPORTED)
    user, why = the_user()
    # The first run is as whoever runs the check.
    me = "root" if os.geteuid() == 0 else f"uid-{os.geteuid()}"
    people = [(me, None)] + ([(USER, user)] if user else [])
    if user is None:
        tally.skip("user", why)
    for label, account in people:
        runner = Runner(cli, scratch, account)
        status, output = run_helper(runner.prefix() + [cli, "--version"], TIMEOUT)
        if status != 0:
            tally.skip(label, f"cannot run {cli}: {output}")
            continue
        local = tempfile.mkdtemp(prefix=f"local-{label}-", dir=scratch)
        copy_demo(options.demo, local)
        runner.give(local)
        reference = scenario(runner, local, imported)
        faults = [f"'{' '.join(arguments[:2])}' exit {result[0]}: "
                  + result[2].decode(errors="replace").strip()
                  for arguments, result in reference[0] if result[0] != 0]
        faults += leftovers(reference)
        if faults:
            tally.part(f"local {label}", faults)
            continue
        for system in FILE_SYSTEMS:
            try:
                faults = check(system, runner, volumes, reference, options.demo, imported)
            except Skip as why:
                tally.skip(f"{system[0]} {label}", why)
                continue
            tally.part(f"{system[0]} {label}", faults)
    return tally.end()
