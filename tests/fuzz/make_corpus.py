#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets (tests/fuzz/corpus/<target>/).

The input formats are described at the top of each target's source. Run it
again after changing a seed here; the fuzzers add their own finds to a
working copy, never to these directories.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

READER = {
    "found": b"\x70Display\x00[Display]\r\nColour = red\r\n;c\r\n[Other]\r\nx=1\r\n",
    "bom_short_reads": b"\x01A\x00\xef\xbb\xbf[A]\nk=v\n",
    "ctrl_z": b"\x03B\x00[A]\nx=1\n\x1a[B]\ny=2\n",
    "nul_in_lines": b"\x02a\x00[a\x00]\nk=1\x00junk\n\x00x=2\n[b]\n",
    "blanks": b"\x23S\x00[S]\n  k \t=\x0b v v \x0c\r\n =x\na=b=c\n ;x=1\n [y]=2\nnoeq\n[S]\nz=9\n",
    "lone_cr": b"\x05s\x00[s]\r\r\nk=1\r\rv\r\n",
    "header_at_end": b"\x00abc\x00x=1\n[abc",
    "case": b"\x07dIsPlAy\x00[Displ]\n[display ]\n[DISPLAY] ; screen\nA=1\nA=2\n",
}

LIST = {
    "repeated_and_empty": (2, b"x\n[A]\n[B]\n[A]\n[]\n[C\n[D] ; n\n[E"),
    "bom_ctrl_z": (3, b"\xef\xbb\xbf[first]\r\n[second]\r\n\x1a[third]\r\n"),
    "nul": (5, b"[a\x00b]\n\x00[c]\n[d]\x00\n"),
    "empty_header_between": (1, b"[A]\r\n[]\r\nk=1\r\n[B]\r\n"),
    "many_long_names": (0x70, b"".join(b"[host-%04d.example.internal.lan]\r\nk=1\r\n" % i
                                       for i in range(200))),
    "long_header": (0x12, b"[" + b"n" * 5000 + b"]\n[B]\n"),
}

MERGE = {
    "example": b"\x70B\x00sk\x00new\x00sn\x005\x00\x00"
               b"[A]\r\nx = 1\r\n\r\n[B]\r\nk = old\r\n; note\r\n\r\n[E]\r\ny = 2\r\n",
    "no_file": b"\x80new\x00sa\x001\x00sB\x00\x00\x00",
    "repeated": b"\x02S\x00da\x00sc\x005\x00\x00[S]\na=1\na=2\nb=3\n",
    "no_final_lf": b"\x01S\x00sx\x00y\x00\x00[S]\n; c",
    "repeated_names_order": b"\x00S\x00da\x00da\x00\x00[S]\na=0\na=1\nb=2\na=3\nb=4\n",
    "delete_and_add_again": b"\x00S\x00da\x00sa\x003\x00\x00[S]\na=1\nb=2\n",
    "section_missing": b"\x00T\x00sk\x00v\x00\x00[S]\na=1",
    "blank_lines": b"\x31S\x00sz\x001\x00dx\x00\x00[S]\na=1\n\nx=2\n\n\n[U]\nq=1\n",
    "bom": b"\x04S\x00sk\x00v\x00\x00\xef\xbb\xbf[S]\r\nk=1\r\n",
    "case_and_blanks": b"\x03Sec\x00sCOLOUR\x00blue\x00s\x00\x00\x00x\n[sEC]\n  Colour  =  red  \n=e\n ;k=1\n[x]\n",
    "remove_twice": b"\x00dup\x00\x00\xef\xbb\xbf[Dup]\r\nx=1\r\n[keep]\r\n[DUP] ; again\r\ny=2\r\n",
    "ctrl_z_lone_cr": b"\x06S\x00sk\x00a\rb\x00\x00[S]\r\nk=1\r\r\n\x1a[S]\r\n",
    "untouched_layouts": b"\x00S\x00\x00top\n[S]\n\textension=mysqli\n  k=old  \n#====\nx = 1\n[T]\ny=2",
    "same_value": b"\x21S\x00sk\x00old\x00dabsent\x00\x00[S]\r\n  k=old  \r\n",
    "changed_value_layout": b"\x00S\x00sk\x00new\x00sm\x002\x00\x00[S]\n  k=old  \n  m =  1\n",
    "mixed_line_ends": b"\x05S\x00sk\x002\x00sn\x003\x00\x00[A]\r\nx=1\n[S]\r\nk=1\nm=1\r\n",
    "last_line_lone_cr": b"\x00S\x00sn\x001\x00\x00[S]\nk=1\n; c\r",
    "new_section_no_line_end": b"\x00T\x00sk\x00v\x00\x00[A]\r\nx=1",
    "changed_after_read": b"\x00S\x00sk\x005\x00f[S]\nk = 1\nk = 2\nz = 8\n\x00\x00[S]\nk = 1\nz = 9\n",
    "changed_after_read_moved": b"\x00S\x00dz\x00f[S]\r\nz=1\r\nk=2\r\n\x00\x00[S]\nk=1\nz=2\n",
    "repeated_delete_middle": b"\x00S\x00dk\x00sk\x009\x00\x00[S]\nk=1\nx=0\nk=2\nk=3\n",
}

KEY = {
    "set_changed": b"\x70B\x00k\x00snew\x00[A]\r\nx = 1\r\n\r\n[B]\r\nk = old\r\n; note\r\n\r\n[E]\r\n",
    "set_added_before_blanks": b"\x31S\x00z\x00s1\x00[S]\na=1\n\nx=2\n\n\n[U]\nq=1\n",
    "set_same_value": b"\x21S\x00K\x00sold\x00[S]\r\n  k=old  \r\n",
    "set_no_file": b"\x80new\x00a\x00s1\x00",
    "set_section_missing": b"\x00T\x00k\x00sv\x00[S]\na=1",
    "set_header_at_end": b"\x00abc\x00k\x00sv\x00x=1\n[abc",
    "delete_repeated": b"\x02S\x00a\x00d\x00[S]\na=1\na=2\nb=3\n",
    "delete_absent_ctrl_z": b"\x06S\x00q\x00d\x00[S]\r\nk=1\r\r\n\x1a[S]\r\n",
    "get_nul_bom": b"\x04S\x00k\x00g\x00\xef\xbb\xbf[S]\r\nk\x00=1\r\nk=2\x00x\r\n",
    "set_bracket_key": b"\x03S\x00[k\x00sv\x00[S]\n [k=1\n;k=2\n",
    "long_value": b"\x12S\x00k\x00sshort\x00[S]\nk=" + b"v" * 3000 + b"\nm=1\n",
}


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


for name, data in READER.items():
    write("reader", name, data)
for name, (chunk, data) in LIST.items():
    write("list", name, struct.pack("<B", chunk) + data)
for name, data in MERGE.items():
    write("merge", name, data)
for name, data in KEY.items():
    write("key", name, data)
