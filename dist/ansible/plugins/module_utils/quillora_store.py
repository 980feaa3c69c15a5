# -*- coding: utf-8 -*-
# Copyright: 2026 The Quillora developers
# License: Expat (MIT), see the collection's README
"""quillora.txt as lines of bytes, as quillora-cli export writes them and
import reads them: the lines that the workstation module gives to import,
and the store that the import leaves, worked out before anything changes."""

from __future__ import annotations

SEPARATOR = b";"
LINE_END = b"\r\n"
FLAG_COUNT = 34
TICKED = b"X"

# What quillora-cli refuses in a name or a remark: a line break, the
# end-of-file byte 0x1A and NUL would cut the line where the store is read.
LINE_BREAKING = "\r\n\x1a\x00"

# The five bytes that Windows-1252 leaves undefined stand, in quillora-cli as
# here, for the control characters of the same value.
UNDEFINED = "\x81\x8d\x8f\x90\x9d"


class NotStorable(ValueError):
    """Text that the store cannot hold; the message says why."""


def to_windows1252(text):
    """The store's bytes of a name or remark."""
    encoded = bytearray()
    for character in text:
        try:
            encoded += (character.encode("latin-1") if character in UNDEFINED
                        else character.encode("cp1252"))
        except UnicodeEncodeError:
            raise NotStorable("holds %s (U+%04X), which Windows-1252, the store's encoding, has "
                              "no byte for" % (character, ord(character)))
    return bytes(encoded)


def from_windows1252(data):
    return "".join(chr(byte) if chr(byte) in UNDEFINED else bytes([byte]).decode("cp1252")
                   for byte in data)


def store_line(name, flags, remark):
    """NAME;FLAGS;REMARK as import reads it, without its line end; raises
    NotStorable as quillora-cli would refuse the line."""
    if not name:
        raise NotStorable("an empty name cannot be stored")
    if ";" in name:
        raise NotStorable('its name holds ";", which ends a name in the store')
    encoded = []
    for what, text in (("name", name), ("remark", remark)):
        if any(character in text for character in LINE_BREAKING):
            raise NotStorable("its %s holds a line break, an end-of-file byte (0x1A) or a NUL "
                              "byte" % what)
        try:
            encoded.append(to_windows1252(text))
        except NotStorable as refusal:
            raise NotStorable("its %s %s" % (what, refusal))
    return SEPARATOR.join((encoded[0], flags.encode("ascii"), encoded[1]))


def name_field(line):
    """A line's name, as the store reads it: up to the first ";" or NUL."""
    end = len(line)
    for stop in (SEPARATOR, b"\x00"):
        found = line.find(stop)
        if 0 <= found < end:
            end = found
    return line[:end]


def flags_of(line):
    """The 34 flags that an apply writes for the line: the first 34 bytes of
    its value, "X" ticked and anything else not."""
    value = line.partition(SEPARATOR)[2]
    return "".join("X" if value[index:index + 1] == TICKED else "."
                   for index in range(FLAG_COUNT))


def exported_lines(exported):
    """The store's lines from quillora-cli export, which ends each with CR LF."""
    lines = exported.split(LINE_END)
    if lines[-1] == b"":
        lines.pop()
    return lines


def imported(lines, given, exclusive):
    """The store's lines after an import of the given lines, whose names are
    all different: with exclusive, the given lines alone, in their order;
    otherwise each replaces every line of its name in place, and those of
    new names follow, in their order."""
    if exclusive:
        return list(given)
    by_name = {name_field(line): line for line in given}
    stored = {name_field(line) for line in lines}
    return ([by_name.get(name_field(line), line) for line in lines]
            + [line for line in given if name_field(line) not in stored])
