"""An sshd of a check's own on a free port of 127.0.0.1 (a host key and an
authorized key made for the run in a directory of the check's, root logs in
with that key alone), and a directory of this machine shared through it with
sshfs, as another machine sees it."""
import os
import shutil
import socket
import subprocess

from . import mounts
from .common import Skip, need, on_exit, program, tail, wait_for

SSH_OPTIONS = ("StrictHostKeyChecking=no", "UserKnownHostsFile=/dev/null", "BatchMode=yes",
               "IdentitiesOnly=yes", "LogLevel=ERROR")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def answers(port):
    """Whether an SSH server accepts on the port and says hello."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1) as connection:
            connection.settimeout(2)
            return connection.recv(8).startswith(b"SSH-")
    except OSError:
        return False


class LoopbackSshd:
    """Keys, configuration and log in `keys` (a directory that exists);
    `user_key` is the private key that root logs in with."""

    def __init__(self, keys, comment):
        self.keys, self.comment = keys, comment
        self.user_key = os.path.join(keys, "user_key")
        self.log = os.path.join(keys, "sshd.log")
        self.port = None
        self.process = None
        self.made_run_sshd = False

    def start(self):
        """Skip, with the end of its log, where it does not start."""
        need("ssh-keygen", "sshd", root="for its own sshd")
        on_exit(self.close)
        for name in ("host_key", "user_key"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", self.comment,
                            "-f", os.path.join(self.keys, name)],
                           check=True, timeout=30, stdin=subprocess.DEVNULL)
        shutil.copyfile(self.user_key + ".pub", os.path.join(self.keys, "authorized_keys"))
        if not os.path.isdir("/run/sshd"):  # sshd's privilege separation directory
            os.mkdir("/run/sshd", 0o755)
            self.made_run_sshd = True
        for _attempt in range(3):  # the free port may be taken before sshd binds it
            self.port = free_port()
            config = os.path.join(self.keys, "sshd_config")
            with open(config, "w") as file:
                file.write(f"Port {self.port}\nListenAddress 127.0.0.1\n"
                           f"HostKey {self.keys}/host_key\n"
                           f"AuthorizedKeysFile {self.keys}/authorized_keys\n"
                           "PermitRootLogin prohibit-password\nPubkeyAuthentication yes\n"
                           "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                           "UsePAM no\nStrictModes no\nPidFile none\nUseDNS no\n"
                           "MaxStartups 50\nSubsystem sftp internal-sftp\n")
            with open(self.log, "w") as output:
                self.process = subprocess.Popen([program("sshd"), "-D", "-e", "-f", config],
                                                stdin=subprocess.DEVNULL, stdout=output,
                                                stderr=subprocess.STDOUT)
            if wait_for(lambda: self.process.poll() is not None or answers(self.port), 10,
                        step=0.02) and self.process.poll() is None:
                return
            self.stop()
        raise Skip(f"sshd does not start: {tail(self.log)}")

    def stop(self):
        """Stops the listening sshd; the sessions it started end with their clients."""
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(5)
        self.process = None

    def close(self):
        self.stop()
        if self.made_run_sshd:
            try:
                os.rmdir("/run/sshd")
            except OSError:
                pass
            self.made_run_sshd = False


class Share:
    """`disk`, a directory under `base`, served by an sshd of the check's own
    and mounted with sshfs at base/SIDE for each of `sides`: each mount is a
    machine that sees the same files through the network and nothing of the
    other's open files, locks or caches. Undone at the end of the check."""

    def __init__(self, base, sides, comment, sshfs_options=""):
        self.keys, self.disk = os.path.join(base, "ssh"), os.path.join(base, "disk")
        self.mounts = {side: os.path.join(base, side) for side in sides}
        self.comment, self.sshfs_options = comment, sshfs_options
        self.processes = {}
        for path in (self.keys, self.disk, *self.mounts.values()):
            os.makedirs(path)
        self.sshd = LoopbackSshd(self.keys, comment)

    @staticmethod
    def need():
        """Skip where the machine lacks what a share takes."""
        need("sshfs", "ssh-keygen", "fusermount3", "sshd", root="for its own sshd", fuse=True)

    def start(self):
        """Skip where the machine lacks what it takes, or sshd or sshfs does not start."""
        self.need()
        self.sshd.start()
        on_exit(self.close)
        for side in self.mounts:
            self.mount(side)

    def mount(self, side):
        options = [f"IdentityFile={self.sshd.user_key}", f"port={self.sshd.port}", *SSH_OPTIONS]
        if self.sshfs_options:
            options.append(self.sshfs_options)
        self.processes[side] = mounts.mount(
            ["sshfs", "-f", "-o", ",".join(options), f"root@127.0.0.1:{self.disk}",
             self.mounts[side]], self.mounts[side], os.path.join(self.keys, f"sshfs-{side}.log"))

    def remount(self, side):
        """The side unmounted and mounted again: sshfs then gives new inode numbers."""
        mounts.unmount(self.mounts[side], self.processes.pop(side))
        self.mount(side)

    def close(self):
        for side, point in self.mounts.items():
            mounts.unmount(point, self.processes.pop(side, None))
        self.sshd.close()
