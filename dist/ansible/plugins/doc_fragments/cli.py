# -*- coding: utf-8 -*-
# Copyright: 2026 The Quillora developers
# License: Expat (MIT), see the collection's README
"""The options that every module of quillora.workstation has."""

from __future__ import annotations


class ModuleDocFragment:
    DOCUMENTATION = r'''
options:
  chdir:
    description:
      - The host application's working directory, which holds C(quillora.txt) and
        C(APP/PHOTO1.ZAP). It is passed to quillora-cli as C(-C).
      - Without it, the directory that the module runs in on the host, which is the login
        directory over SSH, and the directory of ansible-playbook with the local connection.
    type: path
  executable:
    description:
      - The quillora-cli to run on the host, as a name looked up in C(PATH) or a path.
    type: str
    default: quillora-cli
requirements:
  - quillora-cli on the managed host (the Debian package C(quillora)).
notes:
  - quillora-cli runs with C(LC_ALL=C.UTF-8) whatever the host's locale is, so names,
    captions and remarks travel as UTF-8; the store keeps them in Windows-1252, and
    quillora-cli refuses a character that Windows-1252 cannot hold.
  - When another instance of Quillora is changing a file, quillora-cli refuses at once
    (C(Erreur E/S 32)) and the task fails with that message, changing nothing.
attributes:
  check_mode:
    description: Check mode asks quillora-cli what it would do (C(--dry-run), or a look at
      the store) and changes no file.
    support: full
  diff_mode:
    description: The diff shows the state before and after, as in the return values.
    support: full
'''
