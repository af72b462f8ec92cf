#!/usr/bin/python3
"""Mutated corpus files through the library's readers, one child process each.

Usage: sweep_linh_reader.py --binary TEST_LINH [--bench BENCH_DIR] [--count N] [--seed S]
Each mutation (bytes replaced, inserted, deleted or a line cut) of a random LP
or MIP file of the corpus is read and briefly solved by test_linh's
LinhCoin.LibraryReaderOnTheFileOfTheEnvironment, normally the binary of an
address and undefined sanitizer build. Prints the crashes (signals, sanitizer
reports, aborts) with their first report line.
"""

import argparse
import gzip
import os
import random
import subprocess
import sys
import tempfile
from corpus_dir import corpus_default, need_corpus  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def corpus(bench):
    files = []
    for sub in ("lp", "mip"):
        folder = os.path.join(bench, sub)
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if os.path.getsize(path) < 400_000:
                files.append(path)
    return files


def load(path):
    data = open(path, "rb").read()
    return gzip.decompress(data) if path.endswith(".gz") else data


def mutate(data, rng):
    b = bytearray(data)
    for _ in range(rng.randint(1, 6)):
        if not b:
            break
        k = rng.randrange(len(b))
        op = rng.randrange(4)
        if op == 0:
            b[k] = rng.choice(b" \n-+.eE0123456789xXINFinf*")
        elif op == 1:
            b[k:k] = bytes(rng.choice(b" \n-9eE.") for _ in range(rng.randint(1, 4)))
        elif op == 2:
            del b[k:k + rng.randint(1, 8)]
        else:
            end = b.find(b"\n", k)
            del b[k:end if end >= 0 else len(b)]
    return bytes(b)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--bench", default=corpus_default())
    ap.add_argument("--count", type=int, default=1000)
    ap.add_argument("--seed", type=int, default=43)
    a = ap.parse_args()
    need_corpus(a.bench, "lp")
    rng = random.Random(a.seed)
    files = corpus(a.bench)
    crashes = []
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=0"
    env["UBSAN_OPTIONS"] = "print_stacktrace=1"
    with tempfile.TemporaryDirectory() as work:
        for i in range(a.count):
            src = rng.choice(files)
            name = os.path.basename(src)[:-3] if src.endswith(".gz") else os.path.basename(src)
            path = os.path.join(work, "m%d_%s" % (i, name))
            open(path, "wb").write(mutate(load(src), rng))
            env["LINH_READ_FILE"] = path
            try:
                p = subprocess.run([a.binary, "--gtest_filter=LinhCoin.LibraryReaderOnTheFileOfTheEnvironment"],
                                   env=env, capture_output=True, text=True, timeout=60, errors="replace")
                text = p.stdout + p.stderr
                bad = p.returncode != 0 or "runtime error" in text or "ERROR: AddressSanitizer" in text
            except subprocess.TimeoutExpired:
                bad, text = True, "timeout"
                p = None
            if bad:
                first = next((l for l in text.splitlines() if "ERROR" in l or "runtime error" in l
                              or "Assertion" in l or "terminate" in l), text.strip().splitlines()[-1:] or ["?"])
                crashes.append((os.path.basename(src), p.returncode if p else None, str(first)[:200]))
                keep = os.path.join(tempfile.gettempdir(), "linh_reader_crash_%d_%s" % (i, name))
                os.replace(path, keep)
            else:
                os.remove(path)
    print("mutated files read: %d; crashes: %d" % (a.count, len(crashes)))
    for c in crashes:
        print("  %s rc=%s %s" % c)
    return 0


if __name__ == "__main__":
    sys.exit(main())
