#!/usr/bin/env python3
"""Writes a suite's files for the delta benchmark, or the next release of one.

  make_suite.py FILES TOTAL_BYTES          a release of about TOTAL_BYTES
  make_suite.py --next OLD_FILES FILES     the next one: about 1 % of the bytes changed

Program files are built from a vocabulary of machine-code-like pieces, so they
compress about as programs do; data files are lines of words. The next release
changes about two thirds of the files in 1.5 % of their bytes: programs as a
rebuild from slightly changed sources does (some code inserted, some replaced,
here and there), data files in lines; the rest stay as they were. It prints
how many bytes it inserted or replaced.
"""
import os
import random
import sys

PIECES = [random.Random(i).randbytes(random.Random(i).randint(2, 12)) for i in range(3000)]
WORDS = [("".join(random.Random(i).choices("abcdefghijklmnopqrstuvwxyz", k=random.Random(i).randint(2, 10))))
         for i in range(8000)]


def code(rng, size):
    out = bytearray()
    while len(out) < size:
        out += b"".join(rng.choices(PIECES, k=4096))
    return bytes(out[:size])


def text(rng, size):
    out = []
    length = 0
    while length < size:
        line = " ".join(rng.choices(WORDS, k=12)) + "\n"
        out.append(line)
        length += len(line)
    return "".join(out).encode()[:size]


def first(folder, total):
    rng = random.Random(1)
    os.makedirs(folder, exist_ok=True)
    for i in range(8):  # half the bytes in a few large programs
        write(folder, f"kvmod{i}.dll" if i else "Korvel7.exe", code(rng, total // 16))
    for i in range(60):  # the other half in data files
        write(folder, f"corpus{i:02d}.dat" if i % 3 else f"help{i:02d}.xml", text(rng, total // 120))


def write(folder, name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


CHANGED = [0]


def rebuilt(rng, data, share):
    """About `share` of the bytes inserted or replaced, in small pieces all over."""
    data = bytearray(data)
    CHANGED[0] += int(len(data) * share)
    budget = int(len(data) * share)
    while budget > 0:
        at = rng.randrange(len(data))
        size = rng.choice([4, 4, 4, 8, 16, 64, 512, 2048])
        # New code is half new bytes, half the pieces all code is made of.
        piece = rng.randbytes(size) if rng.random() < 0.5 else code(rng, size)
        if rng.random() < 0.3:
            data[at:at] = piece
        else:
            data[at:at + size] = piece
        budget -= size
    return bytes(data)


def edited(rng, data, share):
    """About `share` of the bytes in lines inserted or replaced."""
    rows = data.split(b"\n")
    budget = int(len(data) * share)
    while budget > 0:
        at = rng.randrange(len(rows))
        row = text(rng, rng.randint(20, 200)).rstrip(b"\n")
        copies = rng.choice([1, 2])
        rows[at:at + 1] = [row] * copies
        CHANGED[0] += (len(row) + 1) * copies
        budget -= (len(row) + 1) * copies
    return b"\n".join(rows)


def following(old, folder):
    rng = random.Random(2 + len(os.path.basename(folder)))
    os.makedirs(folder, exist_ok=True)
    for name in sorted(os.listdir(old)):
        with open(os.path.join(old, name), "rb") as f:
            data = f.read()
        pick = rng.random()
        if name.endswith((".exe", ".dll")) and (name == "Korvel7.exe" or pick < 0.6):
            data = rebuilt(rng, data, 0.015)
        elif not name.endswith((".exe", ".dll")) and pick < 0.7:
            data = edited(rng, data, 0.015)
        write(folder, name, data)
    print(CHANGED[0])


if __name__ == "__main__":
    if sys.argv[1] == "--next":
        following(sys.argv[2], sys.argv[3])
    else:
        first(sys.argv[1], int(sys.argv[2]))
