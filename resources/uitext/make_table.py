#!/usr/bin/env python3
"""Turns uitexts.tsv into the constant UI text table of the program.

Usage: make_table.py <uitexts.tsv> <output folder>
Writes UITextTable.cpp (the numbered entries) and UITextNames.h (the named texts) into the folder.
Fails with a message naming the line when the data break a rule of the table.
"""
import json
import os
import re
import sys

ENTRY_COUNT = 484
# Entries that hold no text in either language.
EMPTY = {244, 408} | set(range(424, 440)) | set(range(467, 481))


def literal(text):
    out = []
    for byte in text.encode("utf-8"):
        c = chr(byte)
        if c == '"' or c == "\\":
            out.append("\\" + c)
        elif 32 <= byte < 127:
            out.append(c)
        else:
            out.append("\\%03o" % byte)
    return '"' + "".join(out) + '"'


def fail(path, number, message):
    sys.exit("%s:%d: %s" % (path, number, message))


def main():
    source, folder = sys.argv[1], sys.argv[2]
    entries = {}
    names = {}
    with open(source, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) not in (3, 4):
                fail(source, number, "expected key, Russian and English text separated by tabs")
            key = fields[0]
            try:
                russian, english = json.loads(fields[1]), json.loads(fields[2])
            except ValueError as e:
                fail(source, number, "a text is not a JSON string: %s" % e)
            if not isinstance(russian, str) or not isinstance(english, str):
                fail(source, number, "a text is not a JSON string")
            for text in (russian, english):
                try:
                    text.encode("cp1251")
                except UnicodeEncodeError:
                    fail(source, number, "text not representable in Windows-1251: %r" % text)
            if key.isdigit():
                entry = int(key)
                if entry >= ENTRY_COUNT:
                    fail(source, number, "entry %d is beyond the table" % entry)
                if entry in EMPTY:
                    fail(source, number, "entry %d is one of the empty entries" % entry)
                if entry in entries:
                    fail(source, number, "entry %d given twice" % entry)
                entries[entry] = (russian, english)
            else:
                if not re.fullmatch(r"[A-Z][A-Za-z0-9]*", key):
                    fail(source, number, "a name must be an identifier starting with a capital: %r" % key)
                if key in names:
                    fail(source, number, "name %s given twice" % key)
                names[key] = (russian, english)

    os.makedirs(folder, exist_ok=True)
    table = ["// Generated from resources/uitext/uitexts.tsv by make_table.py. Do not edit.",
             '#include "foundation/UIText.h"', "", "namespace foundation {", "",
             "const TUITextPair kUITexts[kUITextCount] = {"]
    for entry in range(ENTRY_COUNT):
        russian, english = entries.get(entry, ("", ""))
        table.append("    {%s, %s}, // %d" % (literal(russian), literal(english), entry))
    table += ["};", "", "} // namespace foundation", ""]

    header = ["// Generated from resources/uitext/uitexts.tsv by make_table.py. Do not edit.",
              "// The named texts of the UI text table (included by foundation/UIText.h).",
              "#pragma once", "", "namespace foundation::uitext {", ""]
    for key, (russian, english) in names.items():
        header.append("// %s" % english.replace("\\", "/").replace("\n", " "))
        header.append("inline constexpr TUITextPair %s{%s, %s};" % (key, literal(russian), literal(english)))
    header += ["", "} // namespace foundation::uitext", ""]

    def write(name, lines):
        path = os.path.join(folder, name)
        text = "\n".join(lines)
        try:
            with open(path, encoding="utf-8") as f:
                if f.read() == text:
                    return
        except OSError:
            pass
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    write("UITextTable.cpp", table)
    write("UITextNames.h", header)


if __name__ == "__main__":
    main()
