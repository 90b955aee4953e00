#!/usr/bin/env python3
"""Writes the benchmark corpus: about 100 MB of text, source-like text, random
bytes, 2,000 small files, empty files and deep folders. Seeded, so every run
measures the same bytes."""
import os
import random
import sys

root = sys.argv[1] if len(sys.argv) > 1 else "corpus"
scale = float(os.environ.get("CORPUS_SCALE", "1"))
rng = random.Random(1951)

WORDS = ("the of and to in is was that for it with as his on be at by had are but from "
         "or have an they which one you were all her she there would their we him been has "
         "when who will no more if out so up said what its about than into them can only "
         "other time new some could these two may first then do any like my now over such "
         "our man me even most made after also did many before must through back years where "
         "much your way well down should because each just those people how too little state "
         "good very make world still own see men work long get here between both life being "
         "under never day same another know while last might us great old year off come since "
         "against go came right used take three").split()
IDENTS = ("buffer count index value result length offset table entry window state next "
          "header record session output input error code flags size total position").split()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def text(nbytes):
    out, size = [], 0
    while size < nbytes:
        line = " ".join(rng.choices(WORDS, k=rng.randint(6, 16))).capitalize() + ".\n"
        out.append(line)
        size += len(line)
    return "".join(out).encode()[:nbytes]


def source(nbytes):
    out, size, depth = [], 0, 0
    while size < nbytes:
        a, b, c = rng.choices(IDENTS, k=3)
        kind = rng.random()
        if kind < 0.15:
            line = "    " * depth + f"static int {a}_{b}(const char *{c}, unsigned {a}) {{\n"
            depth = min(depth + 1, 4)
        elif kind < 0.3 and depth > 0:
            depth -= 1
            line = "    " * depth + "}\n"
        elif kind < 0.5:
            line = "    " * depth + f"if ({a} >= {rng.randint(0, 65535)}) {b} = {c}[{a}] ^ 0x{rng.randint(0, 255):02x};\n"
        else:
            line = "    " * depth + f"{a} = {b} + {c} * {rng.randint(1, 99)}; /* {rng.choice(WORDS)} {rng.choice(WORDS)} */\n"
        out.append(line)
        size += len(line)
    return "".join(out).encode()[:nbytes]


MB = 1 << 20
for i in range(6):
    write(f"{root}/text/book{i}.txt", text(int(5 * MB * scale)))
for i in range(6):
    write(f"{root}/src/module{i}.c", source(int(5 * MB * scale)))
for i in range(3):
    write(f"{root}/random/blob{i}.bin", rng.randbytes(int(9 * MB * scale)))
for i in range(int(2000 * scale) or 1):
    kind = i % 3
    n = rng.randint(0, 12000)
    data = text(n) if kind == 0 else source(n) if kind == 1 else rng.randbytes(n // 4)
    write(f"{root}/small/d{i // 100:02d}/f{i:04d}.dat", data)
for i in range(20):
    write(f"{root}/empty/e{i:02d}.txt", b"")
deep = os.path.join(root, "deep", *[f"level{i}" for i in range(20)])
write(os.path.join(deep, "bottom.txt"), text(4096))
