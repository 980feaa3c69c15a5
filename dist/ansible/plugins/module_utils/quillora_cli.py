# -*- coding: utf-8 -*-
# Copyright: 2026 The Quillora developers
# License: Expat (MIT), see the collection's README
"""quillora-cli as the modules of quillora.workstation run it: in the
working directory given by chdir, with its answers read as JSON and its
refusals passed on in its own words, naming that directory."""

from __future__ import annotations

import json
import os

from ansible.module_utils.common.text.converters import to_text

# quillora-cli takes and gives UTF-8 text under a UTF-8 locale, whatever the
# locale of the account that Ansible logs in with.
ENVIRONMENT = {"LC_ALL": "C.UTF-8"}

# The options that every module of the collection has.
COMMON_ARGUMENTS = {
    "chdir": {"type": "path"},
    "executable": {"type": "str", "default": "quillora-cli"},
}

# quillora-cli's exit status when a change took effect and a later step failed.
CHANGED_THEN_FAILED = 3

STORE = "quillora.txt"
HOST_FILE = "APP/PHOTO1.ZAP"

# The captions of the 34 capabilities in flag order, as quillora-cli help save
# lists them: the 14 apertures, then the 20 shutter speeds.
APERTURES = ("1", "1,4", "2", "2,8", "4", "5,6", "8", "11", "16", "22", "32", "45", "64", "91")
SPEEDS = ("8000", "4000", "2000", "1000", "500", "250", "125", "60", "30", "15", "8", "4", "2",
          "1s", "2s", "4s", "8s", "15s", "30s", "60s")


def capability_flags(apertures, speeds):
    """The 34 flags, "X" ticked and "." not, of the captions given."""
    ticked = ([caption in apertures for caption in APERTURES]
              + [caption in speeds for caption in SPEEDS])
    return "".join("X" if tick else "." for tick in ticked)


class QuilloraCli:
    def __init__(self, module):
        self.module = module
        self.chdir = module.params["chdir"]
        # Where the files are meant, for every message: on a fleet, the same
        # task may fail on one host of many.
        self.directory = os.path.abspath(self.chdir) if self.chdir else os.getcwd()
        # Whether the task changed a file already; a later failure says so.
        self.changed = False
        self.program = self._find(module.params["executable"])

    def fail(self, msg, changed=False, **details):
        self.module.fail_json(msg="In %s: %s" % (self.directory, msg),
                              changed=self.changed or changed, **details)

    def _find(self, executable):
        if "/" in executable:
            path = os.path.expanduser(executable)
            if not (os.path.isfile(path) and os.access(path, os.X_OK)):
                self.fail("there is no program %s on this host" % path)
            return path
        path = self.module.get_bin_path(executable)
        if path is None:
            self.fail("%s was not found on this host: install the quillora package, or give its "
                      "path as executable" % executable)
        return path

    def where(self, name):
        """A file of the working directory, as diffs and messages name it."""
        return os.path.join(self.directory, name)

    def command(self, arguments):
        place = ["-C", self.chdir] if self.chdir else []
        return [self.program] + place + list(arguments)

    def output(self, arguments, encoding="utf-8", answer_refused=False):
        """quillora-cli's exit status, standard output (bytes with encoding
        None) and standard error; a refusal fails the task with quillora-cli's
        own message, unless answer_refused lets exit status 1 through."""
        command = self.command(arguments)
        # Names and remarks are passed as they are: no ~ or $VARIABLE expanded.
        rc, out, err = self.module.run_command(command, environ_update=ENVIRONMENT,
                                               encoding=encoding, expand_user_and_vars=False)
        err = to_text(err, errors="surrogate_or_replace")
        if rc != 0 and not (answer_refused and rc == 1):
            self.fail(err.strip() or "quillora-cli exited with status %d" % rc,
                      changed=rc == CHANGED_THEN_FAILED, rc=rc, cmd=command,
                      stdout=to_text(out, errors="surrogate_or_replace"), stderr=err)
        if rc == 0:
            for line in err.splitlines():  # what it warns about, as the store's oddities
                if line.strip():
                    self.module.warn(line.strip())
        return rc, out, err

    def run(self, arguments, answer_refused=False):
        """quillora-cli's answer as JSON; with answer_refused, also that of
        exit status 1, where it gives one."""
        rc, out, err = self.output(arguments, answer_refused=answer_refused)
        try:
            answer = json.loads(out)
        except ValueError:
            answer = None
        # Under --json, a failure is an object {"failed": true, ...} too.
        if not isinstance(answer, dict) or answer.get("failed"):
            self.fail(err.strip() if rc else "quillora-cli gave no JSON answer", rc=rc,
                      cmd=self.command(arguments), stdout=out, stderr=err)
        return answer

    def names(self):
        return [entry["name"] for entry in self.run(["list", "--json"])["configurations"]]
