#!/usr/bin/env python3
"""The data the benchmarks extract, the same bytes on every machine (fixed seeds).

  gen_data.py tree ROOT [SCALE]
      Mixed files under ROOT, about 200 MB at scale 1: log-like text
      (compresses about 6:1), random bytes (incompressible), word salad
      (about 2.5:1) and 2,000 small files. A smaller scale makes
      proportionally fewer files of each kind; scale 1 gives the tree
      bench/extract.sh has always used.

  gen_data.py small-zip ARCHIVE [COUNT]
      A Deflate archive (level 6) of COUNT small files (default 100,000) of
      100 to 2,000 bytes in 400 folders, two levels deep: word salad, log
      lines, records in JSON and random bytes. Written straight into the
      archive, so no tree of 100,000 files is made on disk; the archive
      appears under its name only when complete.
"""
import os
import random
import sys
import zipfile


def word_list(r):
    return ["".join(r.choice("etaoinshrdlucmfwypvbgkqjxz") for _ in range(r.randint(2, 9))) for _ in range(5000)]


def log_line(r, words):
    return "%08d %s level=%d user=%s %s\n" % (r.randrange(10**8), r.choice(["INFO", "WARN", "DEBUG"]), r.randrange(9),
                                            r.choice(words), " ".join(r.choice(words) for _ in range(8)))


def tree(root, scale):
    r = random.Random(2024)
    words = word_list(r)

    def count(n):
        return max(1, round(n * scale))

    def write(rel, data):
        p = os.path.join(root, rel)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data)

    # 60 MB of log-like text in 300 files
    for i in range(count(300)):
        lines = []
        n = 0
        while n < 200_000:
            line = log_line(r, words)
            lines.append(line)
            n += len(line)
        write("logs/%03d/log-%04d.txt" % (i // 50, i), "".join(lines).encode())
    # 60 MB of random bytes in 12 files
    for i in range(count(12)):
        write("media/blob-%02d.bin" % i, r.randbytes(5_000_000))
    # 60 MB of word salad in 60 files
    for i in range(count(60)):
        write("docs/part-%02d.txt" % i, " ".join(r.choice(words) for _ in range(170_000)).encode()[:1_000_000])
    # 20 MB in 2000 small files
    for i in range(count(2000)):
        write("small/%02d/f%04d.dat" % (i // 100, i),
              (r.choice(words) * 2000).encode()[:r.randrange(2000, 18000)] + r.randbytes(2000))


def small_zip(archive, count):
    r = random.Random(100_000)
    words = word_list(r)
    folders = ["set%02d/part%02d/" % (i // 20, i % 20) for i in range(400)]
    stamp = (2024, 1, 1, 12, 0, 0)

    def info(name, mode):
        zi = zipfile.ZipInfo(name, stamp)
        zi.create_system = 3  # Unix, so the modes below are read
        zi.external_attr = mode << 16
        return zi

    def body(kind, size):
        if kind == 0:
            text = " ".join(r.choice(words) for _ in range(size // 4 + 1))
        elif kind == 1:
            text = "".join(log_line(r, words) for _ in range(size // 60 + 1))
        elif kind == 2:
            text = "".join('{"id": %d, "name": "%s", "tags": ["%s", "%s"], "score": %.3f}\n' %
                           (r.randrange(10**6), r.choice(words), r.choice(words), r.choice(words), r.random())
                           for _ in range(size // 70 + 1))
        else:
            return r.randbytes(size)
        return text.encode()[:size]

    kinds = [(0, "txt"), (1, "log"), (2, "json"), (3, "bin")]
    temporary = archive + ".part"
    with zipfile.ZipFile(temporary, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        top = set()
        for i, folder in enumerate(folders):
            parent = folder.split("/")[0] + "/"
            if parent not in top:
                top.add(parent)
                z.writestr(info(parent, 0o40755), b"")
            z.writestr(info(folder, 0o40755), b"")
            for j in range(i, count, len(folders)):
                # Mostly text, one file in ten incompressible.
                kind, ext = kinds[r.choices(range(4), weights=[4, 3, 2, 1])[0]]
                z.writestr(info("%sfile%06d.%s" % (folder, j, ext), 0o100644), body(kind, r.randint(100, 2000)),
                           zipfile.ZIP_DEFLATED, 6)
    os.replace(temporary, archive)


def main(argv):
    if len(argv) >= 3 and argv[1] == "tree":
        tree(argv[2], float(argv[3]) if len(argv) > 3 else 1.0)
    elif len(argv) >= 3 and argv[1] == "small-zip":
        small_zip(argv[2], int(argv[3]) if len(argv) > 3 else 100_000)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
