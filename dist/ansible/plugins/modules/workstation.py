# -*- coding: utf-8 -*-
# Copyright: 2026 The Quillora developers
# License: Expat (MIT), see the collection's README

DOCUMENTATION = r'''
module: workstation
short_description: A workstation's Quillora configurations, and the applied one, in one task
version_added: 1.1.0
description:
  - Makes C(quillora.txt) hold the configurations given, each with exactly the apertures,
    shutter speeds (by caption) and remark given; with I(exclusive), those alone, in the order
    given. Makes the configuration named in I(applied) the one that the host application's
    data file C(APP/PHOTO1.ZAP) holds.
  - The whole outcome is worked out first, from what quillora-cli C(export) and C(status) tell.
    Then the store changes in one rewrite through quillora-cli C(import) (C(import --exclusive)
    with I(exclusive)), and C(apply) runs only where the host file does not hold the applied
    configuration as the store will hold it. What is already so is not written.
  - With check mode nothing changes, and the task reports what the run would do, against the
    store as the task leaves it. A configuration changed by hand shows as put back, and
    I(applied) is judged by the flags that the task stores.
  - A step that quillora-cli refuses fails the task with its message, after the working
    directory. When a step fails after an earlier one changed a file, or quillora-cli exits
    with status 3 (its change took effect, then a later step failed), the task is both changed
    and failed.
options:
  configurations:
    description:
      - The configurations to store, each under a name of its own. One that is stored already
        replaces every line of its name in place; the others are added at the end, in the order
        given.
    type: list
    elements: dict
    default: []
    suboptions:
      name:
        description:
          - The configuration's name, as the window and C(quillora-cli list) show it.
        type: str
        required: true
      apertures:
        description:
          - The captions of the apertures to tick, as the window shows them; every other
            aperture is unticked.
          - Write a YAML list of quoted captions, as C(["5,6", "8"]). Ansible splits a string
            given for a list at its commas, so the string C("2,8") given as I(apertures) would
            tick the apertures 2 and 8, not the aperture 2,8; and YAML reads C(8) unquoted as a
            number.
        type: list
        elements: str
        choices: ["1", "1,4", "2", "2,8", "4", "5,6", "8", "11", "16", "22", "32", "45", "64",
                  "91"]
        default: []
      speeds:
        description:
          - The captions of the shutter speeds to tick; every other speed is unticked.
          - A fraction of a second is written as its denominator, as the window shows it (a
            photographer's 1/60 s is C("60"), 1/8000 s is C("8000"), 1/2 s is C("2")); whole
            seconds carry an s (C("1s") to C("60s")).
        type: list
        elements: str
        choices: ["8000", "4000", "2000", "1000", "500", "250", "125", "60", "30", "15", "8",
                  "4", "2", "1s", "2s", "4s", "8s", "15s", "30s", "60s"]
        default: []
      remark:
        description:
          - The one-line remark; an empty one when not given.
        type: str
        default: ''
  exclusive:
    description:
      - With C(true), the store holds the configurations given and nothing else, in the order
        given (quillora-cli C(import --exclusive)). Every other configuration, blank line and
        line without a name goes. An empty I(configurations) then empties the store.
      - With C(false), configurations that are not given stay as they are.
    type: bool
    default: false
  applied:
    description:
      - The name of the configuration to apply to C(APP/PHOTO1.ZAP), as quillora-cli C(apply)
        writes it, the replaced file kept as C(photo1.bak). It must be stored once the task is
        done, given in I(configurations) or stored already and kept.
      - Without it the host file is neither read nor changed.
    type: str
  create:
    description:
      - Makes an empty store with quillora-cli C(init) where the working directory has none (in
        any letter case), before the configurations are stored.
      - Without it, a working directory without a store fails the task with quillora-cli's
        message.
    type: bool
    default: false
extends_documentation_fragment:
  - quillora.workstation.cli
notes:
  - quillora-cli's import files are Windows-1252 bytes; the module writes them from the UTF-8
    text of the task, and fails, naming the configuration, on a character that Windows-1252
    cannot hold.
  - With C(become), quillora-cli runs as root. The files it replaces keep their owner and group;
    a backup C(photo1.bak) that root makes is given to the host file's owner, and a store that
    I(create) makes to the owner of the working directory, so that the workstation's user can
    still change them in the window.
seealso:
  - module: quillora.workstation.configuration
  - module: quillora.workstation.applied
author:
  - The Quillora developers (@quillora)
'''

EXAMPLES = r'''
- name: The studio's two configurations and no other, Studio applied
  quillora.workstation.workstation:
    chdir: /srv/photo1
    create: true
    exclusive: true
    configurations:
      - name: Studio
        apertures: ["5,6", "8", "11", "16"]
        speeds: ["125", "60", "30"]        # 1/125 s, 1/60 s and 1/30 s
        remark: Strobes; 1/125 s is the fastest sync
      - name: Copy stand
        apertures: ["8", "11"]
        speeds: ["15", "8", "1s"]
        remark: Daylight lamps, polariser
    applied: Studio

- name: One more configuration, the others kept
  quillora.workstation.workstation:
    chdir: /srv/photo1
    configurations:
      - name: Night sky
        apertures: ["2,8"]
        speeds: ["15s", "30s"]
'''

RETURN = r'''
created:
  description: Whether quillora-cli C(init) made the store (with check mode, would make it).
  returned: always
  type: bool
  sample: false
configurations:
  description:
    - What the import did to each configuration (with check mode, would do), in quillora-cli
      C(import)'s words and order. C(add), C(replace) (its line changes or moves) and
      C(unchanged) for each configuration given; with I(exclusive), C(delete) for each one that
      goes.
  returned: always
  type: list
  elements: dict
  contains:
    name:
      description: The configuration's name.
      type: str
      sample: Studio
    step:
      description: C(add), C(replace), C(unchanged) or C(delete).
      type: str
      sample: replace
  sample: [{"name": "Studio", "step": "replace"}, {"name": "Night sky", "step": "delete"}]
before:
  description: The store's lines and the applied configuration before the task.
  returned: always
  type: dict
  contains:
    store:
      description: Every line of C(quillora.txt) as C(NAME;FLAGS;REMARK), in store order; null
        where there was no store.
      type: list
      elements: str
      sample: ["Studio;.....XXXX...........XXX...........;Strobes"]
    applied:
      description: The name and the 34 flags that C(APP/PHOTO1.ZAP) holds (flags null when its
        mask is none that an apply writes); null without I(applied).
      type: dict
      sample: {"name": "Landscape", "flags": "......XXXXX.......XXXXXXXXXX......"}
after:
  description: The same after the task (with check mode, as the task would leave them).
  returned: always
  type: dict
  sample:
    store: ["Studio;.....XXXX...........XXX...........;Strobes"]
    applied: {"name": "Studio", "flags": ".....XXXX...........XXX..........."}
backup_replaced:
  description: Whether C(photo1.bak) was (with check mode, would be) replaced by the host file
    as it was before.
  returned: always
  type: bool
  sample: true
'''

import os
import stat

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.quillora.workstation.plugins.module_utils.quillora_cli import (
    APERTURES, COMMON_ARGUMENTS, HOST_FILE, SPEEDS, STORE, QuilloraCli, capability_flags)
from ansible_collections.quillora.workstation.plugins.module_utils.quillora_store import (
    LINE_END, NotStorable, exported_lines, flags_of, from_windows1252, imported, name_field,
    store_line, to_windows1252)


def given_lines(cli, configurations):
    """The import file's lines of the configurations, in their order."""
    lines, names = [], set()
    for configuration in configurations:
        name = configuration["name"]
        try:
            line = store_line(name, capability_flags(configuration["apertures"],
                                                     configuration["speeds"]),
                              configuration["remark"])
        except NotStorable as refusal:
            cli.fail("the configuration %r cannot be stored: %s" % (name, refusal))
        if name_field(line) in names:
            cli.fail("the configuration %r is given twice" % name)
        names.add(name_field(line))
        lines.append(line)
    return lines


def store_found(cli):
    """Whether the working directory holds a store, in any letter case, as
    quillora-cli finds it; where the directory cannot be listed, quillora-cli
    will say why."""
    try:
        entries = os.listdir(cli.directory)
    except OSError:
        return True
    return any(entry.lower() == STORE and os.path.exists(os.path.join(cli.directory, entry))
               for entry in entries)


def give_to_directory_owner(cli):
    """A store that root made for another user's directory becomes that
    user's, as quillora-cli gives the backups it makes as root to the host
    file's owner. Opened without following a link: what is given away is the
    file that init made."""
    if os.geteuid() != 0:
        return
    owner = os.stat(cli.directory)
    if owner.st_uid == 0:
        return
    path = os.path.join(cli.directory, STORE)
    try:
        descriptor = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
        try:
            if stat.S_ISREG(os.fstat(descriptor).st_mode):
                os.fchown(descriptor, owner.st_uid, owner.st_gid)
        finally:
            os.close(descriptor)
    except OSError as error:
        cli.fail("%s was made, but could not be given to the directory's owner: %s"
                 % (path, error.strerror))


def plan_apply(cli, applied, lines):
    """What the host file holds, what the apply would write from the store's
    final lines, and whether that differs."""
    try:
        name = to_windows1252(applied)
    except NotStorable as refusal:
        cli.fail("applied %r names no configuration that the store can hold: it %s"
                 % (applied, refusal))
    own = [line for line in lines if name_field(line) == name]
    if not own:
        cli.fail("%r cannot be applied: %s does not hold it once this task is done"
                 % (applied, STORE))
    # The last line of a name is the one that an apply reads.
    flags = flags_of(own[-1])
    status = cli.run(["status", "--json"], answer_refused=True)
    holds = (not status["faults"] and status["nameHex"] == name.hex().upper()
             and status["flags"] == flags)
    return dict(before={"name": status["name"], "flags": status["flags"]},
                after={"name": applied, "flags": flags}, changed=not holds)


def texts(lines):
    return [from_windows1252(line) for line in lines]


def store_text(lines):
    return "".join(line + "\n" for line in texts(lines or ()))


def applied_text(state):
    return "applied: %s\nflags: %s\n" % (state["name"], state["flags"] or "-") if state else ""


def import_lines(cli, lines, exclusive, check):
    """quillora-cli import of the lines: its steps, and whether the store
    changed (with check mode, would change)."""
    path = os.path.join(cli.module.tmpdir, "configurations.txt")
    with open(path, "wb") as file:
        file.write(b"".join(line + LINE_END for line in lines))
    answer = cli.run(["import", path, "--json"] + (["--exclusive"] if exclusive else [])
                     + (["--dry-run"] if check else []))
    steps = [{"name": entry["name"], "step": entry["step"]} for entry in answer["configurations"]]
    return steps, answer["changed"]


def change_store(cli, params, given, created, check):
    """The store made where it is to be, then the import: its steps, and
    whether the store changed (with check mode, would change)."""
    if created and check:  # quillora-cli has no store to plan against
        return [{"name": from_windows1252(name_field(line)), "step": "add"} for line in given], True
    if created:
        cli.output(["init"])
        cli.changed = True
        give_to_directory_owner(cli)
    if not (given or params["exclusive"]):
        return [], created
    steps, changed = import_lines(cli, given, params["exclusive"], check)
    cli.changed = cli.changed or (changed and not check)
    return steps, created or changed


def change_host_file(cli, params, apply, check):
    """The apply where it changes the host file: whether it did (with check
    mode, would), and whether it replaced the backup."""
    if not (apply and apply["changed"]):
        return False, False
    if check:
        return True, True
    answer = cli.run(["apply", "--json", "--", params["applied"]])
    cli.changed = cli.changed or answer["changed"]
    apply["after"] = {"name": answer["after"]["name"], "flags": answer["after"]["flags"]}
    return answer["changed"], answer["backupReplaced"]


def captions(choices):
    return dict(type="list", elements="str", choices=list(choices), default=[])


def main():
    module = AnsibleModule(
        argument_spec=dict(
            configurations=dict(type="list", elements="dict", default=[], options=dict(
                name=dict(type="str", required=True),
                apertures=captions(APERTURES),
                speeds=captions(SPEEDS),
                remark=dict(type="str", default=""))),
            exclusive=dict(type="bool", default=False),
            applied=dict(type="str"),
            create=dict(type="bool", default=False),
            **COMMON_ARGUMENTS),
        supports_check_mode=True)
    cli = QuilloraCli(module)
    params, check = module.params, module.check_mode

    # The whole outcome, worked out before anything changes.
    given = given_lines(cli, params["configurations"])
    created = params["create"] and not store_found(cli)
    before = None if created else exported_lines(cli.output(["export"], encoding=None)[1])
    after = imported(before or [], given, params["exclusive"])
    apply = plan_apply(cli, params["applied"], after) if params["applied"] is not None else None

    steps, store_changed = change_store(cli, params, given, created, check)
    if store_changed and not check:
        # The store as quillora-cli reads it now.
        after = exported_lines(cli.output(["export"], encoding=None)[1])
    host_changed, backup_replaced = change_host_file(cli, params, apply, check)

    result = dict(changed=store_changed or host_changed, created=created, configurations=steps,
                  backup_replaced=backup_replaced,
                  before=dict(store=None if before is None else texts(before),
                              applied=apply and apply["before"]),
                  after=dict(store=texts(after), applied=apply and apply["after"]))
    if module._diff:
        result["diff"] = [dict(before=store_text(before), after=store_text(after),
                               before_header=cli.where(STORE), after_header=cli.where(STORE))]
        if apply:
            result["diff"].append(dict(before=applied_text(apply["before"]),
                                       after=applied_text(apply["after"]),
                                       before_header=cli.where(HOST_FILE),
                                       after_header=cli.where(HOST_FILE)))
    module.exit_json(**result)


if __name__ == "__main__":
    main()
