# -*- coding: utf-8 -*-
# Copyright: 2026 The Quillora developers
# License: Expat (MIT), see the collection's README
"""The modules run in-process against a quillora-cli that answers from a
table: AnsibleModule.run_command checks each call against the next one the
case expects and gives its answer; exit_json and fail_json raise, so that
the test reads the result."""

import json

import pytest
from ansible.module_utils import basic
from ansible.module_utils.common.text.converters import to_bytes

PROGRAM = "/usr/bin/quillora-cli"
# Stands for the import file that the module writes, in an expected call.
IMPORT_FILE = "FILE"


class ModuleExited(Exception):
    """The module's result: result["failed"] tells exit_json from fail_json."""

    def __init__(self, result):
        super().__init__(result)
        self.result = result


def answer(value):
    """An answer's standard output: JSON of a dict or list, bytes as they are."""
    return value if isinstance(value, (bytes, str)) else json.dumps(value)


class FakeCli:
    """calls: the expected (arguments, (exit status, stdout, stderr)), in
    order; a function after stderr is called as the call is made."""

    def __init__(self, directory, calls):
        self.directory = directory
        self.expected = list(calls)
        self.imported = []  # the bytes of each import file, as it was run

    def run_command(self, command, environ_update=None, encoding="utf-8",
                    expand_user_and_vars=True, **_ignored):
        assert environ_update == {"LC_ALL": "C.UTF-8"}
        assert not expand_user_and_vars, "names and remarks must reach quillora-cli as they are"
        assert command[:3] == [PROGRAM, "-C", self.directory]
        arguments = command[3:]
        assert self.expected, "a call that the case does not expect: %s" % arguments
        wanted, (status, out, err, *effect) = self.expected.pop(0)
        if IMPORT_FILE in wanted:
            path = arguments[wanted.index(IMPORT_FILE)]
            with open(path, "rb") as file:
                self.imported.append(file.read())
            wanted = [path if argument == IMPORT_FILE else argument for argument in wanted]
        assert arguments == wanted
        for happen in effect:  # what the call does to the files
            happen()
        out = answer(out)
        if encoding is None:
            return status, to_bytes(out), to_bytes(err)
        return status, out, err


def run_module(monkeypatch, directory, main, arguments, calls, check=False, diff=False):
    """The module's result, and the FakeCli that answered; every expected
    call must have been made. directory: the working directory, a path."""
    cli = FakeCli(str(directory), calls)
    monkeypatch.setattr(basic.AnsibleModule, "run_command",
                        lambda module, command, **options: cli.run_command(command, **options))
    monkeypatch.setattr(basic.AnsibleModule, "get_bin_path",
                        lambda module, name, *rest, **options: PROGRAM)

    def leave(module, **result):
        result.setdefault("changed", False)
        raise ModuleExited(result)

    def fail(module, **result):
        leave(module, failed=True, **result)

    monkeypatch.setattr(basic.AnsibleModule, "exit_json", leave)
    monkeypatch.setattr(basic.AnsibleModule, "fail_json", fail)
    temporary = directory / "module-tmp"
    temporary.mkdir(exist_ok=True)
    module_arguments = dict(arguments, chdir=str(directory), _ansible_check_mode=check,
                            _ansible_diff=diff, _ansible_tmpdir=str(temporary))
    monkeypatch.setattr(basic, "_ANSIBLE_ARGS",
                        to_bytes(json.dumps({"ANSIBLE_MODULE_ARGS": module_arguments})))
    with pytest.raises(ModuleExited) as exited:
        main()
    assert not cli.expected, "calls that were not made: %s" % cli.expected
    return exited.value.result, cli


def check_result(result, expected, directory):
    """The keys of expected as the result has them; "msg" is a beginning,
    after the working directory that every failure names."""
    for key, value in expected.items():
        if key == "msg":
            assert result["msg"].startswith("In %s: %s" % (directory, value)), result["msg"]
        else:
            assert result.get(key) == value, "%s: %r, not %r" % (key, result.get(key), value)
