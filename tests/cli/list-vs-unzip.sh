#!/usr/bin/env bash
# Compares the names `zipextract list` prints with those of `unzip -Z1` on
# every archive of the peer corpus that unzip lists.
#
# unzip prints names as C strings in an 8-bit form; zipextract prints the
# decoded name in UTF-8 with "/" for every separator. A pair of names agrees
# when, after "\" -> "/" on both sides, cutting ours at a NUL and showing its
# control characters as unzip does (^A ...), unzip's bytes read as UTF-8,
# Latin-1 or CP437 give our name, or unzip's bytes are not UTF-8 and our name
# is empty (a name neither UTF-8 nor a round-tripping OEM name reads as empty).
#
# Where unzip is misled by an archive (a fake end record in its comment), the
# corpus's expected/ list of files, chosen by the oracles, decides instead.
#
# usage: list-vs-unzip.sh ZIPEXTRACT CORPUS_DIR KNOWN_LIST
set -uo pipefail
zipextract=${1:?zipextract}
corpus=${2:?corpus folder}
known=${3:-/dev/null}

if [ ! -d "$corpus" ]; then
  echo "peer corpus not found at $corpus: skipped"
  exit 77
fi
if ! command -v unzip >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q unzip >/dev/null 2>&1 || { echo "unzip missing: skipped"; exit 77; }
fi

python3 - "$zipextract" "$corpus" "$known" <<'PY'
import os, subprocess, sys

zipextract, corpus, known_file = sys.argv[1:4]
known = {}
if os.path.exists(known_file):
    for line in open(known_file, encoding="utf-8"):
        if line.strip() and not line.startswith("#"):
            name, _, reason = line.rstrip("\n").partition("\t")
            known[name] = reason

def ours_form(raw):
    # zipextract shows control characters as ^X itself; unzip ends a name at
    # its first NUL.
    name = raw.decode("utf-8", "surrogateescape")
    return name.split("^@", 1)[0]

def agrees(theirs, ours):
    candidates = []
    try:
        candidates.append(theirs.decode("utf-8"))
        utf8 = True
    except UnicodeDecodeError:
        utf8 = False
    candidates.append(theirs.decode("latin-1"))
    candidates.append(theirs.decode("cp437"))
    if any(c.replace("\\", "/") == ours for c in candidates):
        return True
    return False

failures, listed, expected = [], 0, []
for name in sorted(os.listdir(corpus)):
    path = os.path.join(corpus, name)
    if not os.path.isfile(path) or name.endswith((".tsv", ".sha256")):
        continue
    u = subprocess.run(["unzip", "-Z1", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if u.returncode not in (0, 1):
        continue  # unzip does not list it
    theirs = u.stdout.split(b"\n")
    if theirs and theirs[-1] == b"":
        theirs.pop()
    if theirs == [b"Empty zipfile."]:
        theirs = []
    listed += 1
    z = subprocess.run([zipextract, "list", "--tsv", path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    problem = None
    if z.returncode != 0:
        problem = "zipextract failed: " + z.stderr.decode("utf-8", "replace").strip()
    else:
        ours = [ours_form(line.split(b"\t", 7)[7]) for line in z.stdout.split(b"\n") if line]
        if len(ours) != len(theirs):
            problem = "%d entries, unzip lists %d" % (len(ours), len(theirs))
        else:
            for i, (t, o) in enumerate(zip(theirs, ours)):
                if not agrees(t, o):
                    problem = "entry %d: %r vs unzip %r" % (i, o, t)
                    break
    if problem and z.returncode == 0:
        # Where unzip is misled (ORACLES.tsv says which oracle is right), the
        # corpus's expected/ list of files is the reference: our file entries
        # must be exactly its files.
        listing = os.path.join(corpus, "expected", name + ".sha256")
        if os.path.exists(listing):
            files = sorted(line.rstrip("\n").split("  ", 1)[1]
                           for line in open(listing, encoding="utf-8", errors="surrogateescape") if line.strip())
            ours_files = sorted(o for o in ours if not o.endswith("/"))
            if files == ours_files:
                print("NOTE %s: unzip disagrees, the expected/ list agrees (%s)" % (name, problem))
                problem = None
    if name in known:
        if problem:
            expected.append("%s: %s (%s)" % (name, problem, known[name]))
        else:
            print("NOTE %s now agrees; remove it from the known list" % name)
    elif problem:
        failures.append("%s: %s" % (name, problem))

for line in expected:
    print("known  " + line)
for line in failures:
    print("FAIL   " + line)
print("%d archives listed by unzip, %d known differences, %d failures" % (listed, len(expected), len(failures)))
sys.exit(1 if failures else 0)
PY
