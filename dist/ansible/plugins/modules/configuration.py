# -*- coding: utf-8 -*-
# Copyright: 2026 The Quillora developers
# License: Expat (MIT), see the collection's README

DOCUMENTATION = r'''
module: configuration
short_description: A named configuration of Quillora's store, present with given ticks, or absent
version_added: 1.0.0
description:
  - Makes the named configuration of C(quillora.txt) hold exactly the apertures and shutter
    speeds given, by their captions, and the remark given; or makes it absent.
  - A configuration that already holds them is left as it is, and no file is written.
  - The store is changed through quillora-cli C(save) and C(delete), with their checks and
    their locking; a step that quillora-cli refuses fails the task with its message.
options:
  name:
    description:
      - The configuration's name, as the window and C(quillora-cli list) show it.
    type: str
    required: true
  state:
    description:
      - C(present) stores the configuration with the ticks and remark given, adding it or
        replacing what it held; C(absent) deletes it.
    type: str
    choices: [present, absent]
    default: present
  apertures:
    description:
      - The captions of the apertures to tick, as the window shows them (C("2,8"), C("5,6"));
        every other aperture is unticked. Quote them, or YAML reads C(4) as a number.
      - Ignored with I(state=absent).
    type: list
    elements: str
    default: []
  speeds:
    description:
      - The captions of the shutter speeds to tick (C("125"), C("1s")); every other speed is
        unticked.
      - Ignored with I(state=absent).
    type: list
    elements: str
    default: []
  remark:
    description:
      - The remark. An empty one when not given, as the configuration is made to hold
        exactly what the task says.
      - Ignored with I(state=absent).
    type: str
    default: ''
extends_documentation_fragment:
  - quillora.workstation.cli
seealso:
  - module: quillora.workstation.applied
author:
  - The Quillora developers (@quillora)
'''

EXAMPLES = r'''
- name: The studio set, on every workstation
  quillora.workstation.configuration:
    chdir: /srv/photo1
    name: Studio
    apertures: ["5,6", "8", "11", "16"]
    speeds: ["125", "60", "30"]
    remark: Strobes; 1/125 s is the fastest sync

- name: An old set gone
  quillora.workstation.configuration:
    chdir: /srv/photo1
    name: Night sky
    state: absent

- name: quillora-cli from elsewhere than PATH
  quillora.workstation.configuration:
    chdir: /srv/photo1
    executable: /opt/quillora/bin/quillora-cli
    name: Copy stand
    apertures: ["8"]
    speeds: ["15"]
'''

RETURN = r'''
name:
  description: The configuration's name.
  returned: always
  type: str
  sample: Studio
step:
  description:
    - What was done, or with check mode what would be done. C(add), C(replace) and
      C(unchanged) for I(state=present); C(delete) and C(absent) for I(state=absent).
  returned: always
  type: str
  sample: replace
before:
  description: What the configuration held before; null when it was not stored.
  returned: always
  type: dict
  contains:
    flags:
      description: The 34 capability flags, C(X) ticked and C(.) not, apertures first.
      type: str
      sample: .....XXXX...........XXX...........
    apertures:
      description: The captions of the ticked apertures.
      type: list
      elements: str
      sample: ["5,6", "8", "11", "16"]
    speeds:
      description: The captions of the ticked shutter speeds.
      type: list
      elements: str
      sample: ["125", "60", "30"]
    remark:
      description: The remark.
      type: str
      sample: Strobes; 1/125 s is the fastest sync
after:
  description: What the configuration holds now (with check mode, would hold); null when it
    is absent. The same keys as I(before).
  returned: always
  type: dict
  sample:
    flags: .....XXXX...........XXX...........
    apertures: ["5,6", "8", "11", "16"]
    speeds: ["125", "60", "30"]
    remark: Strobes; 1/125 s is the fastest sync
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.quillora.workstation.plugins.module_utils.quillora_cli import (
    COMMON_ARGUMENTS, STORE, QuilloraCli)

KEYS = ("flags", "apertures", "speeds", "remark")


def look(state):
    """A configuration's state as the module returns it; None stays None."""
    return None if state is None else {key: state[key] for key in KEYS}


def diff_text(state):
    if state is None:
        return ""
    return ("apertures: %s\nspeeds: %s\nremark: %s\n"
            % (" ".join(state["apertures"]) or "-", " ".join(state["speeds"]) or "-",
               state["remark"]))


def present(cli, params, check):
    arguments = ["save"]
    for caption in params["apertures"]:
        arguments += ["--aperture", caption]
    for caption in params["speeds"]:
        arguments += ["--speed", caption]
    arguments += ["--remark", params["remark"], "--json"]
    if check:
        arguments.append("--dry-run")
    answer = cli.run(arguments + ["--", params["name"]])
    return answer["changed"], answer["step"], look(answer["before"]), look(answer["after"])


def absent(cli, params, check):
    name = params["name"]
    if name not in cli.names():
        return False, "absent", None, None
    if check:
        before = cli.run(["show", "--json", "--", name])
    else:
        before = cli.run(["delete", "--json", "--", name])["before"]
    return True, "delete", look(before), None


def main():
    module = AnsibleModule(
        argument_spec=dict(
            name=dict(type="str", required=True),
            state=dict(type="str", choices=["present", "absent"], default="present"),
            apertures=dict(type="list", elements="str", default=[]),
            speeds=dict(type="list", elements="str", default=[]),
            remark=dict(type="str", default=""),
            **COMMON_ARGUMENTS),
        supports_check_mode=True)
    cli = QuilloraCli(module)
    step_for = present if module.params["state"] == "present" else absent
    changed, step, before, after = step_for(cli, module.params, module.check_mode)
    result = dict(changed=changed, name=module.params["name"], step=step, before=before,
                  after=after)
    if module._diff:
        where = "%s in %s" % (module.params["name"], cli.where(STORE))
        result["diff"] = dict(before=diff_text(before), after=diff_text(after),
                              before_header=where, after_header=where)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
