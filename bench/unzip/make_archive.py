"""Writes the benchmark's package: many files of the kinds a release holds,
half of them compressible text, half incompressible bytes.
usage: make_archive.py FOLDER FILES TOTAL_BYTES"""
import os
import random
import sys

folder, count, total = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(7)
kinds = [".exe", ".dll", ".txt", ".dat", ".pdf", ".chm"]
words = [("word%d" % i).encode() for i in range(5000)]
os.makedirs(folder, exist_ok=True)
for i in range(count):
    size = rng.randint(total // count // 2, total // count * 3 // 2)
    if i % 2:
        data = rng.randbytes(size)
    else:
        chunk = b" ".join(rng.choice(words) for _ in range(4000)) + b"\n"
        data = (chunk * (size // len(chunk) + 1))[:size]
    with open(os.path.join(folder, "file%04d%s" % (i, kinds[i % len(kinds)])), "wb") as f:
        f.write(data)
