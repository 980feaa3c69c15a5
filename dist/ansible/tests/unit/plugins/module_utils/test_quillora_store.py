# -*- coding: utf-8 -*-
# Copyright: 2026 The Quillora developers
# License: Expat (MIT), see the collection's README
"""The store's lines as the workstation module works them out: the bytes it
writes for import, and the store that an import leaves."""

import re

import pytest

from ansible_collections.quillora.workstation.plugins.module_utils.quillora_cli import (
    capability_flags)
from ansible_collections.quillora.workstation.plugins.module_utils.quillora_store import (
    NotStorable, exported_lines, flags_of, from_windows1252, imported, name_field, store_line,
    to_windows1252)

FLAGS = "X" * 34


@pytest.mark.parametrize("text, data", [
    ("Café", b"Caf\xe9"),
    ("€ … \u201c \u201d Ÿ", b"\x80 \x85 \x93 \x94 \x9f"),
    # The bytes that Windows-1252 leaves undefined stand for the control
    # characters of their value, as in quillora-cli.
    ("\x81\x8d\x8f\x90\x9d", b"\x81\x8d\x8f\x90\x9d"),
    ("", b""),
])
def test_windows1252_both_ways(text, data):
    assert to_windows1252(text) == data
    assert from_windows1252(data) == text


def test_every_byte_reads_back_as_it_was():
    every = bytes(range(256))
    assert to_windows1252(from_windows1252(every)) == every


@pytest.mark.parametrize("name, remark, refusal", [
    ("", "", "an empty name"),
    ("A;B", "", 'its name holds ";"'),
    ("Snow ☃", "", "its name holds ☃ (U+2603)"),
    ("Snow", "ā", "its remark holds ā (U+0101)"),
    ("Two\nlines", "", "its name holds a line break"),
    ("Studio", "end\x1a", "its remark holds a line break, an end-of-file byte (0x1A)"),
    ("Nul\x00", "", "its name holds a line break"),
])
def test_lines_that_quillora_cli_would_refuse_are_refused_first(name, remark, refusal):
    with pytest.raises(NotStorable, match="^" + re.escape(refusal)):
        store_line(name, FLAGS, remark)


def test_a_line_is_name_flags_remark_in_windows_1252():
    assert store_line("Café", FLAGS, "Réflecteur; 1/125") == (
        b"Caf\xe9;" + FLAGS.encode() + b";R\xe9flecteur; 1/125")


@pytest.mark.parametrize("apertures, speeds, flags", [
    ([], [], "." * 34),
    (["1", "91"], ["8000", "60s"], "X............XX..................X"),
    # 8, 4 and 2 name an aperture and a speed: the list says which.
    (["8", "4", "2"], [], "..X.X.X..........................."),
    ([], ["8", "4", "2"], "........................XXX......."),
    (["5,6", "5,6"], ["1s"], ".....X.....................X......"),
])
def test_captions_tick_their_flags(apertures, speeds, flags):
    assert capability_flags(apertures, speeds) == flags


@pytest.mark.parametrize("line, name, flags", [
    (b"Studio;" + FLAGS.encode() + b";r", b"Studio", FLAGS),
    # Flags cut short: the first 34 bytes of the value count, as an apply reads them.
    (b"Studio;XX;remark X", b"Studio", "XX" + "." * 8 + "X" + "." * 23),
    (b"No separator", b"No separator", "." * 34),
    (b"Nul\x00;X", b"Nul", "X" + "." * 33),
    (b"", b"", "." * 34),
])
def test_name_and_flags_as_the_store_reads_a_line(line, name, flags):
    assert name_field(line) == name
    assert flags_of(line) == flags


def test_export_ends_each_line_with_cr_lf():
    assert exported_lines(b"") == []
    assert exported_lines(b"A;x\r\n\r\nB;y\r\n") == [b"A;x", b"", b"B;y"]


A, B, C = b"A;" + b"." * 34 + b";", b"B;" + b"." * 34 + b";", b"C;" + b"." * 34 + b";"
NEW_A = b"A;" + b"X" * 34 + b";new"


@pytest.mark.parametrize("store, given, exclusive, after", [
    ([A, B], [NEW_A, C], False, [NEW_A, B, C]),
    # Every line of a name is replaced in its place; other lines stay.
    ([A, b"", b"odd", A], [NEW_A], False, [NEW_A, b"", b"odd", NEW_A]),
    ([], [C, A], False, [C, A]),
    ([A, B], [], False, [A, B]),
    ([A, b"", B, A], [C, NEW_A], True, [C, NEW_A]),
    ([A, B], [], True, []),
])
def test_the_store_that_an_import_leaves(store, given, exclusive, after):
    assert imported(store, given, exclusive) == after
