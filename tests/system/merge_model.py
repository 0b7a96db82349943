#!/usr/bin/env python3
"""Random files and edits, checked against a model of the format.

The model below is written from the rules of the format and of the merge
alone. Reading: lines end at LF (a CR right before it belongs to the line
end), the first Ctrl-Z ends the file, a line is judged up to its first NUL
and without a byte-order mark on the first line. Saving: every line the
save copies keeps its bytes and its line end; a key line stays as it is
while its entry holds its value, and otherwise keeps its bytes up to the
value; new lines end like the file's first line; entries stay tied to the
key lines they were loaded from; new keys go after the last line of their
name or after the section's last line that is not empty; a save that would
give the same bytes leaves the file alone.

A run makes random INI files out of awkward lines, has regina open a
section, set and delete keys, sometimes replace the file with another one
before the save (the file changed since the read), and save it; it compares
every file byte for byte with what the model writes, and checks that a file
whose bytes the model keeps was not replaced (same inode and modification
time). Then it lists keys and sections of other random files and compares
those with the model too.

usage: merge_model.py REGINA LIBDIR WORKDIR SEED SAVES LISTS
"""
import os
import random
import subprocess
import sys

BLANKS = b' \t\n\v\f\r'
BOM = b'\xef\xbb\xbf'


def fold(name):
    return bytes(c + 32 if 65 <= c <= 90 else c for c in name)


class Line:
    """A line of a file: its bytes without the line end, and the line end
    (b'\\n', b'\\r\\n', or b'' for a last line without one)."""

    def __init__(self, body, end, first):
        self.body = body
        self.end = end
        self.first = first

    @property
    def raw(self):
        return self.body + self.end

    @property
    def text(self):
        """What the format judges, the line end read as one LF."""
        text = self.body + (b'\n' if self.end else b'')
        if self.first and text.startswith(BOM):
            text = text[3:]
        nul = text.find(b'\0')
        return text if nul < 0 else text[:nul]

    def is_header(self):
        return self.text[:1] == b'['

    def header_name(self):
        name = self.text[1:]
        close = name.find(b']')
        return name if close < 0 else name[:close]

    def key(self):
        """(name, value, where the value begins in the body), or None."""
        text = self.text
        if text.endswith(b'\n'):
            text = text[:-1]
        if not text or text[:1] in (b';', b'['):
            return None
        eq = text.find(b'=')
        if eq < 0:
            return None
        rest = text[eq + 1:]
        start = len(text) - len(rest.lstrip(BLANKS))
        return text[:eq].strip(BLANKS), rest.strip(BLANKS), start


def read_lines(data):
    """The lines of a file as read: nothing from Ctrl-Z on."""
    cut = data.find(b'\x1a')
    if cut >= 0:
        data = data[:cut]
    lines = []
    for piece in data.split(b'\n'):
        lines.append(Line(piece, b'\n', not lines))
    # The piece after the last LF is the last line without a line end, or
    # nothing when the file ends with a LF.
    last = lines.pop()
    if last.body:
        lines.append(Line(last.body, b'', last.first))
    for line in lines:
        if line.end and line.body.endswith(b'\r'):
            line.body, line.end = line.body[:-1], b'\r\n'
    return lines


def load(data, section):
    """The keys of the section as [name, value or None, key line], or None.
    The key line counts the section's key lines from 1."""
    lines = read_lines(data)
    for index, line in enumerate(lines):
        if not line.is_header() or fold(line.header_name()) != fold(section):
            continue
        keys = []
        for line in lines[index + 1:]:
            if line.is_header():
                break
            key = line.key()
            if key is not None:
                keys.append([key[0], key[1] or None, len(keys) + 1])
        return keys
    return None


def section_names(data):
    return [line.header_name() for line in read_lines(data) if line.is_header()]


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


def key_line(key, eol):
    # A name that begins with '[' or ';' gets one blank in front, so that its
    # line reads back as a key line and not as a header or a comment.
    shield = b' ' if key[0][:1] in (b'[', b';') else b''
    return (shield + key[0] + b' = ' + (key[1] or b'') + b'\n').replace(b'\n', eol)


def pair_lines(key_lines, keys):
    """Which entry each key line of the section gets (an index or None).
    Entries stay with the lines they were loaded from while those lines
    still hold keys of their names (entries set since the read then take the
    free lines of their name after its last tied one); otherwise the n-th
    line of a name takes the n-th entry of that name."""
    tied = [None] * len(key_lines)
    for index, key in enumerate(keys):
        if key[2] == 0:
            continue
        if (key[2] > len(key_lines) or tied[key[2] - 1] is not None
                or fold(key_lines[key[2] - 1][0]) != fold(key[0])):
            break
        tied[key[2] - 1] = index
    else:
        # Entries set since the read take the lines of their name that no
        # entry is tied to, after that name's last tied line, in order.
        last_tied = {}
        for at, owner in enumerate(tied):
            if owner is not None:
                last_tied[fold(key_lines[at][0])] = at
        fresh = {}
        for index, key in enumerate(keys):
            if key[2] == 0:
                fresh.setdefault(fold(key[0]), []).append(index)
        for at, (name, _, _) in enumerate(key_lines):
            if tied[at] is None and fresh.get(fold(name)) and at > last_tied.get(fold(name), -1):
                tied[at] = fresh[fold(name)].pop(0)
        return tied
    by_name = {}
    for index, key in enumerate(keys):
        by_name.setdefault(fold(key[0]), []).append(index)
    return [by_name.get(fold(name), []).pop(0) if by_name.get(fold(name)) else None
            for name, _, _ in key_lines]


def merge(data, section, keys):
    lines = read_lines(data) if data is not None else []
    eol = lines[0].end if lines and lines[0].end else b'\n'
    new_header = (b'[' + section + b']\n').replace(b'\n', eol)
    # The header to merge into: the first of the section's name that keeps
    # that name once it has a line end (a last line "[name" would not).
    start = next((i for i, line in enumerate(lines)
                  if line.is_header() and fold(line.header_name()) == fold(section)
                  and Line(line.body, eol, line.first).header_name() == line.header_name()), None)
    if start is None:
        out = b''.join(line.raw for line in lines)
        if out not in (b'', BOM):
            if not out.endswith(b'\n'):
                out += eol
            if read_lines(out)[-1].body:
                out += eol
        return out + new_header + b''.join(key_line(key, eol) for key in keys)
    end = next((i for i in range(start + 1, len(lines)) if lines[i].is_header()), len(lines))
    body = lines[start + 1:end]
    keyed = [(i, line.key()) for i, line in enumerate(body) if line.key() is not None]
    owner = dict(zip((i for i, _ in keyed), pair_lines([k for _, k in keyed], keys)))
    # Each line's bytes in the save, and the new keys to go after it (-1:
    # right after the header).
    pieces = []
    for i, line in enumerate(body):
        if i not in owner:
            pieces.append(line.raw)
        elif owner[i] is None:
            pieces.append(b'')
        else:
            name, value, start_of_value = line.key()
            new = keys[owner[i]][1] or b''
            pieces.append(line.raw if new == value else line.body[:start_of_value] + new + (eol if line.end else b''))
    filled = [i for i, line in enumerate(body) if line.body]
    after = {}
    owned = set(owner.values())
    for index, key in enumerate(keys):
        if index in owned:
            continue
        of_name = [i for i, k in keyed if fold(k[0]) == fold(key[0])]
        place = of_name[-1] if of_name else (filled[-1] if filled else -1)
        after.setdefault(place, []).append(key)
    out = b''.join(line.raw for line in lines[:start + 1])
    for i in range(-1, len(body)):
        if i >= 0:
            out += pieces[i]
        for key in after.get(i, []):
            if not out.endswith(b'\n'):
                out += eol
            out += key_line(key, eol)
    return out + b''.join(line.raw for line in lines[end:])


LINES = [b'[S]', b'[s]', b'[T]', b'[S] ; note', b'[S', b'[]', b'k = 1', b'  a=2  ', b'K=3', b'; c',
         b'', b'', b' [x]', b'b', b'plain', b'a = b = c', b'=e', b'k=', b'Colour = red', b'x y = z',
         b'a\rb = c', b'k = 1\0junk', b' ; a = 9', b'\tk=v', b'#====', b'a =  1  ', b'k\t=\t2\r']
KEY_LINES = [b'k = 1', b'K=3', b'  a=2  ', b'b = 0', b'Colour = red', b'n=1']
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


def changed_file(rng, data):
    """The file as another writer may have left it after the read: another
    file, or this one with lines added or taken out."""
    if rng.random() < 0.4:
        return random_file(rng)
    lines = [line.raw for line in read_lines(data)] + ([data[data.find(b'\x1a'):]] if b'\x1a' in data else [])
    for _ in range(rng.randint(1, 3)):
        at = rng.randint(0, len(lines))
        if lines and rng.random() < 0.4:
            del lines[min(at, len(lines) - 1)]
        else:
            # Mostly key lines, so that the key lines of the section move.
            line = rng.choice(LINES if rng.random() < 0.3 else KEY_LINES)
            lines.insert(at, line + rng.choice(ENDS))
    return b''.join(lines)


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
        later = changed_file(rng, data) if data is not None and rng.random() < 0.2 else None
        at_save = later if later is not None else data
        stat = os.stat(name) if data is not None else None
        cases.append((name, data, later, section, edits, merge(at_save, section, keys), stat))
        script.append("h = IniOpen(%s, '%s', 'create')" % (rexx_text(section), name))
        for key, value in edits:
            if value is None:
                script.append('call IniDel %s, h' % rexx_text(key))
            else:
                script.append('call IniSet %s, %s, h' % (rexx_text(key), rexx_text(value)))
        if later is not None:
            # Another writer replaces the file's bytes (same file) after the read.
            script += ["call stream '%s', 'c', 'open write replace'" % name,
                       "call charout '%s', %s" % (name, rexx_text(later)),
                       "call stream '%s', 'c', 'close'" % name]
        script.append("if IniSave(h) \\= 0 then say 'save %d failed'; call IniClose h" % i)
    code, output = run(regina, libdir, script)
    failures = 0 if code == 0 and not output else 1
    if failures:
        print('regina:', code, output.decode(errors='replace'))
    for name, data, later, section, edits, expected, before in cases:
        with open(name, 'rb') as f:
            got = f.read()
        after = os.stat(name)
        problem = None
        if got != expected:
            problem = 'other bytes'
        elif before is not None and expected == (later if later is not None else data):
            # The same bytes: the file was left alone, not replaced.
            if after.st_ino != before.st_ino or (later is None and after.st_mtime_ns != before.st_mtime_ns):
                problem = 'the same bytes written again'
        elif before is not None and after.st_ino == before.st_ino:
            problem = 'changed in place, not replaced'
        if problem:
            failures += 1
            if failures <= 5:
                print('not ok -', name, problem, '- section', section, 'edits', edits)
                print('  input:', data)
                if later is not None:
                    print('  changed after the read to:', later)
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
