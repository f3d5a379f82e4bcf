#!/usr/bin/python3
"""Cross-checks tunebinder-cli's reading of a generated set of MP3 files against mutagen and
ffprobe, and its tag writing by reading back with mutagen: every frame we do not manage
survives byte for byte and the audio bytes stay unchanged.

Usage: oracle.py TUNEBINDER_CLI [WORK_DIR]
"""
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

from mutagen.id3 import (APIC, COMM, ID3, PRIV, TALB, TCON, TDRC, TIT2, TPE1, TRCK, TXXX,
                         TYER, USLT, ParseID3v1)
from mutagen.mp3 import MP3

CLI = sys.argv[1]
failures = []


def fail(name, what):
    failures.append(f"{name}: {what}")


def run(*args, **kw):
    return subprocess.run(args, check=True, capture_output=True, **kw)


def info(path, mode=2):
    out = run(CLI, "info", "--json", "--id-mode", str(mode), path).stdout.decode()
    return json.loads(out.strip().splitlines()[-1])


def make_audio(work):
    """Encodes tones with lame, twolame and ffmpeg in many settings; returns (name, path)."""
    rng = random.Random(11)
    files = []
    for seconds, rate, ch in [(3, 44100, 2), (4, 32000, 1), (5, 48000, 2), (3, 22050, 1),
                              (6, 16000, 2), (4, 11025, 1), (3, 8000, 1), (5, 24000, 2)]:
        wav = os.path.join(work, f"tone_{rate}_{ch}_{seconds}.wav")
        run("sox", "-n", "-r", str(rate), "-c", str(ch), "-b", "16", wav, "synth", str(seconds),
            "sine", str(200 + rng.randrange(600)), "sine", str(300 + rng.randrange(900)), "gain",
            "-8")
        files.append((wav, rate, ch))
    out = []
    n = 0
    for wav, rate, ch in files:
        mode = "m" if ch == 1 else rng.choice(["s", "j"])
        variants = [
            ["--cbr", "-b", str(rng.choice([32, 64, 96, 128, 160, 192, 256, 320]))],
            ["-V", str(rng.randrange(10))],
            ["--abr", str(rng.choice([48, 64, 96, 128]))],
        ]
        for v in variants:
            n += 1
            dst = os.path.join(work, f"lame{n:03d}.mp3")
            run("lame", "--quiet", "-m", mode, "--resample", str(rate / 1000), *v, wav, dst)
            out.append((f"lame {' '.join(v)} {rate} Hz {ch} ch", dst))
        if rate in (32000, 44100, 48000, 16000, 24000, 22050):
            n += 1
            dst = os.path.join(work, f"twolame{n:03d}.mp3")
            kbps = 64 if rate < 32000 else rng.choice([96, 128, 192])
            run("twolame", "--quiet", "-b", str(kbps), "-m", "m" if ch == 1 else "s", wav, dst)
            out.append((f"twolame {kbps} {rate} Hz", dst))
        n += 1
        dst = os.path.join(work, f"ffmpeg{n:03d}.mp3")
        run("ffmpeg", "-loglevel", "error", "-y", "-i", wav, "-c:a", "libmp3lame", "-q:a",
            str(rng.randrange(9)), dst)
        out.append((f"ffmpeg libmp3lame {rate} Hz", dst))
    return out


def add_tags(files, work):
    """Tags copies of the encoded files with mutagen, eyeD3 and id3v2; returns the list."""
    rng = random.Random(5)
    texts = ["Plain ASCII", "Café crème", "Žluťoučký kůň", "東京の夜", "Ωμέγα", "naïve ★ star"]
    genres = ["Rock", "Jazz", "Pop", "Blues", "Synthpop", "Chiptune", "Trip-Hop"]
    tagged = []
    for i, (name, path) in enumerate(files):
        dst = os.path.join(work, f"tagged{i:03d}.mp3")
        shutil.copy(path, dst)
        kind = i % 5
        title, artist = rng.choice(texts), rng.choice(texts)
        genre = rng.choice(genres)
        track, year = rng.randrange(1, 30), rng.randrange(1950, 2025)
        if kind in (0, 1):
            version = 3 if kind == 0 else 4
            t = ID3()
            enc = 1 if version == 3 else 3
            t.add(TIT2(encoding=enc, text=title))
            t.add(TPE1(encoding=enc, text=artist))
            t.add(TALB(encoding=0, text="Album %d" % i))
            t.add(TRCK(encoding=0, text="%d/%d" % (track, track + 3)))
            t.add((TYER if version == 3 else TDRC)(encoding=0, text=str(year)))
            t.add(TCON(encoding=enc, text=genre))
            t.add(COMM(encoding=enc, lang="eng", desc="", text="comment " + title))
            t.add(TXXX(encoding=3, desc="KEY%d" % i, text="value"))
            if i % 3 == 0:
                t.add(APIC(encoding=0, mime="image/png", type=3, desc="",
                           data=bytes(rng.randrange(256) for _ in range(5000))))
            t.save(dst, v2_version=version, padding=lambda _: rng.choice([0, 100, 2048]))
        elif kind == 2:
            run("eyeD3", "--quiet", "--no-color", "--to-v2.4" if i % 2 else "--to-v2.3", "-t",
                title, "-a", artist, "-A", "Album %d" % i, "-n", str(track), "-Y", str(year),
                "-G", genre, "-c", "eye comment", dst)
        elif kind == 3:
            ascii_title = "Track %d" % i
            run("id3v2", "-t", ascii_title, "-a", "Artist %d" % i, "-A", "Album %d" % i, "-y",
                str(year), "-T", str(track), "-c", "id3v2 comment", "-g", "17", dst)
        tagged.append((name + f" tags {kind}", dst))
    return tagged


def mutagen_v2(path):
    try:
        t = ID3(path)
    except Exception:
        return None
    def text(key):
        f = t.getall(key)
        return str(f[0].text[0]) if f and f[0].text else ""
    year = text("TDRC") or text("TYER")
    track = text("TRCK").split("/")[0].strip()
    comm = [c for c in t.getall("COMM") if c.desc == ""]
    genre = t.getall("TCON")
    return {
        "Title": text("TIT2"), "Artist": text("TPE1"), "Album": text("TALB"),
        "Year": year[:4], "Track": int(track) if track.isdigit() else 65535,
        "Comment": str(comm[0].text[0]) if comm and comm[0].text else "",
        "Genre": genre[0].genres[0] if genre and genre[0].genres else "",
    }


def ffprobe(path):
    out = run("ffprobe", "-v", "error", "-show_entries",
              "format=duration:stream=sample_rate,channels,codec_name", "-of", "json", path)
    j = json.loads(out.stdout)
    s = j["streams"][0]
    return float(j["format"]["duration"]), int(s["sample_rate"]), int(s["channels"])


def check_reading(name, path):
    ours = info(path)
    if not ours["accepted"]:
        fail(name, "not accepted")
        return
    m = MP3(path).info
    if ours["SampleRate"] != m.sample_rate:
        fail(name, f"sample rate {ours['SampleRate']} vs mutagen {m.sample_rate}")
    if ours["Channels"] != (1 if m.channels == 1 else 2):
        fail(name, f"channels {ours['Channels']} vs mutagen {m.channels}")
    if abs(ours["Duration"] - m.length) > 1.0:
        fail(name, f"duration {ours['Duration']} vs mutagen {m.length:.2f}")
    kbps = m.bitrate / 1000
    tolerance = 0.5 if not ours["IsVBR"] else max(3, 0.05 * kbps)
    if abs(ours["Bitrate"] - kbps) > tolerance:
        fail(name, f"bitrate {ours['Bitrate']} vs mutagen {kbps:.1f} (VBR {ours['IsVBR']})")
    duration, rate, channels = ffprobe(path)
    if ours["SampleRate"] != rate or ours["Channels"] != min(channels, 2):
        fail(name, f"rate/channels {ours['SampleRate']}/{ours['Channels']} vs ffprobe "
                   f"{rate}/{channels}")
    if abs(ours["Duration"] - duration) > 1.0:
        fail(name, f"duration {ours['Duration']} vs ffprobe {duration:.2f}")
    # Tags: our ID3v2-only reading against mutagen's.
    v2 = mutagen_v2(path)
    mine = info(path, 1)
    if v2 is None:
        if mine["tags"]["HasV2"]:
            fail(name, "we see an ID3v2 tag mutagen does not")
    else:
        for key in ("Title", "Artist", "Album", "Year", "Track", "Comment"):
            if mine[key] != v2[key]:
                fail(name, f"{key} {mine[key]!r} vs mutagen {v2[key]!r}")
        if v2["Genre"] and mine["GenreName"] != v2["Genre"]:
            fail(name, f"genre {mine['GenreName']!r} vs mutagen {v2['Genre']!r}")
    with open(path, "rb") as f:
        f.seek(-128, 2)
        tail = f.read(128)
    if tail[:3] == b"TAG":
        frames = ParseID3v1(tail)
        ours1 = info(path, 0)
        want = str(frames["TIT2"].text[0]) if frames and "TIT2" in frames else ""
        if ours1["Title"] != want:
            fail(name, f"ID3v1 title {ours1['Title']!r} vs mutagen {want!r}")


# Raw frame walk of a (not unsynchronised) 2.3/2.4 tag: [(id, flags, data)], tag length.
def raw_frames(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:3] != b"ID3":
        return [], 0, data
    version, flags = data[3], data[5]
    size = 0
    for b in data[6:10]:
        size = size << 7 | b
    pos, end, frames = 10, 10 + size, []
    while pos + 10 <= end and data[pos] != 0:
        fid = data[pos:pos + 4]
        raw = data[pos + 4:pos + 8]
        n = struct.unpack(">I", raw)[0]
        if version == 4:
            n = raw[0] << 21 | raw[1] << 14 | raw[2] << 7 | raw[3]
        frames.append((fid, data[pos + 8:pos + 10], data[pos + 10:pos + 10 + n]))
        pos += 10 + n
    return frames, 10 + size + (10 if flags & 0x10 else 0), data


MANAGED = {b"TIT2", b"TPE1", b"TALB", b"TRCK", b"TYER", b"TDRC", b"TCON"}


def unmanaged(frames):
    out = []
    for fid, flags, data in frames:
        if fid in MANAGED:
            continue
        if fid == b"COMM" and (data[4:5] == b"\0" or data[4:8] == b"\xff\xfe\0\0"):
            continue  # the comment frame we manage (empty description)
        out.append((fid, flags, data))
    return out


def audio_bytes(path):
    frames, length, data = raw_frames(path)
    end = len(data) - (128 if data[-128:-125] == b"TAG" else 0)
    return data[length:end]


def check_writing(work):
    base = os.path.join(work, "write_base.mp3")
    run("lame", "--quiet", "-b", "128", os.path.join(work, "tone_44100_2_3.wav"), base)
    cases = []
    for version in (3, 4):
        for padding in (0, 8000):
            p = os.path.join(work, f"write_v{version}_{padding}.mp3")
            shutil.copy(base, p)
            t = ID3()
            t.add(TIT2(encoding=0, text="old title"))
            t.add(TPE1(encoding=0, text="old artist"))
            t.add(COMM(encoding=0, lang="eng", desc="", text="old comment"))
            t.add(COMM(encoding=1, lang="deu", desc="Other", text="kept comment"))
            t.add(TXXX(encoding=1, desc="REPLAYGAIN", text="-6.5 dB"))
            t.add(PRIV(owner="oracle", data=bytes(range(256)) * 4))
            t.add(USLT(encoding=3, lang="eng", desc="", text="la la la"))
            t.add(APIC(encoding=0, mime="image/jpeg", type=3, desc="cover",
                       data=bytes((i * 37) & 255 for i in range(20000))))
            t.save(p, v2_version=version, padding=lambda _, pad=padding: pad)
            cases.append((version, padding, p))
    for version, padding, p in cases:
        name = f"write v2.{version} padding {padding}"
        before_frames, before_length, _ = raw_frames(p)
        before_audio = audio_bytes(p)
        title = "Nový název ✓" if version == 4 else " ".join(["Žluť"] * 30)
        run(CLI, "tag", p, "--title", title, "--artist", "Café", "--genre", "Rock", "--track",
            "4", "--year", "2011", "--comment", "new comment", "--id-mode", "2")
        after_frames, after_length, _ = raw_frames(p)
        if unmanaged(before_frames) != unmanaged(after_frames):
            fail(name, "an unmanaged frame changed or went missing")
        if audio_bytes(p) != before_audio:
            fail(name, "audio bytes changed")
        grew = after_length > before_length
        if padding >= 8000 and grew:
            fail(name, "tag grew although it fitted")
        t = ID3(p)
        if t.version[1] != version:
            fail(name, f"version became 2.{t.version[1]}")
        got = {"TIT2": title, "TPE1": "Café", "TCON": "Rock", "TRCK": "04",
               "TDRC": "2011"}  # mutagen shows TYER as TDRC
        for key, want in got.items():
            frames = t.getall(key)
            have = str(frames[0].text[0]) if frames else None
            if have != want:
                fail(name, f"{key} reads {have!r}, wanted {want!r}")
        comm = [c for c in t.getall("COMM") if c.desc == ""]
        if not comm or comm[0].text[0] != "new comment":
            fail(name, "comment not written")
        title_frame = t.getall("TIT2")[0]
        want_enc = 3 if version == 4 else 1
        if title_frame.encoding != want_enc:
            fail(name, f"title encoding {title_frame.encoding}, wanted {want_enc}")
        if t.getall("TPE1")[0].encoding != 0:
            fail(name, "a Latin-1 text was not written with encoding 0")
        v1 = ParseID3v1(open(p, "rb").read()[-128:])
        if not v1 or str(v1["TPE1"].text[0]) != "Café" or str(v1["TCON"].text[0]) != "17":
            fail(name, "ID3v1 tag not written as expected")
        # Remove both tags: only the audio remains.
        run(CLI, "tag", p, "--remove")
        with open(p, "rb") as f:
            if f.read() != before_audio:
                fail(name, "removing both tags did not leave exactly the audio")


def main():
    for tool in ("lame", "twolame", "sox", "ffmpeg", "ffprobe", "eyeD3", "id3v2"):
        if shutil.which(tool) is None:
            print(f"oracle: {tool} is missing (scripts/install-deps.sh test installs it)")
            return 1
    work = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="tb-oracle-")
    os.makedirs(work, exist_ok=True)
    try:
        files = make_audio(work)
        files += add_tags(files, work)
        for name, path in files:
            check_reading(name, path)
        check_writing(work)
    finally:
        if len(sys.argv) <= 2:
            shutil.rmtree(work, ignore_errors=True)
    print(f"oracle: {len(files)} files read, 4 written")
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
