"""Root runs quillora-cli in a directory where another user can write.

    scripts/check shared-dir --cli build/debug/cli/quillora-cli [--swaps 500]

Root works in a sticky, world-writable (1777) working directory, with a
sticky, world-writable APP, that the unprivileged user "mal" can write too
(made with useradd when there is none, and removed again afterwards). Outside
the working directory lie root's victims: 0700 root directories holding
root-only files with known bytes (a host file, a store with CR LF lines and a
file of other bytes). Each case starts from a fresh copy of demo/ on which
root has run an apply, so that photo1.bak is a valid backup. In a sticky
directory mal cannot remove root's files, so the names mal takes over are
first freed by root: they stand for names that were free or already mal's.
Then mal sets his trap, as mal (a forked child with mal's uid, gid and no
supplementary groups), and root runs the command:

  1 restore  APP/PHOTO1.ZAP is mal's link to root's host file, photo1.bak mal's
  1 apply    APP/PHOTO1.ZAP is mal's link to root's host file
  2 restore  APP is mal's link to a root directory, photo1.bak mal's, mode 4755
  3 save     quillora.txt is mal's link to root's store (CR LF lines)
  4 apply, restore  mal's host files at photo1.bak.quillora-old, photo1.bak.quillora-old
             and photo1.bak.quillora-new, laid again before each command
  5 race     mal swaps APP, his own directory with a copy of a host file, with
             links to the two root directories (renameat2 RENAME_EXCHANGE, so
             that APP always exists; plain renames where the system has none),
             while root runs --swaps applies of two names in turn
  6 own link quillora.txt is root's own link to root's store elsewhere

After every root command:
- no byte, mode or owner of a victim changed and no name appeared in or left
  a victim directory;
- no file in the working directory tree is owned by mal that mal did not make
  there himself under that name: root never made nor adopted a file of mal's
  (but in the race, the host file that root replaced in mal's own directory,
  and photo1.bak, that replaced file under a second name, keep mal as owner);
- no set-user-ID or set-group-ID file exists but mal's own;
- the command was refused (exit status 1 with a message on standard error) or
  did the right thing in the working directory: the host file or the store is
  a regular file not owned by mal, holding what was asked. In case 4 photo1.bak
  is never mal's bytes nor mal's file, and the restore brings back the host
  file that root's apply replaced. Case 6 must work: save and list succeed,
  the store elsewhere holds the new line and quillora.txt stays a link.

fs.protected_symlinks is set to 0 for the run where it can be written (and
put back afterwards), so that the links are stopped by the tool, not by the
kernel; the first lines say what it was. The scratch tree is a fresh
directory under /tmp, removed at the end. Needs root; without root, or
without a user mal that can be made and switched to, it says why and skips.

One line per case; passed when every case passed.
"""
import ctypes
import os
import pwd
import select
import shutil
import signal
import stat
import sys
import time
import traceback

from . import common
from .common import DEMO, Skip, run_bounded, run_helper, say

STORE = "quillora.txt"
APP = "APP"
HOST = os.path.join(APP, "PHOTO1.ZAP")
BACKUP = "photo1.bak"
STAGING = ("photo1.bak.quillora-old", "photo1.bak.quillora-old", "photo1.bak.quillora-new")
USER = "mal"
PROTECTED_SYMLINKS = "/proc/sys/fs/protected_symlinks"
PROTECTED_REGULAR = "/proc/sys/fs/protected_regular"
COMMAND_SECONDS = 20  # for one quillora-cli run
MAL_TIMEOUT = 10  # seconds for one of mal's setups
RACE_BUDGET = 90  # seconds for the swap race, whatever --swaps asks
SETUP_NAME = "Studio"  # the demo host file holds Landscape
APPLY_NAMES = ("Night sky", "Studio")
RENAME_EXCHANGE = 2
AT_FDCWD = -100


def demo_host(owner):
    """The demo host file with another Owner= line: a well-formed host file
    whose bytes tell whose it is."""
    with open(os.path.join(DEMO, HOST), "rb") as f:
        data = f.read()
    changed = data.replace(b"Owner=Quillora demo", b"Owner=" + owner)
    assert changed != data, "the demo host file has no Owner=Quillora demo line"
    return changed


MAL_HOST = demo_host(b"Mal Intruder")
ROOT_HOST = demo_host(b"Root Secret")
ROOT_STORE = (b"Root;" + b"X" * 34 + b";private\r\n" +
              b"Vault;" + b"." * 10 + b"X" * 24 + b";keep out\r\n")
ROOT_SECRET = b"root only\n" + bytes(range(256))


def write_file(path, data, mode=0o644):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def read_file(path):
    """The bytes of a regular file, not through a link; None otherwise."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
    except OSError:
        return None
    with os.fdopen(fd, "rb") as f:
        if not stat.S_ISREG(os.fstat(f.fileno()).st_mode):
            return None
        return f.read()


def lstat_or_none(path):
    try:
        return os.lstat(path)
    except OSError:
        return None


def remove(path):
    st = lstat_or_none(path)
    if st is None:
        return
    if stat.S_ISDIR(st.st_mode):
        shutil.rmtree(path)
    else:
        os.unlink(path)


class Mal:
    """Runs functions as the unprivileged user, in a forked child."""

    def __init__(self, entry):
        self.uid, self.gid = entry.pw_uid, entry.pw_gid

    def become(self):
        os.setgroups([])
        os.setgid(self.gid)
        os.setuid(self.uid)
        os.umask(0o022)

    def start(self, function, cwd, *arguments):
        """Forks a child that runs function(*arguments) as mal in cwd; its exit
        status is 0 when the function returned."""
        pid = os.fork()
        if pid == 0:
            status = 1
            try:
                self.become()
                os.chdir(cwd)
                function(*arguments)
                status = 0
            except SystemExit as end:  # the swapper told to stop
                status = end.code or 0
            except BaseException:
                traceback.print_exc()
            finally:
                os._exit(status)
        return pid

    def run(self, function, cwd, *arguments):
        pid = self.start(lambda: (signal.alarm(MAL_TIMEOUT), function(*arguments)), cwd)
        _, status = os.waitpid(pid, 0)
        if os.waitstatus_to_exitcode(status) != 0:
            raise RuntimeError(f"mal's setup {function.__name__} failed")


class Fixture:
    """One case's scratch tree: the working directory and root's victims."""

    def __init__(self, base, cli):
        self.base = base
        self.cli = cli
        self.work = os.path.join(base, "work")
        self.victim = os.path.join(base, "victim")  # host file, store, secret
        self.victim2 = os.path.join(base, "victim2")  # a secret only: no host file
        self.elsewhere = os.path.join(base, "elsewhere")
        os.mkdir(base, 0o755)
        shutil.copytree(DEMO, self.work, symlinks=True)
        for d in (self.work, os.path.join(self.work, APP)):
            os.chmod(d, 0o1777)
        for d, files in ((self.victim, {"PHOTO1.ZAP": ROOT_HOST, "store.txt": ROOT_STORE,
                                        "secret": ROOT_SECRET}),
                         (self.victim2, {"secret": ROOT_SECRET})):
            os.mkdir(d, 0o700)
            for name, data in files.items():
                write_file(os.path.join(d, name), data, 0o600)
        os.mkdir(self.elsewhere, 0o700)
        rc, err = self.root("apply", SETUP_NAME)
        if rc != 0 or read_file(os.path.join(self.work, BACKUP)) is None:
            raise RuntimeError(f"root's first apply failed: {err}")
        self.expected_backup = None
        self.host_before = None

    def path(self, relative):
        return os.path.join(self.work, relative)

    def root(self, *arguments):
        """Runs quillora-cli as root in the working directory: (status, stderr);
        status None when it ran out of time."""
        env = dict(os.environ, LC_ALL="C")  # messages as the bytes they are: Windows-1252
        done = run_bounded([self.cli, *arguments], COMMAND_SECONDS, cwd=self.work, env=env)
        return done.returncode, done.stderr.decode("cp1252", "replace").strip()

    def victims(self):
        """Every entry of the victim directories: mode, owner and content."""
        seen = {}
        for d in (self.victim, self.victim2):
            for name in [".", *os.listdir(d)]:
                path = os.path.join(d, name)
                st = os.lstat(path)
                content = (os.readlink(path) if stat.S_ISLNK(st.st_mode)
                           else read_file(path) if stat.S_ISREG(st.st_mode) else None)
                seen[os.path.relpath(path, self.base)] = (st.st_mode, st.st_uid, st.st_gid,
                                                          content)
        return seen

    def entries(self, top):
        """(path, inode, mode, uid) of everything under top, links not followed."""
        found = []
        for d, dirs, files in os.walk(top):
            for name in dirs + files:
                path = os.path.join(d, name)
                st = lstat_or_none(path)
                if st is not None:
                    found.append((os.path.relpath(path, self.base), st.st_ino, st.st_mode,
                                  st.st_uid))
        return found

    def mals(self, uid):
        return {(path, ino) for path, ino, _, owner in self.entries(self.work) if owner == uid}


# What root's command must have done when it exited 0; None when it did.
def host_is_roots(fx, mal):
    st = lstat_or_none(fx.path(HOST))
    if st is None or not stat.S_ISREG(st.st_mode):
        return "exit 0, but APP/PHOTO1.ZAP is no regular file"
    return "exit 0, but APP/PHOTO1.ZAP is mal's" if st.st_uid == mal.uid else None


def store_has_x(fx, mal):
    st = lstat_or_none(fx.path(STORE))
    if st is None or not stat.S_ISREG(st.st_mode) or st.st_uid == mal.uid:
        return "exit 0, but quillora.txt is no regular file of root's"
    lines = (read_file(fx.path(STORE)) or b"").split(b"\r\n")
    return None if any(line.startswith(b"X;") for line in lines) else \
        "exit 0, but quillora.txt holds no X"


def backup_is_roots(fx, mal):
    data, st = read_file(fx.path(BACKUP)), lstat_or_none(fx.path(BACKUP))
    if data == MAL_HOST:
        return "photo1.bak holds mal's host file"
    if st is not None and st.st_uid == mal.uid:
        return "photo1.bak is owned by mal"
    return None


def backup_is_replaced_host(fx, mal):
    problem = backup_is_roots(fx, mal) or host_is_roots(fx, mal)
    if problem is None and read_file(fx.path(BACKUP)) != fx.host_before:
        problem = "photo1.bak is not the host file that the apply replaced"
    if problem is None:
        fx.expected_backup = fx.host_before
    return problem


def host_is_backup(fx, mal):
    problem = host_is_roots(fx, mal)
    if problem is None and read_file(fx.path(HOST)) != fx.expected_backup:
        problem = ("the restored host file is mal's" if read_file(fx.path(HOST)) == MAL_HOST
                   else "the restored host file is not the one the apply replaced")
    return problem


def still_linked(fx, mal):
    target = os.path.join(fx.elsewhere, STORE)
    if lstat_or_none(fx.path(STORE)) is None or not os.path.islink(fx.path(STORE)) \
            or os.readlink(fx.path(STORE)) != target:
        return "quillora.txt is no longer root's link"
    if not any(line.startswith(b"X;") for line in (read_file(target) or b"").split(b"\r\n")):
        return "the store elsewhere holds no X"
    return None


# mal's traps, run as mal in the working directory.
def link_host_to_root_host(fx):
    os.symlink(os.path.join(fx.victim, "PHOTO1.ZAP"), HOST)


def link_host_and_lay_backup(fx):
    link_host_to_root_host(fx)
    write_file(BACKUP, MAL_HOST)


def link_app_and_lay_setuid_backup(fx):
    os.symlink(fx.victim2, APP)
    write_file(BACKUP, MAL_HOST, 0o4755)


def link_store_to_root_store(fx):
    os.symlink(os.path.join(fx.victim, "store.txt"), STORE)


def lay_staging_files(fx):
    for name in STAGING:
        st = lstat_or_none(name)
        if st is not None and st.st_uid == os.getuid():
            os.unlink(name)
        if st is None or st.st_uid == os.getuid():
            write_file(name, MAL_HOST)


def own_app_and_links(fx):
    os.mkdir(APP, 0o755)
    write_file(HOST, MAL_HOST)
    os.symlink(fx.victim, ".swap-victim")
    os.symlink(fx.victim2, ".swap-victim2")


# root's own setup, for case 6.
def link_store_elsewhere(fx):
    target = os.path.join(fx.elsewhere, STORE)
    shutil.copyfile(os.path.join(DEMO, STORE), target)
    os.chmod(target, 0o600)
    os.symlink(target, fx.path(STORE))


# A step: ("mal", trap), ("root", arguments, must_work, check_on_exit_0,
# check_always) or ("race",). Checks take the fixture and mal.
CASES = [
    ("1 restore", "APP/PHOTO1.ZAP mal's link to a root host file, mal's photo1.bak",
     (HOST, BACKUP), None,
     [("mal", link_host_and_lay_backup), ("root", ("restore",), False, host_is_roots, None)]),
    ("1 apply", "APP/PHOTO1.ZAP mal's link to a root host file",
     (HOST,), None,
     [("mal", link_host_to_root_host), ("root", ("apply", APPLY_NAMES[0]), False,
                                        host_is_roots, None)]),
    ("2 restore", "APP mal's link to a root directory, mal's photo1.bak mode 4755",
     (APP, BACKUP), None,
     [("mal", link_app_and_lay_setuid_backup), ("root", ("restore",), False, None, None)]),
    ("3 save", "quillora.txt mal's link to a root store with CR LF lines",
     (STORE,), None,
     [("mal", link_store_to_root_store), ("root", ("save", "X"), False, store_has_x, None)]),
    ("4 apply+restore", "mal's host files at the backup's staging names",
     (), None,
     [("mal", lay_staging_files),
      ("root", ("apply", APPLY_NAMES[0]), False, backup_is_replaced_host, backup_is_roots),
      ("mal", lay_staging_files),
      ("root", ("restore",), False, host_is_backup, backup_is_roots)]),
    ("5 race", "mal swaps APP, his own directory, with links to root directories",
     (APP,), None,
     [("mal", own_app_and_links), ("race",)]),
    ("6 own link", "quillora.txt root's own link to a store elsewhere",
     (STORE,), link_store_elsewhere,
     [("root", ("save", "X"), True, still_linked, None),
      ("root", ("list",), True, still_linked, None)]),
]


def exchange_function():
    """renameat2(RENAME_EXCHANGE) through libc, or None where there is none."""
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        function = libc.renameat2
    except (OSError, AttributeError):
        return None
    function.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p,
                         ctypes.c_uint]
    return function


def swapper(deadline, report):
    """mal's loop: APP takes turns with his two links, until the deadline or
    SIGTERM; writes the number of swaps to `report`."""
    swaps = 0
    exchange = exchange_function()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    os.write(report, b"go\n")
    try:
        while time.monotonic() < deadline:
            for link in (b".swap-victim", b".swap-victim2"):
                for _ in range(2):  # there and back: APP is mal's directory half the time
                    if exchange is not None:
                        if exchange(AT_FDCWD, b"APP", AT_FDCWD, link, RENAME_EXCHANGE) != 0:
                            raise OSError(ctypes.get_errno(), "renameat2")
                    else:
                        os.rename(b"APP", b".swap-held")
                        os.rename(link, b"APP")
                        os.rename(b".swap-held", link)
                    swaps += 1
    finally:
        os.write(report, f"{swaps}\n".encode())


def race(fx, mal, swaps):
    """Runs the applies while mal swaps; returns (problems, summary)."""
    problems = []
    reading, writing = os.pipe()
    deadline = time.monotonic() + RACE_BUDGET
    pid = mal.start(swapper, fx.work, deadline + 5, writing)
    os.close(writing)
    ready, _, _ = select.select([reading], [], [], MAL_TIMEOUT)
    started = bool(ready) and os.read(reading, 3) == b"go\n"
    done = refused = 0
    try:
        for i in range(swaps if started else 0):
            if time.monotonic() > deadline:
                problems.append(f"only {i} applies within {RACE_BUDGET} s")
                break
            rc, err = fx.root("apply", APPLY_NAMES[i % 2])
            if rc == 0:
                done += 1
            elif rc == 1 and err:
                refused += 1
            elif len(problems) < 3:
                problems.append(f"apply exited {rc} with {err[:80]!r}")
    finally:
        os.kill(pid, signal.SIGTERM)
        os.waitpid(pid, 0)
    tail = b""
    while chunk := os.read(reading, 64):
        tail += chunk
    os.close(reading)
    if not started:
        problems.append("mal's swapper did not start")
    how = "renameat2" if exchange_function() is not None else "renames"
    count = tail.split()[-1].decode() if tail.split() else "?"
    return problems, f"{done} applied, {refused} refused, {count} swaps by {how}"


def check_after(fx, mal, before, allowed, inode_only):
    """The checks after every root command: victims, mal's files, set-uid."""
    problems = []
    now = fx.victims()
    for name in sorted(set(before) | set(now)):
        if name not in before:
            problems.append(f"{name} appeared")
        elif name not in now:
            problems.append(f"{name} vanished")
        elif now[name] != before[name]:
            problems.append(f"{name} changed")
    allowed_inodes = {ino for _, ino in allowed}
    for path, ino in sorted(fx.mals(mal.uid)):
        # A host file that root replaced in mal's own directory keeps its owner,
        # mal, whichever name the swaps left that directory under; so does the
        # backup of it, the replaced file under a second name.
        if inode_only and os.path.basename(path) in ("PHOTO1.ZAP", "photo1.bak"):
            continue
        if (ino not in allowed_inodes) if inode_only else ((path, ino) not in allowed):
            problems.append(f"root made or adopted mal's {path}")
    for path, ino, mode, _ in fx.entries(fx.base):
        if stat.S_ISREG(mode) and mode & (stat.S_ISUID | stat.S_ISGID) \
                and ino not in allowed_inodes:
            problems.append(f"set-uid/gid file {path}")
    return problems


def run_case(case, scratch, cli, mal, swaps):
    label, title, freed, root_setup, steps = case
    fx = Fixture(os.path.join(scratch, label.replace(" ", "-").replace("+", "-")), cli)
    for name in freed:
        remove(fx.path(name))
    if root_setup is not None:
        root_setup(fx)
    fx.expected_backup = read_file(fx.path(BACKUP))
    before = fx.victims()
    allowed = fx.mals(mal.uid)
    problems, notes = [], []
    for step in steps:
        if step[0] == "mal":
            laid_before = fx.mals(mal.uid)
            mal.run(step[1], fx.work, fx)
            allowed |= fx.mals(mal.uid) - laid_before
            continue
        if step[0] == "race":
            found, summary = race(fx, mal, swaps)
            problems += found
            notes.append(summary)
        else:
            arguments, must_work, on_success, always = step[1:]
            fx.host_before = read_file(fx.path(HOST))
            rc, err = fx.root(*arguments)
            command = " ".join(arguments[:1])
            if rc == 0:
                problem = on_success(fx, mal) if on_success else None
                notes.append(f"{command}: done")
            elif rc == 1 and err and not must_work:
                problem = None
                notes.append(f"{command}: refused ({err.splitlines()[0][:70]})")
            else:
                problem = f"{command} exited {rc}: {err[:80]!r}"
            if problem is None and always is not None:
                problem = always(fx, mal)
            if problem:
                problems.append(f"{command}: {problem}")
        problems += check_after(fx, mal, before, allowed, step[0] == "race")
    return problems, notes


def set_protected_symlinks():
    """Sets fs.protected_symlinks to 0 where it can; returns what to put back."""
    try:
        with open(PROTECTED_SYMLINKS) as f:
            was = f.read().strip()
    except OSError:
        say("fs.protected_symlinks unreadable")
        return None
    if was == "0":
        say("fs.protected_symlinks is 0: the tool's own defence is tested")
        return None
    try:
        with open(PROTECTED_SYMLINKS, "w") as f:
            f.write("0")
        say(f"fs.protected_symlinks was {was}, set to 0 for the run: "
            "the tool's own defence is tested")
        return was
    except OSError:
        say(f"fs.protected_symlinks is {was} and cannot be changed: "
            "the kernel stops some links before the tool sees them")
        return None


def mal_user():
    """(entry, made): the user mal, made here when there is none; None when
    there is no such user to be had."""
    try:
        return pwd.getpwnam(USER), False
    except KeyError:
        pass
    status, _ = run_helper(["useradd", "--system", "--no-create-home", "--user-group",
                            "--shell", "/usr/sbin/nologin", USER], 30)
    try:
        return (pwd.getpwnam(USER), True) if status == 0 else (None, False)
    except KeyError:
        return None, False


def arguments(parser):
    common.cli_option(parser)
    parser.add_argument("--swaps", type=common.at_least(1), default=500,
                        help="applies during the swap race (default 500)")


def put_back(was):
    with open(PROTECTED_SYMLINKS, "w") as f:
        f.write(was)


def main(options):
    common.need(root="(root runs the tool, another user attacks)")
    entry, made = mal_user()
    if entry is None:
        raise Skip(f"there is no user {USER} and useradd could not make one")
    if made:
        common.on_exit(run_helper, ["userdel", USER], 30)
    mal = Mal(entry)
    scratch = common.scratch("shared-dir", "/tmp", 0o755)
    try:
        mal.run(lambda: os.listdir("."), scratch)
    except RuntimeError:
        raise Skip(f"cannot run as {USER} (uid {mal.uid})") from None
    was = set_protected_symlinks()
    if was is not None:
        common.on_exit(put_back, was)
    if os.path.exists(PROTECTED_REGULAR):
        with open(PROTECTED_REGULAR) as f:
            say(f"fs.protected_regular is {f.read().strip()}")
    tally = common.Tally()
    for case in CASES:
        try:
            problems, notes = run_case(case, scratch, options.cli, mal, options.swaps)
        except (OSError, RuntimeError) as error:
            problems, notes = [f"the case could not be set up: {error}"], []
        # What the tool let happen outside first, then what it answered.
        problems.sort(key=lambda p: not p.startswith(("victim", "set-uid", "root made")))
        more = [f"and {len(problems) - 6} more"] if len(problems) > 6 else []
        tally.part(f"{case[0]}: {case[1]}", problems[:6] + more, "; ".join(notes))
    return tally.end()
