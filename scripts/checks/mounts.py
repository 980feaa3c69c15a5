"""Volumes of the checks: FUSE mounts and loop devices, made and undone."""
import os
import subprocess

from .common import Skip, mount_points, on_exit, run_helper, tail, wait_for

SECONDS = 20  # a mount, an unmount, a helper


def mounted(point):
    """Whether something is mounted at `point`, a real path; asks the kernel,
    not the file system, which may hang."""
    return point in mount_points()


def mount(arguments, point, log):
    """Mounts through a FUSE helper that stays in the foreground or goes into
    the background once mounted, unmounted at the end of the check; its
    process. Skip, with the end of its log, where no mount comes."""
    with open(log, "ab") as output:
        process = subprocess.Popen(arguments, stdin=subprocess.DEVNULL, stdout=output,
                                   stderr=subprocess.STDOUT)
    on_exit(unmount, point, process)
    # The helper's start, then the mount.
    wait_for(lambda: mounted(point) or process.poll() not in (None, 0), 2 * SECONDS)
    if not mounted(point):
        unmount(point, process)
        raise Skip(f"{arguments[0]} cannot mount {point}: {tail(log) or 'no mount'}")
    return process


def unmount(point, process=None):
    """Unmounts, lazily where busy, and waits for a helper that stays in the
    foreground; whether the mount is gone."""
    for attempt in (["fusermount3", "-u", point], ["umount", point],
                    ["fusermount3", "-u", "-z", point], ["umount", "-l", point]):
        if not mounted(point):
            break
        if run_helper(attempt, SECONDS)[0] == 0:  # a lazy unmount may take a moment
            wait_for(lambda: not mounted(point), SECONDS)
    if process is not None and process.poll() is None:
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    return not mounted(point)


def attach(image):
    """The loop device of a new attachment of the image; Skip where there is none."""
    status, device = run_helper(["losetup", "--find", "--show", image], SECONDS)
    if status != 0:
        raise Skip(f"no loop device: {device}")
    return device


def detach(image):
    """Detaches every loop device of the image; what went wrong, or None."""
    _, devices = run_helper(["losetup", "--noheadings", "--output", "NAME", "--associated",
                             os.path.realpath(image)], SECONDS)
    for device in devices.split():
        status, said = run_helper(["losetup", "--detach", device], SECONDS)
        if status != 0:
            return f"losetup --detach {device}: {said}"
    return None
