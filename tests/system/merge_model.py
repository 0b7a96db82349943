#!/usr/bin/env python3
"""Random files and edits, checked against a model of the format.

The model below is written from the rules of the format and of the merge
alone (lines judged after CR LF is read as LF, up to the first NUL, without
a byte-order mark on the first line; the first Ctrl-Z ends the file; the
merge rules for held-back blank lines, repeated names and appended keys).
A run makes random INI files out of awkward lines, has regina open a
section, set and delete keys and save it, and compares every file byte for
byte with what the model writes; then it lists keys and sections of other
random files and compares those with the model too.

usage: merge_model.py REGINA LIBDIR WORKDIR SEED SAVES LISTS
"""
import os
import random
import subprocess
import sys

BLANKS = b' \t\n\v\f\r'


def fold(name):
    return bytes(c + 32 if 65 <= c <= 90 else c for c in name)


def read_lines(data):
    """The lines of a file as read: CR LF as LF, nothing from Ctrl-Z on."""
    cut = data.find(b'\x1a')
    if cut >= 0:
        data = data[:cut]
    lines = []
    start = 0
    while start < len(data):
        end = data.find(b'\n', start)
        if end < 0:
            lines.append(data[start:])
            break
        line = data[start:end + 1]
        if line.endswith(b'\r\n'):
            line = line[:-2] + b'\n'
        lines.append(line)
        start = end + 1
    return lines


def judged(line, first):
    if first and line.startswith(b'\xef\xbb\xbf'):
        line = line[3:]
    nul = line.find(b'\0')
    return line if nul < 0 else line[:nul]


def header_name(text):
    name = text[1:]
    close = name.find(b']')
    return name if close < 0 else name[:close]


def split_key_line(text):
    eq = text.find(b'=')
    if eq < 0:
        return None
    return text[:eq].strip(BLANKS), text[eq + 1:].strip(BLANKS)


def load(data, section):
    """The keys of the section as [name, value or None, written], or None."""
    lines = read_lines(data)
    for index, line in enumerate(lines):
        text = judged(line, index == 0)
        if text[:1] != b'[' or fold(header_name(text)) != fold(section):
            continue
        keys = []
        for line in lines[index + 1:]:
            text = judged(line, False)
            if text[:1] == b'[':
                break
            if text.endswith(b'\n'):
                text = text[:-1]
            if not text or text[:1] == b';':
                continue
            split = split_key_line(text)
            if split is not None:
                keys.append([split[0], split[1] or None, 0])
        return keys
    return None


def section_names(data):
    return [header_name(judged(line, index == 0))
            for index, line in enumerate(read_lines(data))
            if judged(line, index == 0)[:1] == b'[']


def set_key(keys, name, value):
    for index, key in enumerate(keys):
        if fold(key[0]) == fold(name):
            if value is None:
                del keys[index]
            else:
                key[1] = value
            return
    if value is not None:
        keys.append([name, value, 0])


def key_line(key):
    # A name that begins with '[' or ';' gets one blank in front, so that its
    # line reads back as a key line and not as a header or a comment.
    shield = b' ' if key[0][:1] in (b'[', b';') else b''
    return shield + key[0] + b' = ' + (key[1] or b'') + b'\n'


def merge(data, section, keys):
    lines = read_lines(data) if data is not None else []
    out = b''
    index = 0
    found = False
    while index < len(lines):
        line = lines[index]
        index += 1
        out += line
        text = judged(line, index == 1)
        if text[:1] == b'[' and b']' in text[1:] and fold(text[1:text.index(b']', 1)]) == fold(section):
            found = True
            break
    if not found:
        out += b'\n[' + section + b']\n\n'
    held = 0
    next_header = None
    while found and index < len(lines):
        line = lines[index]
        index += 1
        if line[:1] == b'[':
            next_header = line
            break
        if line == b'\n':
            held += 1
            continue
        out += b'\n' * held
        held = 0
        text = judged(line, False)
        if text.endswith(b'\n'):
            text = text[:-1]
        split = None if text[:1] == b';' else split_key_line(text)
        if split is None:
            out += line
            continue
        at = next((i for i, key in enumerate(keys) if fold(key[0]) == fold(split[0])), None)
        while at is not None and at < len(keys) and keys[at][2]:
            at += 1
        if at is None or at >= len(keys):
            continue
        out += key_line(keys[at])
        keys[at][2] = 1
    appended = False
    for key in keys:
        if not key[2]:
            if not appended and out and not out.endswith(b'\n'):
                out += b'\n'
            appended = True
            out += key_line(key)
        key[2] = 0
    out += b'\n' * held
    if next_header is not None:
        out += next_header + b''.join(lines[index:])
    return out.replace(b'\n', b'\r\n')


LINES = [b'[S]', b'[s]', b'[T]', b'[S] ; note', b'[S', b'[]', b'k = 1', b'  a=2  ', b'K=3', b'; c',
         b'', b'', b' [x]', b'b', b'plain', b'a = b = c', b'=e', b'k=', b'Colour = red', b'x y = z',
         b'a\rb = c', b'k = 1\0junk', b' ; a = 9']
ENDS = [b'\n', b'\r\n', b'\r\n', b'\n']
NAMES = [b'k', b'K', b'a', b'b', b'Colour', b'x y', b'', b'n']
VALUES = [b'1', b'', b'v w', b'yes', b'2']


def random_file(rng):
    data = b''.join(rng.choice(LINES) + rng.choice(ENDS) for _ in range(rng.randint(0, 12)))
    if data and rng.random() < 0.3:
        data = data.rstrip(b'\r\n')
    if rng.random() < 0.15:
        data = b'\xef\xbb\xbf' + data
    if data and rng.random() < 0.05:
        at = rng.randint(0, len(data))
        data = data[:at] + b'\x1a' + data[at:]
    return data


def rexx_text(data):
    return "'" + data.hex() + "'x"


def run(regina, libdir, script):
    with open('t.rexx', 'w') as f:
        f.write("call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'\ncall IniLoadFuncs\n")
        f.write('\n'.join(script) + '\n')
    env = dict(os.environ, LD_LIBRARY_PATH=libdir, REGINA_OPTIONS='NOEXT_COMMANDS_AS_FUNCS')
    done = subprocess.run([regina, './t.rexx'], env=env, capture_output=True)
    return done.returncode, done.stdout + done.stderr


def check_saves(regina, libdir, rng, count):
    cases = []
    script = []
    for i in range(count):
        name = 'save%d.ini' % i
        data = None if rng.random() < 0.1 else random_file(rng)
        if data is not None:
            with open(name, 'wb') as f:
                f.write(data)
        section = rng.choice([b'S', b's', b'T', b'U'])
        edits = [(rng.choice(NAMES), None if rng.random() < 0.3 else rng.choice(VALUES))
                 for _ in range(rng.randint(0, 5))]
        keys = (load(data, section) if data is not None else None) or []
        for key, value in edits:
            set_key(keys, key, value)
        cases.append((name, data, section, edits, merge(data, section, keys)))
        script.append("h = IniOpen(%s, '%s', 'create')" % (rexx_text(section), name))
        for key, value in edits:
            if value is None:
                script.append('call IniDel %s, h' % rexx_text(key))
            else:
                script.append('call IniSet %s, %s, h' % (rexx_text(key), rexx_text(value)))
        script.append("if IniSave(h) \\= 0 then say 'save %d failed'; call IniClose h" % i)
    code, output = run(regina, libdir, script)
    failures = 0 if code == 0 and not output else 1
    if failures:
        print('regina:', code, output.decode(errors='replace'))
    for name, data, section, edits, expected in cases:
        with open(name, 'rb') as f:
            got = f.read()
        if got != expected:
            failures += 1
            if failures <= 5:
                print('not ok -', name, 'section', section, 'edits', edits)
                print('  input:', data)
                print('  want: ', expected)
                print('  got:  ', got)
    return failures


def check_lists(regina, libdir, rng, count):
    expected = []
    script = ["call stream 'lists.out', 'c', 'open write replace'"]
    for i in range(count):
        name = 'list%d.ini' % i
        data = random_file(rng)
        with open(name, 'wb') as f:
            f.write(data)
        section = rng.choice([b'S', b's', b'T', b'', b'S\n'])
        keys = load(data, section)
        expected.append(b'keys %d' % (len(keys) if keys is not None else 0))
        expected += [b'key ' + key[0].hex().encode() for key in keys or []]
        names = section_names(data)
        expected.append(b'sections %d' % len(names))
        # Every header line is listed, an empty name as well.
        for listed in names:
            expected.append(b'name ' + listed.hex().encode())
        script += [
            "drop K. S.; n = IniEnum('K.', %s, '%s')" % (rexx_text(section), name),
            "call lineout 'lists.out', 'keys' n",
            "do j = 1 to n; call lineout 'lists.out', 'key' c2x(K.j); end",
            "m = IniEnumSections('S.', '%s'); call lineout 'lists.out', 'sections' m" % name,
            "do j = 1 to m while symbol('S.j') = 'VAR'; call lineout 'lists.out', 'name' c2x(S.j); end",
        ]
    script.append("call stream 'lists.out', 'c', 'close'")
    code, output = run(regina, libdir, script)
    if code != 0 or output:
        print('regina:', code, output.decode(errors='replace'))
        return 1
    with open('lists.out', 'rb') as f:
        got = [line.lower() for line in f.read().split(b'\n') if line]
    expected = [line.lower() for line in expected]
    if got == expected:
        return 0
    for want, have in zip(expected, got):
        if want != have:
            print('not ok - first difference: want', want, 'got', have)
            break
    print('lines: want', len(expected), 'got', len(got))
    return 1


def main():
    regina, libdir, workdir, seed, saves, lists = sys.argv[1:7]
    os.chdir(workdir)
    rng = random.Random(int(seed))
    failures = check_saves(regina, libdir, rng, int(saves))
    failures += check_lists(regina, libdir, rng, int(lists))
    print('merge model: %s' % ('ok' if failures == 0 else '%d failures' % failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
