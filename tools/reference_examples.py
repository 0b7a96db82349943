#!/usr/bin/env python3
"""Keeps the examples of docs/reference.md and the files in docs/examples equal.

In the manual, a line `<!-- example: NAME -->` is followed by a ```rexx block
that must equal docs/examples/NAME.rexx and, when NAME.out exists, by a line
"Prints:" and a ```text block that must equal that file. A line
`<!-- file: NAME.ini -->` is followed by an ```ini block that shows
docs/examples/NAME.ini (its CR LF line ends shown as plain line ends).
Every docs/examples/*.rexx must appear in the manual.

usage: reference_examples.py SOURCE_DIR          check; exit 1 on a difference
       reference_examples.py SOURCE_DIR --update rewrite the blocks from the files
"""
import pathlib
import re
import sys

MARK = re.compile(r"^<!-- (example|file): (\S+) -->$")


def block(lines, i, lang):
    """Index range of the fenced block that starts at or after line i."""
    while i < len(lines) and lines[i].strip() == "":
        i += 1
    if i >= len(lines) or lines[i] != "```" + lang:
        return None
    end = i + 1
    while end < len(lines) and lines[end] != "```":
        end += 1
    if end >= len(lines):
        return None
    return i + 1, end


def main():
    src = pathlib.Path(sys.argv[1])
    update = "--update" in sys.argv[2:]
    manual = src / "docs" / "reference.md"
    examples = src / "docs" / "examples"
    lines = manual.read_text().split("\n")
    problems = []
    shown = set()
    out = []
    i = 0
    while i < len(lines):
        line = lines[i]
        out.append(line)
        i += 1
        m = MARK.match(line)
        if not m:
            continue
        kind, name = m.groups()
        wanted = []
        if kind == "example":
            shown.add(name)
            wanted.append(("rexx", examples / (name + ".rexx"), None))
            if (examples / (name + ".out")).exists():
                wanted.append(("text", examples / (name + ".out"), "Prints:"))
        else:
            wanted.append(("ini", examples / name, None))
        for lang, path, label in wanted:
            if not path.exists():
                problems.append(f"{name}: no file {path}")
                break
            text = path.read_bytes().decode("utf-8").replace("\r\n", "\n")
            body = text[:-1].split("\n") if text.endswith("\n") else text.split("\n")
            j = i
            if label is not None:
                while j < len(lines) and lines[j].strip() == "":
                    j += 1
                if j >= len(lines) or lines[j] != label:
                    problems.append(f"{name}: no line '{label}' before its output")
                    break
                out.extend(lines[i:j + 1])
                i = j + 1
            found = block(lines, i, lang)
            if found is None:
                problems.append(f"{name}: no ```{lang} block after the marker")
                break
            start, end = found
            if lines[start:end] != body:
                problems.append(f"{name}: the {lang} block differs from {path.name}")
            out.extend(lines[i:start])
            out.extend(body)
            out.append("```")
            i = end + 1
    for path in sorted(examples.glob("*.rexx")):
        if path.stem not in shown:
            problems.append(f"{path.name} is not shown in the manual")
    if update:
        manual.write_text("\n".join(out))
        problems = [p for p in problems if "differs" not in p]
    for p in problems:
        print("reference.md:", p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
