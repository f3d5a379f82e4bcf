#!/usr/bin/env python3
"""make_corpus.py DIR [FILES]: a tree of MP3 files for the scanner benchmark.

Twenty files per album folder, artists above albums. Every file has an ID3v2.3 tag (title,
artist, album, track, year, genre) and an ID3v1 tag; every tenth file carries a 64 KiB
picture frame, which a good reader skips by seeking. Audio: MPEG-1 layer III frames at
128 kbit/s (about 2.6 s)."""
import os
import random
import struct
import sys

def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])

def frame(fid, payload):
    return fid.encode() + struct.pack('>I', len(payload)) + b'\0\0' + payload

def text(fid, s):
    return frame(fid, b'\0' + s.encode('latin-1'))

def main():
    root = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    rnd = random.Random(7)
    audio = (b'\xff\xfb\x90\x00' + bytes(413)) * 100
    picture = frame('APIC', b'\0image/jpeg\0\x03\0' + bytes(rnd.getrandbits(8) for _ in range(256)) * 256)
    made = 0
    a = 0
    while made < count:
        artist = f'Artist {a:04d}'
        for b in range(5):
            album = f'Album {b}'
            d = os.path.join(root, artist, album)
            os.makedirs(d, exist_ok=True)
            for t in range(20):
                if made >= count:
                    break
                title = f'Song {made:05d}'
                body = (text('TIT2', title) + text('TPE1', artist) + text('TALB', album) +
                        text('TRCK', str(t + 1)) + text('TYER', '1999') + text('TCON', '(17)'))
                if made % 10 == 0:
                    body += picture
                body += bytes(512)  # padding
                tag = b'ID3\x03\x00\x00' + syncsafe(len(body)) + body
                v1 = (b'TAG' + title.encode().ljust(30, b'\0') + artist.encode().ljust(30, b'\0') +
                      album.encode().ljust(30, b'\0') + b'1999' + bytes(28) + b'\0' +
                      bytes([t + 1, 17]))
                with open(os.path.join(d, f'{t + 1:02d} {title}.mp3'), 'wb') as f:
                    f.write(tag + audio + v1)
                made += 1
            # a cover and a playlist that are not catalogued
            with open(os.path.join(d, 'folder.jpg'), 'wb') as f:
                f.write(bytes(20000))
        a += 1

if __name__ == '__main__':
    main()
