"""One run of the program under test: started in the working directory on the
monkey's display, watched until it ends, judged by its exit status and by what
it wrote to standard error."""
import os
import signal
import subprocess

from ..common import wait_for

MAIN_TITLE = "Quillora"
MAIN_SIZE = (598, 247)
HELP_TITLE = "Quillora Help"
# What a sanitizer, the C++ runtime or Qt writes when something went wrong.
ALARMS = (b"AddressSanitizer", b"LeakSanitizer", b"runtime error:", b"terminate called",
          b"QFATAL", b"Segmentation fault", b"ASSERT")


class Program:
    def __init__(self, command, workdir, xserver, log_path, extra_environment=None):
        self.xserver = xserver
        self.log_path = log_path
        environment = dict(xserver.environment)
        environment.update(extra_environment or {})
        self.log = open(log_path, "wb")
        self.process = subprocess.Popen(command, cwd=workdir, env=environment,
                                        stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        self.main = None
        self.killed = False

    def running(self):
        return self.process.poll() is None

    def wait_for_window(self, seconds, ping_seconds):
        """The main window, once it is shown and answers; None if it never is."""
        def shown():
            self.main = next((window for window in self.xserver.windows()
                              if window.name == MAIN_TITLE and not window.popup
                              and (window.width, window.height) == MAIN_SIZE
                              and self.xserver.ping(window.id, ping_seconds, self.running)),
                             None)
            return self.main or not self.running()
        wait_for(shown, seconds)
        return self.main

    def settle(self, seconds):
        """After an input: True once the program has taken it (it answered a
        ping, or it ended); False when it stays alive without answering."""
        # Qt answers a ping as soon as it reads it, but hands the input read
        # with it to the widgets only afterwards; the second ping is read once
        # that input has been handed on (or in the box that it opened).
        for _ in range(2):
            if not self.running():
                return True
            if not self.xserver.ping(self.main.id, seconds, self.running):
                return self.wait(seconds) is not None
        return True

    def wait(self, seconds):
        try:
            return self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        """Ends a program that hangs; SIGABRT first, for a core or a sanitizer report."""
        self.killed = True
        for sig in (signal.SIGABRT, signal.SIGKILL):
            if not self.running():
                break
            try:
                os.killpg(self.process.pid, sig)
            except ProcessLookupError:
                break
            self.wait(5)
        self.process.wait()

    def finish(self):
        """The faults of the ended run: exit status and alarming output."""
        self.log.close()
        faults = []
        code = self.process.returncode
        if self.killed:
            faults.append("the monkey had to kill the program")
        elif code < 0:
            faults.append(f"the program died of signal {signal.Signals(-code).name}")
        elif code != 0:
            faults.append(f"the program exited with status {code}")
        with open(self.log_path, "rb") as log:
            output = log.read()
        for alarm in ALARMS:
            if alarm in output:
                faults.append(f"its output says {alarm.decode()!r}")
        return faults
