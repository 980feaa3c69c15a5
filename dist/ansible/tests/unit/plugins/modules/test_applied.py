# -*- coding: utf-8 -*-
# Copyright: 2026 The Quillora developers
# License: Expat (MIT), see the collection's README
"""The applied module against a table of quillora-cli answers."""

import pytest

from ansible_collections.quillora.workstation.plugins.modules.applied import main
from ansible_collections.quillora.workstation.tests.unit.plugins.modules.fake_cli import (
    check_result, run_module)

LANDSCAPE = {"name": "Landscape", "flags": "......XXXXX.......XXXXXXXXXX......"}
PORTRAIT = {"name": "Portrait", "flags": ".XXXXX..........XXXXXX............"}
STORED = (["list", "--json"], (0, {"configurations": [{"name": "Portrait"}]}, ""))


def applied(changed, dry_run=False, before=None):
    return {"changed": changed, "dryRun": dry_run, "backupReplaced": changed and not dry_run,
            "before": dict(before or LANDSCAPE, mask="", checksum=""),
            "after": dict(PORTRAIT, mask="")}


# id, check mode, calls, expected result.
CASES = [
    ("apply: the host file replaced, and the backup",
     False, [(["apply", "--json", "--", "Portrait"], (0, applied(True), ""))],
     {"changed": True, "backup_replaced": True, "before": LANDSCAPE, "after": PORTRAIT}),
    ("an apply of what the host file holds: nothing replaced",
     False, [(["apply", "--json", "--", "Portrait"], (0, applied(False, before=PORTRAIT), ""))],
     {"changed": False, "backup_replaced": False}),
    ("check mode with the name stored: apply --dry-run",
     True, [STORED, (["apply", "--json", "--dry-run", "--", "Portrait"],
                     (0, applied(True, dry_run=True), ""))],
     {"changed": True, "backup_replaced": True, "after": PORTRAIT}),
    ("check mode with the name not stored yet: taken as stored by an earlier task",
     True, [(["list", "--json"], (0, {"configurations": []}, "")),
            (["status", "--json"], (0, dict(LANDSCAPE, faults=[]), ""))],
     {"changed": True, "before": LANDSCAPE, "after": {"name": "Portrait", "flags": None}}),
    ("a host file refused: quillora-cli's message after the working directory",
     False, [(["apply", "--json", "--", "Portrait"],
              (1, {"failed": True}, "quillora-cli: APP/PHOTO1.ZAP has Unix line ends"))],
     {"failed": True, "changed": False, "msg": "quillora-cli: APP/PHOTO1.ZAP has Unix line ends"}),
    ("an apply that replaced the host file, then could not keep the backup (exit status 3)",
     False, [(["apply", "--json", "--", "Portrait"], (3, {"failed": True}, "Erreur E/S 170"))],
     {"failed": True, "changed": True, "rc": 3}),
]


@pytest.mark.parametrize("check, calls, expected", [case[1:] for case in CASES],
                         ids=[case[0] for case in CASES])
def test_applied_does_and_reports(monkeypatch, tmp_path, check, calls, expected):
    result, _cli = run_module(monkeypatch, tmp_path, main, {"name": "Portrait"}, calls,
                              check=check)
    check_result(result, expected, tmp_path)
