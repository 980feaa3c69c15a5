# -*- coding: utf-8 -*-
# Copyright: 2026 The Quillora developers
# License: Expat (MIT), see the collection's README
"""The configuration module against a table of quillora-cli answers."""

import pytest

from ansible_collections.quillora.workstation.plugins.modules.configuration import main
from ansible_collections.quillora.workstation.tests.unit.plugins.modules.fake_cli import (
    check_result, run_module)

STUDIO = {"flags": "......XXX...........XX............", "apertures": ["8", "11", "16"],
          "speeds": ["125", "60"], "remark": "$HOME ~photo"}
OLD = {"flags": "......X.............X.............", "apertures": ["8"], "speeds": ["125"],
       "remark": ""}
TASK = {"name": "Studio", "apertures": ["8", "11", "16"], "speeds": ["125", "60"],
        "remark": "$HOME ~photo"}
# The remark reaches quillora-cli as it is written, $HOME and ~ too.
SAVE = ["save", "--aperture", "8", "--aperture", "11", "--aperture", "16", "--speed", "125",
        "--speed", "60", "--remark", "$HOME ~photo", "--json"]
LIST = (["list", "--json"], (0, {"configurations": [{"name": "Studio", "nameHex": ""}]}, ""))


def saved(step, before, dry_run=False):
    return {"changed": step != "unchanged", "dryRun": dry_run, "step": step, "name": "Studio",
            "before": dict(before, remarkHex="") if before else None,
            "after": dict(STUDIO, remarkHex="")}


# id, task, check mode, calls, expected result.
CASES = [
    ("present: save with every caption and the remark",
     TASK, False, [(SAVE + ["--", "Studio"], (0, saved("replace", OLD), ""))],
     {"changed": True, "step": "replace", "before": OLD, "after": STUDIO}),
    ("present with check mode: save --dry-run",
     TASK, True, [(SAVE + ["--dry-run", "--", "Studio"], (0, saved("add", None, True), ""))],
     {"changed": True, "step": "add", "before": None}),
    ("present and stored so: unchanged",
     TASK, False, [(SAVE + ["--", "Studio"], (0, saved("unchanged", STUDIO), ""))],
     {"changed": False, "step": "unchanged"}),
    ("absent: delete",
     {"name": "Studio", "state": "absent"}, False,
     [LIST, (["delete", "--json", "--", "Studio"], (0, {"changed": True, "before": STUDIO}, ""))],
     {"changed": True, "step": "delete", "before": STUDIO, "after": None}),
    ("absent with check mode: show, no delete",
     {"name": "Studio", "state": "absent"}, True,
     [LIST, (["show", "--json", "--", "Studio"], (0, STUDIO, ""))],
     {"changed": True, "step": "delete", "before": STUDIO}),
    ("absent and not stored: nothing to do",
     {"name": "Night sky", "state": "absent"}, False, [LIST],
     {"changed": False, "step": "absent", "before": None}),
    ("a name that begins with a dash goes after --",
     {"name": "-night", "state": "absent"}, False,
     [(["list", "--json"], (0, {"configurations": [{"name": "-night"}]}, "")),
      (["delete", "--json", "--", "-night"], (0, {"changed": True, "before": OLD}, ""))],
     {"changed": True}),
    ("a save refused while another instance changes the store",
     TASK, False, [(SAVE + ["--", "Studio"], (1, "", "quillora-cli: Erreur E/S 32"))],
     {"failed": True, "changed": False, "msg": "quillora-cli: Erreur E/S 32", "rc": 1}),
    ("a save that took effect before a later step failed (exit status 3)",
     TASK, False, [(SAVE + ["--", "Studio"], (3, "", "quillora-cli: not flushed"))],
     {"failed": True, "changed": True, "rc": 3}),
]


@pytest.mark.parametrize("task, check, calls, expected", [case[1:] for case in CASES],
                         ids=[case[0] for case in CASES])
def test_configuration_does_and_reports(monkeypatch, tmp_path, task, check, calls, expected):
    result, _cli = run_module(monkeypatch, tmp_path, main, task, calls, check=check)
    check_result(result, expected, tmp_path)


def test_diff_shows_the_captions_and_the_remark(monkeypatch, tmp_path):
    calls = [(SAVE + ["--dry-run", "--", "Studio"], (0, saved("replace", OLD, True), ""))]
    result, _cli = run_module(monkeypatch, tmp_path, main, TASK, calls, check=True, diff=True)
    assert result["diff"]["before"] == "apertures: 8\nspeeds: 125\nremark: \n"
    assert result["diff"]["after"] == "apertures: 8 11 16\nspeeds: 125 60\nremark: $HOME ~photo\n"
    assert result["diff"]["after_header"] == "Studio in %s" % (tmp_path / "quillora.txt")
