"""The one way the scripts start an X server: an Xvfb that picks a free
display number itself and writes it to a pipe, so that no number is guessed
and no lock file is raced for.

As a module:   process, name = xvfb.start("1024x768x24")   # name is ":N"
As a command:  python3 scripts/monkey/xvfb.py [--screen WxHxD] -- COMMAND...
               runs COMMAND with DISPLAY set to the new server, then stops it.
"""
import os
import select
import subprocess
import sys
import time

START_SECONDS = 10


def start(screen="1024x768x24"):
    """Starts an Xvfb; gives the process and its display name. Raises
    RuntimeError when it does not start within START_SECONDS."""
    read_end, write_end = os.pipe()
    process = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + START_SECONDS
    try:
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            ready, _, _ = select.select([read_end], [], [], max(left, 0))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                break
            number += chunk
    finally:
        os.close(read_end)
    if not number.strip():
        process.kill()
        process.wait()
        raise RuntimeError("Xvfb did not start")
    return process, ":" + number.decode().strip()


def stop(process):
    process.terminate()
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def main(arguments):
    screen = "1024x768x24"
    if arguments[:1] == ["--screen"]:
        screen, arguments = arguments[1], arguments[2:]
    if arguments[:1] == ["--"]:
        arguments = arguments[1:]
    if not arguments:
        print(__doc__, file=sys.stderr)
        return 2
    process, name = start(screen)
    try:
        return subprocess.run(arguments, env={**os.environ, "DISPLAY": name}).returncode
    finally:
        stop(process)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
