#!/usr/bin/env bash
# Trees extracted by `zipextract extract` against the peer tools' trees.
#
# 1. The archives of tests/fixtures/gen-extraction.sh: each is extracted by
#    zipextract and by unzip (7zz x for WinZip AES, which unzip lacks); the
#    two trees must hold the same folders and byte-identical files, and
#    `zipextract test` must pass the archive.
# 2. The peer corpus: every archive with an expected/ list (the files some
#    oracle extracts, with their SHA-256) is extracted by zipextract, with
#    the password of ORACLES.tsv, and must give exactly those files.
#    Archives in the known list may differ; they are reported, not failed,
#    and one that starts to agree is pointed out. An archive that zipextract
#    cannot open for want of an end record is tried again with --repair, as
#    its message advises.
#
# usage: extract-vs-peers.sh ZIPEXTRACT FIXTURES_DIR CORPUS_DIR KNOWN_LIST
set -uo pipefail
zipextract=${1:?zipextract}
fixtures=${2:?fixtures folder}
corpus=${3:?corpus folder}
known=${4:-/dev/null}

for tool in unzip:unzip 7zz:7zip; do
  command -v "${tool%%:*}" >/dev/null 2>&1 ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${tool#*:}" >/dev/null 2>&1 ||
    { echo "${tool%%:*} missing: skipped"; exit 77; }
done
[ -d "$fixtures/extraction" ] || { echo "fixtures missing in $fixtures: skipped"; exit 77; }

python3 - "$zipextract" "$fixtures/extraction" "$corpus" "$known" <<'PY'
import hashlib, os, shutil, stat, subprocess, sys, tempfile

zipextract, fixtures, corpus, known_file = sys.argv[1:5]
work = tempfile.mkdtemp(prefix="zx-peers-")
failures, notes = [], []

def tree(root):
    """Folders, files and links below root: {relative path: None for a folder,
    sha256 for a file, "link:" and the target for a link}."""
    found = {}
    for top, dirs, files in os.walk(root):
        for n in dirs + files:
            p = os.path.join(top, n)
            if os.path.islink(p):
                found[os.path.relpath(p, root)] = "link:" + os.readlink(p)
            elif n in dirs:
                found[os.path.relpath(p, root)] = None
            else:
                with open(p, "rb") as h:
                    found[os.path.relpath(p, root)] = hashlib.sha256(h.read()).hexdigest()
    return found

def writable(root):
    # Read-only files and folders must not stop the clean-up.
    for top, dirs, files in os.walk(root):
        for n in dirs + files:
            p = os.path.join(top, n)
            os.chmod(p, os.stat(p).st_mode | stat.S_IWUSR | stat.S_IXUSR * os.path.isdir(p))

def fresh(name):
    p = os.path.join(work, name)
    if os.path.exists(p):
        writable(p)
        shutil.rmtree(p)
    os.makedirs(p)
    return p

def run(args, password=None):
    env = dict(os.environ)
    env.pop("ZIPEXTRACT_PASSWORD", None)
    if password is not None:
        env["ZIPEXTRACT_PASSWORD"] = password
    return subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)

def describe(ours, theirs):
    lines = []
    for path in sorted(set(ours) | set(theirs)):
        a, b = ours.get(path, "absent"), theirs.get(path, "absent")
        if a != b:
            lines.append("  %s: ours %s, theirs %s" % (path, a and a[:12], b and b[:12]))
    return "\n".join(lines[:10])

# ---- 1. fixtures against unzip / 7zz
password = open(os.path.join(fixtures, "password.txt")).read().strip()
compared = 0
for name in sorted(os.listdir(fixtures)):
    if not name.endswith(".zip"):
        continue
    archive = os.path.join(fixtures, name)
    ours_dir, theirs_dir = fresh("ours"), fresh("theirs")
    r = run([zipextract, "extract", "-d", ours_dir, archive], password)
    if r.returncode != 0:
        failures.append("%s: zipextract extract exit %d: %s" % (name, r.returncode, r.stderr.decode(errors="replace").strip()))
        continue
    if "aes" in name:
        o = run(["7zz", "x", "-p" + password, "-o" + theirs_dir, archive])
    else:
        o = run(["unzip", "-q", "-P", password, archive, "-d", theirs_dir])
    if o.returncode != 0:
        failures.append("%s: the oracle failed: %s" % (name, o.stderr.decode(errors="replace").strip()))
        continue
    ours, theirs = tree(ours_dir), tree(theirs_dir)
    compared += 1
    if ours != theirs:
        failures.append("%s: trees differ\n%s" % (name, describe(ours, theirs)))
    t = run([zipextract, "test", archive], password)
    if t.returncode != 0:
        failures.append("%s: zipextract test exit %d: %s" % (name, t.returncode, t.stderr.decode(errors="replace").strip()))

# ---- 2. the peer corpus against the expected lists
known = {}
if os.path.exists(known_file):
    for line in open(known_file, encoding="utf-8"):
        if line.strip() and not line.startswith("#"):
            n, _, reason = line.rstrip("\n").partition("\t")
            known[n] = reason

checked = 0
if os.path.isdir(corpus):
    passwords = {}
    for line in open(os.path.join(corpus, "ORACLES.tsv"), encoding="utf-8").read().splitlines()[1:]:
        cols = line.split("\t")
        if len(cols) >= 5:
            passwords[cols[0]] = None if cols[4] == "-" else cols[4]
    for name in sorted(passwords):
        listing = os.path.join(corpus, "expected", name + ".sha256")
        if not os.path.exists(listing):
            continue
        expected = {}
        for line in open(listing, encoding="utf-8", errors="surrogateescape"):
            if line.strip():
                digest, rel = line.rstrip("\n").split("  ", 1)
                expected[os.path.normpath(rel)] = digest
        out = fresh("corpus")
        r = run([zipextract, "extract", "-d", out, os.path.join(corpus, name)], passwords[name])
        if r.returncode == 3 and b"--repair" in r.stderr:
            # No end record at all: what a user is told to do next.
            out = fresh("corpus")
            r = run([zipextract, "extract", "--repair", "-d", out, os.path.join(corpus, name)], passwords[name])
        # The expected lists name regular files only.
        ours = {p: h for p, h in tree(out).items() if h is not None and not h.startswith("link:")}
        problem = None
        if r.returncode == 3:
            problem = "run failed: " + r.stderr.decode(errors="replace").strip().splitlines()[-1]
        elif ours != expected:
            problem = "files differ (exit %d)\n%s" % (r.returncode, describe(ours, expected))
        checked += 1
        if name in known:
            if problem:
                notes.append("known  %s: %s (%s)" % (name, problem.splitlines()[0], known[name]))
            else:
                notes.append("NOTE   %s now agrees; remove it from the known list" % name)
        elif problem:
            failures.append("%s: %s" % (name, problem))

writable(work)
shutil.rmtree(work, ignore_errors=True)
for line in notes:
    print(line)
for line in failures:
    print("FAIL   " + line)
print("%d fixture archives compared with unzip/7zz, %d corpus archives checked, %d failures"
      % (compared, checked, len(failures)))
sys.exit(1 if failures else 0)
PY
