# -*- coding: utf-8 -*-
# Copyright: 2026 The Quillora developers
# License: Expat (MIT), see the collection's README
"""quillora-cli as the modules of quillora.workstation run it: in the
working directory given by chdir, with its answers read as JSON and its
refusals passed on in its own words."""

from __future__ import annotations

import json
import os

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


class QuilloraCli:
    def __init__(self, module):
        self.module = module
        self.chdir = module.params["chdir"]
        self.program = self._find(module.params["executable"])

    def _find(self, executable):
        if "/" in executable:
            path = os.path.expanduser(executable)
            if not (os.path.isfile(path) and os.access(path, os.X_OK)):
                self.module.fail_json(msg="There is no program %s on this host" % path)
            return path
        path = self.module.get_bin_path(executable)
        if path is None:
            self.module.fail_json(
                msg="%s was not found on this host: install the quillora package, or give "
                    "its path as executable" % executable)
        return path

    def where(self, name):
        """A file of the working directory, as diffs and messages name it."""
        return os.path.join(self.chdir, name) if self.chdir else name

    def command(self, arguments):
        place = ["-C", self.chdir] if self.chdir else []
        return [self.program] + place + list(arguments)

    def run(self, arguments):
        """quillora-cli's answer as JSON; a refusal fails the task with
        quillora-cli's own message."""
        command = self.command(arguments)
        rc, out, err = self.module.run_command(command, environ_update=ENVIRONMENT)
        if rc != 0:
            # 3: the change took effect, then a later step failed.
            self.module.fail_json(msg=err.strip() or "quillora-cli exited with status %d" % rc,
                                  changed=rc == CHANGED_THEN_FAILED, rc=rc, cmd=command,
                                  stdout=out, stderr=err)
        for line in err.splitlines():  # what it warns about, as the store's oddities
            if line.strip():
                self.module.warn(line.strip())
        try:
            return json.loads(out)
        except ValueError:
            self.module.fail_json(msg="quillora-cli gave no JSON answer", rc=rc, cmd=command,
                                  stdout=out, stderr=err)

    def names(self):
        return [entry["name"] for entry in self.run(["list", "--json"])["configurations"]]

