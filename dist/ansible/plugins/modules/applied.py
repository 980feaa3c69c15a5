# -*- coding: utf-8 -*-
# Copyright: 2026 The Quillora developers
# License: Expat (MIT), see the collection's README

DOCUMENTATION = r'''
module: applied
short_description: The configuration that the host application's data file holds
version_added: 1.0.0
description:
  - Makes the named configuration of C(quillora.txt) the applied one, written into the host
    application's data file C(APP/PHOTO1.ZAP) as quillora-cli C(apply) writes it, the file
    it replaces kept as C(photo1.bak).
  - When the host file already holds that configuration's name and ticks, nothing is
    written and the backup stays as it is.
  - A step that quillora-cli refuses (a name that is not stored, a host file it cannot
    read, a file that another instance is changing) fails the task with its message.
  - With check mode, a name that is not stored yet is taken as stored by an earlier task of
    the play (checked, so not run); the task then reports a change, with a warning, and
    the flags it would write are not known.
options:
  name:
    description:
      - The name of a stored configuration.
    type: str
    required: true
extends_documentation_fragment:
  - quillora.workstation.cli
seealso:
  - module: quillora.workstation.configuration
author:
  - The Quillora developers (@quillora)
'''

EXAMPLES = r'''
- name: Portrait, applied on every workstation
  quillora.workstation.applied:
    chdir: /srv/photo1
    name: Portrait
'''

RETURN = r'''
name:
  description: The configuration's name.
  returned: always
  type: str
  sample: Portrait
before:
  description: What the host file held before; null when its mask is none that an apply
    writes.
  returned: always
  type: dict
  contains:
    name:
      description: The name of the set in the host file.
      type: str
      sample: Landscape
    flags:
      description: The 34 capability flags of its mask, C(X) ticked and C(.) not; null with
        check mode for a name not stored yet.
      type: str
      sample: ......XXXXX.......XXXXXXXXXX......
after:
  description: What the host file holds now (with check mode, would hold). The same keys as
    I(before).
  returned: always
  type: dict
  sample:
    name: Portrait
    flags: .XXXXX..........XXXXXX............
backup_replaced:
  description: Whether C(photo1.bak) was (with check mode, would be) replaced by the host
    file as it was before.
  returned: always
  type: bool
  sample: true
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.quillora.workstation.plugins.module_utils.quillora_cli import (
    COMMON_ARGUMENTS, HOST_FILE, STORE, QuilloraCli)


def look(state):
    return None if state is None else {"name": state["name"], "flags": state["flags"]}


def diff_text(state):
    if state is None:
        return "applied: -\n"
    return "applied: %s\nflags: %s\n" % (state["name"], state["flags"] or "(not stored yet)")


def planned(cli, name):
    """With check mode, for a name that is not stored now: an earlier task of
    the play, checked but not run, may store it. What the host file holds
    comes from quillora-cli status; the flags it would get are not known."""
    cli.module.warn("%s is not stored in %s now: with check mode, it is taken as stored by an "
                    "earlier task, and its apply as a change" % (name, cli.where(STORE)))
    status = cli.run(["status", "--json"])
    before = {"name": status["name"], "flags": status.get("flags")} if status.get("name") else None
    return dict(changed=True, before=before, after={"name": name, "flags": None})


def main():
    module = AnsibleModule(
        argument_spec=dict(name=dict(type="str", required=True), **COMMON_ARGUMENTS),
        supports_check_mode=True)
    cli = QuilloraCli(module)
    name = module.params["name"]
    if module.check_mode and name not in cli.names():
        answer = planned(cli, name)
    else:
        arguments = ["apply", "--json"] + (["--dry-run"] if module.check_mode else [])
        answer = cli.run(arguments + ["--", name])
    before, after = look(answer["before"]), look(answer["after"])
    result = dict(changed=answer["changed"], name=name, before=before,
                  after=after,
                  # quillora-cli tells what it wrote: with --dry-run, nothing. Every apply
                  # that changes the host file keeps the one it replaces.
                  backup_replaced=answer["changed"] if module.check_mode
                  else answer["backupReplaced"])
    if module._diff:
        where = cli.where(HOST_FILE)
        result["diff"] = dict(before=diff_text(before), after=diff_text(after),
                              before_header=where, after_header=where)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
