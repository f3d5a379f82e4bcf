#!/usr/bin/env python3
"""Writes small catalog files of every version (and damaged ones) for the cli tests."""
import struct
import sys

out = sys.argv[1]


def u8(v): return struct.pack('<B', v)
def u16(v): return struct.pack('<H', v)
def u32(v): return struct.pack('<I', v)
def u64(v): return struct.pack('<Q', v)
def f64(v): return struct.pack('<d', v)


def file47(version, name, tags=None, index=0, category=0, user=b''):
    flags = 2 if tags else 0
    rec = (u32(category) + u8(1) + u32(1000) + f64(40000.5) + u8(2) + u16(192) + u16(44100) +
           u32(225) + u8(flags | 1) + u16(len(user)) + u16(len(name)))
    if version == 7:
        rec += u32(index)
    rec += name + user
    if tags:
        title, artist, album, year, genre, gtext, comment, track = tags
        rec += (u16(len(title)) + u16(len(artist)) + u16(len(album)) + u8(len(year)) + u8(genre) +
                u16(len(gtext)) + u16(len(comment)) + u16(track))
        rec += title + artist + album + year + gtext + comment
    return rec


def folder47(version, name, files, subs, index=0, category=0, user=b''):
    rec = u32(len(files)) + u32(len(subs)) + u32(category) + u16(len(user)) + u16(len(name))
    if version == 7:
        rec += u32(index)
    return rec + user + name + b''.join(files) + b''.join(subs)


def volume47(root, name, tree_of, drive=3, serial=0x1234, label=b'LBL', comment=b''):
    return (u32(serial) + u32(drive) + u64(10 ** 10) + u64(5) + f64(44000.25) + u16(len(root)) +
            u16(len(label)) + u16(len(comment)) + root + label + comment + tree_of(name))


def catalog47(version, title=b'My title', desc=b'Notes'):
    cats = b'Rock\r\nPop\r\n'
    v = version

    def tree(name):
        song = file47(v, b'song.mp3', (b'Title', b'Artist', b'Album', b'1999', 17, b'', b'c', 3),
                      index=5, category=2, user=b'note')
        legacy = file47(v, b'caf\xe9.mp3', (b'Ni\xf1o', b'', b'', b'', 255, b'Free', b'', 0xFFFF))
        untagged = file47(v, b'plain.wav')
        y1999 = folder47(v, b'1999', [untagged], [], index=2)
        pop = folder47(v, b'Pop', [song, legacy], [y1999], index=1, category=1)
        return folder47(v, name, [file47(v, b'root.mp3')], [pop])

    body = title + desc + cats
    if version == 7:
        body += u32(9) + u8(1)
    vols = [volume47(b'/media/disc/', b'Disc One', tree, drive=5 | (12 << 16)),
            volume47(b'D:\\Music\\', b'', tree, label=b'')]
    return (b'TBN' + u16(version) + u32(len(vols)) + u16(len(desc)) + u16(len(title)) +
            u32(len(cats)) + body + b''.join(vols))


def catalog3():
    def file3(name, v1, v2):
        flags = (1 if v1 else 0) | 0x20
        rec = (u16(len(name)) + u32(2000) + u32(61) + f64(41000.0) + u8(1) + u32(1) + u16(0) + name +
               u8(0) + u32(32000) + u32(128) + u8(1) + u8(0) + u32(0) + u8(0) + u8(flags))
        if v1:
            rec += u8(2) + u8(2) + u8(2) + u8(2) + u8(4) + b'1987' + u8(8) + b't1a1b1c1' + u8(4)
        if v2:
            rec += u8(1 | 2 | 16) + u16(2) + b't2' + u16(2001) + u8(255) + u8(3) + b'Gen' + u16(9)
        else:
            rec += u8(0)
        return rec

    sub = u32(1) + u32(0) + u32(0) + u16(0) + u16(3) + b'Sub' + file3(b'deep.mp3', True, False)
    root = (u32(1) + u32(1) + u32(0) + u16(0) + u16(0) + sub +
            file3(b'x.mp3', True, True))
    vol = (u32(0) + u32(0xABCD) + u8(5) + u64(700) + u64(0) + u8(3) + b'E:\\' + b'\0' * 4 +
           f64(3.0) + u16(0) + u16(0) + root + u16(9) + b'E:\\Music\\')
    return (b'TBN' + u16(3) + u16(1) + u16(2) + b'd' + b'tt' + u32(1) + u16(4) + b'Jazz' +
            u32(1) + vol)


def playlist(entries):
    names = b'Best\r\n'
    body = u32(len(entries))
    for vol, path, pos in entries:
        body += u32(vol) + u32(4 * len(path)) + b''.join(u32(p) for p in path) + u32(pos)
    return b'PTG' + u16(1) + u16(1) + u16(0) + u32(len(names)) + names + body


files = {}
for v in (4, 5, 6, 7):
    files['v%d.tbn' % v] = catalog47(v)
files['v7.plg'] = playlist([(0, [0], 0), (0, [0, 0], 0), (1, [], 0), (5, [], 0), (0, [7], 0)])
files['v3.tbn'] = catalog3()
v7 = files['v7.tbn']
files['cut.tbn'] = v7[:v7.index(b'plain.wav') + 4]
files['v2.tbn'] = b'TBN' + u16(2) + b'\0' * 12
files['v8.tbn'] = b'TBN' + u16(8) + b'\0' * 12
files['short.tbn'] = b'TBN' + u16(7) + b'\0' * 5
files['foreign.tbn'] = b'PK\3\4' + b'\0' * 40
for name, data in files.items():
    with open(out + '/' + name, 'wb') as f:
        f.write(data)
