"""An sshd of a test's own on a free port of 127.0.0.1, for scripts/share-check
and scripts/ansible-check: a host key and an authorized key made for the run
in a directory of the test's, root logs in with that key alone."""
import os
import shutil
import socket
import subprocess
import time

SSH_OPTIONS = ("StrictHostKeyChecking=no", "UserKnownHostsFile=/dev/null", "BatchMode=yes",
               "IdentitiesOnly=yes", "LogLevel=ERROR")


class SshdDoesNotStart(Exception):
    pass


def wait_for(condition, seconds, step=0.02):
    deadline = time.monotonic() + seconds
    while True:
        if condition():
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(step)


def tail(path, lines=5):
    try:
        with open(path, errors="replace") as file:
            return " | ".join(file.read().strip().splitlines()[-lines:])
    except OSError:
        return ""


def sshd_path():
    return shutil.which("sshd") or shutil.which("sshd", path="/usr/sbin:/sbin")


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
        """Raises SshdDoesNotStart, with the end of its log."""
        for name in ("host_key", "user_key"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", self.comment,
                            "-f", os.path.join(self.keys, name)],
                           check=True, timeout=30, stdin=subprocess.DEVNULL)
        shutil.copyfile(self.user_key + ".pub", os.path.join(self.keys, "authorized_keys"))
        if not os.path.isdir("/run/sshd"):  # sshd's privilege separation directory
            os.mkdir("/run/sshd", 0o755)
            self.made_run_sshd = True
        log = self.log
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
            with open(log, "w") as output:
                self.process = subprocess.Popen([sshd_path(), "-D", "-e", "-f", config],
                                                stdin=subprocess.DEVNULL, stdout=output,
                                                stderr=subprocess.STDOUT)
            if wait_for(lambda: self.process.poll() is not None or answers(self.port), 10):
                if self.process.poll() is None:
                    return
            self.stop()
        raise SshdDoesNotStart(f"sshd does not start: {tail(log)}")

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
