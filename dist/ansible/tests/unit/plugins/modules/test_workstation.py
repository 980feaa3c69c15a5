# -*- coding: utf-8 -*-
# Copyright: 2026 The Quillora developers
# License: Expat (MIT), see the collection's README
"""The workstation module against a table of stores, host files and
quillora-cli answers: the calls it makes, the import file it writes, and
what it reports, in check mode as in the run."""

import os

import pytest

from ansible_collections.quillora.workstation.plugins.modules.workstation import main
from ansible_collections.quillora.workstation.tests.unit.plugins.modules.fake_cli import (
    IMPORT_FILE, check_result, run_module)

# The flags of the task's Studio: apertures 8, 11, 16; speeds 125 and 60.
STUDIO = "......XXX...........XX............"
# Studio as someone changed it by hand, and Landscape.
BY_HAND = "...XXXXXXX..........XXX..........."
LANDSCAPE = "......XXXXX.......XXXXXXXXXX......"
COPY_STAND = ".....XX................XX..X......"

TASK_STUDIO = {"name": "Studio", "apertures": ["16", "8", "11"], "speeds": ["125", "60"],
               "remark": "Lumière"}
TASK_COPY_STAND = {"name": "Copy stand", "apertures": ["5,6", "8"], "speeds": ["15", "8", "1s"]}
# The import file of those two, byte for byte: Windows-1252, CR LF.
IMPORTED = (b"Studio;......XXX...........XX............;Lumi\xe8re\r\n"
            b"Copy stand;.....XX................XX..X......;\r\n")

STORE = (b"Studio;...XXXXXXX..........XXX...........;Lumi\xe8re\r\n"
         b"Landscape;......XXXXX.......XXXXXXXXXX......;Tripod\r\n")
STORED = (b"Studio;......XXX...........XX............;Lumi\xe8re\r\n"
          b"Landscape;......XXXXX.......XXXXXXXXXX......;Tripod\r\n"
          b"Copy stand;.....XX................XX..X......;\r\n")
STORED_LINES = ["Studio;......XXX...........XX............;Lumière",
                "Landscape;......XXXXX.......XXXXXXXXXX......;Tripod",
                "Copy stand;.....XX................XX..X......;"]

BOTH = {"configurations": [TASK_STUDIO, TASK_COPY_STAND]}
STUDIO_APPLIED = {"configurations": [TASK_STUDIO], "applied": "Studio"}
NO_STORE = ("quillora-cli: there is no configuration store quillora.txt in the directory; run "
            "'quillora-cli init' to create an empty one there.")


def status(name, flags, faults=()):
    return {"name": name, "nameHex": name.encode("cp1252").hex().upper(), "flags": flags,
            "faults": list(faults)}


def steps(*pairs, **answer):
    return dict({"changed": True, "dryRun": False,
                 "configurations": [{"name": name, "nameHex": "", "step": step}
                                    for name, step in pairs]}, **answer)


def applied_answer(name, flags, changed=True):
    return {"changed": changed, "dryRun": False, "backupReplaced": changed,
            "after": {"name": name, "flags": flags}}


EXPORT = (["export"], (0, STORE, ""))
IMPORT = ["import", IMPORT_FILE, "--json"]
CHECK_IMPORT = IMPORT + ["--dry-run"]
STATUS = ["status", "--json"]

# id, task, check mode, store file present, calls, expected result.
CASES = [
    ("a replaced and an added configuration: one import, the store read back, the apply",
     dict(BOTH, applied="Copy stand"), False, True,
     [EXPORT, (STATUS, (0, status("Landscape", LANDSCAPE), "")),
      (IMPORT, (0, steps(("Studio", "replace"), ("Copy stand", "add")), "")),
      (["export"], (0, STORED, "")),
      (["apply", "--json", "--", "Copy stand"], (0, applied_answer("Copy stand", COPY_STAND), ""))],
     {"changed": True, "created": False, "backup_replaced": True,
      "configurations": [{"name": "Studio", "step": "replace"},
                         {"name": "Copy stand", "step": "add"}],
      "after": {"store": STORED_LINES, "applied": {"name": "Copy stand", "flags": COPY_STAND}}}),

    ("the same with check mode: quillora-cli's dry run, the store as the task would leave it",
     dict(BOTH, applied="Copy stand"), True, True,
     [EXPORT, (STATUS, (0, status("Landscape", LANDSCAPE), "")),
      (CHECK_IMPORT, (0, steps(("Studio", "replace"), ("Copy stand", "add"), dryRun=True), ""))],
     {"changed": True, "backup_replaced": True,
      "after": {"store": STORED_LINES, "applied": {"name": "Copy stand", "flags": COPY_STAND}}}),

    ("a store and a host file that hold the task already: no apply, nothing changed",
     dict(BOTH, applied="Copy stand"), False, True,
     [(["export"], (0, STORED, "")), (STATUS, (0, status("Copy stand", COPY_STAND), "")),
      (IMPORT, (0, steps(("Studio", "unchanged"), ("Copy stand", "unchanged"), changed=False),
                ""))],
     {"changed": False, "backup_replaced": False}),

    ("Studio changed by hand and applied so, with check mode: the apply of the task's flags",
     STUDIO_APPLIED, True, True,
     [EXPORT, (STATUS, (0, status("Studio", BY_HAND), "")),
      (CHECK_IMPORT, (0, steps(("Studio", "replace"), dryRun=True), ""))],
     {"changed": True, "backup_replaced": True,
      "before": {"store": ["Studio;" + BY_HAND + ";Lumière",
                           "Landscape;" + LANDSCAPE + ";Tripod"],
                 "applied": {"name": "Studio", "flags": BY_HAND}},
      "after": {"store": ["Studio;" + STUDIO + ";Lumière", "Landscape;" + LANDSCAPE + ";Tripod"],
                "applied": {"name": "Studio", "flags": STUDIO}}}),

    ("Studio changed by hand in the store only: the host file holds the task's flags, no apply",
     STUDIO_APPLIED, False, True,
     [EXPORT, (STATUS, (0, status("Studio", STUDIO), "")),
      (IMPORT, (0, steps(("Studio", "replace")), "")), (["export"], (0, STORED, ""))],
     {"changed": True, "backup_replaced": False}),

    ("a name stored twice: the apply reads its last line, which the host file holds",
     {"applied": "Studio"}, False, True,
     [(["export"], (0, b"Studio;" + BY_HAND.encode() + b";\r\nStudio;" + STUDIO.encode()
                    + b";\r\n", "")),
      (STATUS, (0, status("Studio", STUDIO), ""))],
     {"changed": False, "backup_replaced": False}),

    ("a host file that status finds amiss is applied to, though its name and flags agree",
     STUDIO_APPLIED, False, True,
     [EXPORT, (STATUS, (1, status("Studio", STUDIO, ["record 9 holds 1, not 2"]), "amiss")),
      (IMPORT, (0, steps(("Studio", "replace")), "")), (["export"], (0, STORED, "")),
      (["apply", "--json", "--", "Studio"], (0, applied_answer("Studio", STUDIO), ""))],
     {"changed": True, "backup_replaced": True}),

    ("exclusive: import --exclusive, its delete steps reported",
     dict(BOTH, exclusive=True), False, True,
     [EXPORT, (IMPORT + ["--exclusive"], (0, steps(("Studio", "replace"), ("Copy stand", "add"),
                                                   ("Landscape", "delete")), "")),
      (["export"], (0, IMPORTED, ""))],
     {"changed": True, "configurations": [{"name": "Studio", "step": "replace"},
                                          {"name": "Copy stand", "step": "add"},
                                          {"name": "Landscape", "step": "delete"}]}),

    ("exclusive with check mode: the store holds the task's configurations alone",
     dict(BOTH, exclusive=True), True, True,
     [EXPORT, (IMPORT + ["--exclusive", "--dry-run"], (0, steps(("Landscape", "delete")), ""))],
     {"changed": True, "after": {"store": STORED_LINES[:1] + STORED_LINES[2:], "applied": None}}),

    ("no configurations and not exclusive: the store is only read",
     {}, False, True, [EXPORT], {"changed": False, "configurations": []}),

    ("create where there is no store: init, then the import",
     dict(BOTH, create=True), False, False,
     [(["init"], (0, "Created an empty quillora.txt.", "")),
      (IMPORT, (0, steps(("Studio", "add"), ("Copy stand", "add")), "")),
      (["export"], (0, IMPORTED, ""))],
     {"changed": True, "created": True, "before": {"store": None, "applied": None}}),

    ("create with check mode: no store to ask quillora-cli about, every configuration added",
     dict(BOTH, create=True, applied="Studio"), True, False,
     [(STATUS, (0, status("Landscape", LANDSCAPE), ""))],
     {"changed": True, "created": True, "backup_replaced": True,
      "configurations": [{"name": "Studio", "step": "add"},
                         {"name": "Copy stand", "step": "add"}],
      "after": {"store": [STORED_LINES[0], STORED_LINES[2]],
                "applied": {"name": "Studio", "flags": STUDIO}}}),

    ("create where a store is: no init",
     {"create": True}, False, True, [EXPORT], {"changed": False, "created": False}),

    ("no store and no create: quillora-cli's message",
     BOTH, False, False, [(["export"], (1, "", NO_STORE))],
     {"failed": True, "changed": False, "msg": NO_STORE}),

    ("an import whose change took effect before a later step failed (exit status 3)",
     BOTH, False, True, [EXPORT, (IMPORT, (3, "", "quillora-cli: not flushed"))],
     {"failed": True, "changed": True, "msg": "quillora-cli: not flushed"}),

    ("an apply refused after the import changed the store",
     STUDIO_APPLIED, False, True,
     [EXPORT, (STATUS, (0, status("Landscape", LANDSCAPE), "")),
      (IMPORT, (0, steps(("Studio", "replace")), "")), (["export"], (0, STORED, "")),
      (["apply", "--json", "--", "Studio"], (1, {"failed": True}, "Erreur E/S 32"))],
     {"failed": True, "changed": True, "msg": "Erreur E/S 32"}),

    ("a host file that cannot be read: refused before anything changes",
     STUDIO_APPLIED, False, True,
     [EXPORT, (STATUS, (1, {"failed": True, "exitStatus": 1}, "quillora-cli: no host file"))],
     {"failed": True, "changed": False, "msg": "quillora-cli: no host file"}),

    ("applied names a configuration that the store will not hold",
     dict(BOTH, applied="Portrait", exclusive=True), False, True, [EXPORT],
     {"failed": True, "changed": False,
      "msg": "'Portrait' cannot be applied: quillora.txt does not hold it"}),

    ("a name that Windows-1252 cannot hold: refused, naming the configuration",
     {"configurations": [{"name": "Snow ☃"}]}, False, True, [],
     {"failed": True, "msg": "the configuration 'Snow ☃' cannot be stored: its name holds ☃"}),

    ("a configuration given twice",
     {"configurations": [TASK_STUDIO, TASK_STUDIO]}, False, True, [],
     {"failed": True, "msg": "the configuration 'Studio' is given twice"}),
]


@pytest.mark.parametrize("task, check, store, calls, expected",
                         [case[1:] for case in CASES], ids=[case[0] for case in CASES])
def test_workstation_does_and_reports(monkeypatch, tmp_path, task, check, store, calls, expected):
    if store:
        (tmp_path / "quillora.txt").write_bytes(STORE)
    result, cli = run_module(monkeypatch, tmp_path, main, task, calls, check=check)
    check_result(result, expected, tmp_path)
    if task.get("configurations") == BOTH["configurations"]:
        assert all(file == IMPORTED for file in cli.imported)


def test_diff_shows_the_store_lines_and_the_applied_name(monkeypatch, tmp_path):
    (tmp_path / "quillora.txt").write_bytes(STORE)
    calls = [EXPORT, (STATUS, (0, status("Studio", BY_HAND), "")),
             (CHECK_IMPORT, (0, steps(("Studio", "replace"), dryRun=True), ""))]
    result, _cli = run_module(monkeypatch, tmp_path, main, STUDIO_APPLIED, calls, check=True,
                              diff=True)
    store, host = result["diff"]
    assert store["before_header"] == str(tmp_path / "quillora.txt")
    assert store["before"] == ("Studio;" + BY_HAND + ";Lumière\n"
                               "Landscape;" + LANDSCAPE + ";Tripod\n")
    assert store["after"] == ("Studio;" + STUDIO + ";Lumière\n"
                              "Landscape;" + LANDSCAPE + ";Tripod\n")
    assert host["after_header"] == str(tmp_path / "APP" / "PHOTO1.ZAP")
    assert host["before"] == "applied: Studio\nflags: " + BY_HAND + "\n"
    assert host["after"] == "applied: Studio\nflags: " + STUDIO + "\n"


# The owner of the working directory; what init leaves at the store's place;
# to whom the store is given.
OWNERS = [
    ("a user's directory: the store made as root becomes that user's", 1000, "file", [1000]),
    ("root's own directory: the store stays root's", 0, "file", []),
    ("a link put in the store's place meanwhile is not followed", 1000, "link", None),
]


@pytest.mark.parametrize("owner, made, given", [case[1:] for case in OWNERS],
                         ids=[case[0] for case in OWNERS])
def test_a_store_made_as_root_is_given_to_the_directorys_owner(monkeypatch, tmp_path, owner,
                                                               made, given):
    store = tmp_path / "quillora.txt"
    real_stat, chowned = os.stat, []

    def stat(path, *arguments, **options):
        look = real_stat(path, *arguments, **options)
        if str(path) != str(tmp_path):
            return look
        fields = list(look)
        fields[4] = fields[5] = owner  # st_uid, st_gid
        return os.stat_result(fields)

    def init():
        if made == "link":
            (tmp_path / "elsewhere").write_bytes(b"")
            store.symlink_to(tmp_path / "elsewhere")
        else:
            store.write_bytes(b"")
    monkeypatch.setattr(os, "geteuid", lambda: 0)
    monkeypatch.setattr(os, "stat", stat)
    monkeypatch.setattr(os, "fchown", lambda descriptor, uid, gid: chowned.append(uid))
    calls = [(["init"], (0, "", "", init))]
    if given is not None:
        calls += [(IMPORT, (0, steps(("Studio", "add")), "")), (["export"], (0, STORE, ""))]
    result, _cli = run_module(monkeypatch, tmp_path, main,
                              {"configurations": [TASK_STUDIO], "create": True}, calls)
    if given is None:
        check_result(result, {"failed": True, "changed": True,
                              "msg": "%s was made, but could not be given" % store}, tmp_path)
        assert chowned == []
    else:
        assert result["created"] and chowned == given
