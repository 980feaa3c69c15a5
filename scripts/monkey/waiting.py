"""What the window checks share: a bounded wait on a condition, and the bytes
of a working directory, to tell that nothing in it was written."""
import os
import time


class Failure(Exception):
    """A check that did not hold; its text says which."""


def wait_for(what, test, seconds=15, tolerate=()):
    """The first true value of test(), asked every 50 ms; Failure naming
    `what` after `seconds`. An exception of a kind in `tolerate` counts as
    no answer yet."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            value = test()
        except tolerate:
            value = None
        if value:
            return value
        time.sleep(0.05)
    raise Failure("timed out waiting for " + what)


def snapshot(directory):
    """Every file under `directory`, by its relative path, with its bytes."""
    files = {}
    for base, _, names in os.walk(directory):
        for name in names:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, directory)] = f.read()
    return files
