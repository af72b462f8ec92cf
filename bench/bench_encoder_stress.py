"""Formula encoders on several managers at once, under an address-space limit.

A child interpreter limits its address space (4 GB by default), then runs one
manager per thread for the given number of seconds. Each round builds a random
model of 2 to 9 constraints over 5 variables on a new encoder, generates its
clauses on the shared worker pool, solves them (CDST or GLCS, by thread) and
checks the answer against the truth tables of the constraints: the status by
brute force, a witness by the constraints themselves. The console log is off,
so the child must write nothing on fd 1 or 2; its figures go to a file.

    PYTHONPATH=. /usr/bin/python3 bench/bench_encoder_stress.py [SECONDS] [--threads N] [--limit-gb G]
"""

import argparse
import gc
import itertools
import json
import os
import random
import resource
import subprocess
import sys
import tempfile
import threading
import time

NV = 5


def random_constraint(rng):
    """A constraint text, its foralls text and its truth function over y (a tuple of NV bools)."""
    a, b, c = rng.sample(range(NV), 3)
    kind = rng.randrange(9)
    if kind == 0:
        return f"bx.or_s([y[{a}], y[{b}]])", "Foralls: {}", lambda y: y[a] or y[b]
    if kind == 1:
        return f"bx.and_s([y[{a}], ~y[{b}]])", "Foralls: {}", lambda y: y[a] and not y[b]
    if kind == 2:
        return f"bx.xor_s([y[{a}], y[{b}], y[{c}]])", "Foralls: {}", lambda y: y[a] ^ y[b] ^ y[c]
    if kind == 3:
        return f"bx.eq_s([y[{a}], ~y[{b}]])", "Foralls: {}", lambda y: y[a] != y[b]
    if kind == 4:
        return f"bx.impl_s(y[{a}], y[{b}])", "Foralls: {}", lambda y: (not y[a]) or y[b]
    if kind == 5:
        return f"bx.ite_s(y[{a}], y[{b}], ~y[{c}])", "Foralls: {}", lambda y: y[b] if y[a] else not y[c]
    if kind == 6:
        k = rng.randrange(1, NV)
        return (f"FormulaPB(Sum(*[y[i] for i in range(0, {NV})]), pb.Comparator_type.LEQ, {k}).to_bx(manager)",
                "Foralls: {}", lambda y: sum(y) <= k)
    if kind == 7:
        k = rng.randrange(1, NV)
        return (f"FormulaPB(Sum(*[y[i] for i in range(0, {NV})]), pb.Comparator_type.GEQ, {k}).to_bx(manager)",
                "Foralls: {}", lambda y: sum(y) >= k)
    # An iterated constraint: its iterations may run as tasks of their own.
    lo = rng.randrange(0, 2)
    return (f"bx.impl_s(y[i], y[i + 1])", f"Foralls: {{'i': range({lo}, {NV - 1})}}",
            lambda y: all((not y[i]) or y[i + 1] for i in range(lo, NV - 1)))


def worker(index, stop_at, totals, lock):
    import norlet.tesmire as tsm

    rng = random.Random(1000 + index)
    algorithm = tsm.algorithm_type.cdst if index % 2 == 0 else tsm.algorithm_type.glcs
    family = "cdst" if index % 2 == 0 else "glcs"
    m = tsm.manager()
    ok = m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false",
                 family + ".algorithm_enable": "true"})
    runs = checked = wrong = 0
    problems = []
    try:
        if not ok:
            problems.append("init failed")
            return
        while time.monotonic() < stop_at:
            model = [random_constraint(rng) for _ in range(rng.randrange(2, 10))]
            e = m.create_formula_encoder(f"s{index}_{runs}")
            e.create_variables("y", [NV])
            for text, foralls, _ in model:
                e.add_constraint(text, foralls)
            runs += 1
            if not e.generate_cnf():
                wrong += 1
                problems.append("generate_cnf false: " + "; ".join(t for t, _, _ in model))
                continue
            m.set_input_cnf_storage(e.get_cnf_storage())
            status = m.run()
            expected = any(all(f(y) for _, _, f in model) for y in itertools.product((False, True), repeat=NV))
            good = status == (10 if expected else 20)
            if good and status == 10:
                truth = {abs(v): v > 0 for v in m.get_witness_data(algorithm).get_witness()}
                serial = e.get_var_mapping().get_var_map()
                y = tuple(truth.get(serial[f"y[{i}]"], False) for i in range(NV))
                good = all(f(y) for _, _, f in model)
            checked += 1
            if not good:
                wrong += 1
                if len(problems) < 20:
                    problems.append(f"status {status}: " + "; ".join(t for t, _, _ in model))
            del e
            if runs % 64 == 0:
                gc.collect()
    except BaseException as exc:  # reported in the figures, never printed
        problems.append(f"{type(exc).__name__}: {exc}")
    finally:
        m.stop()
        with lock:
            totals["runs"] += runs
            totals["checked"] += checked
            totals["wrong"] += wrong
            totals["problems"] += problems


def thread_count():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("Threads:"):
                return int(line.split()[1])
    return 0


def child(seconds, threads, limit, out):
    if limit:
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    import norlet.tesmire  # noqa: F401  (loaded before the baseline count)

    totals = {"runs": 0, "checked": 0, "wrong": 0, "problems": []}
    lock = threading.Lock()
    base = thread_count()
    peak = [base]
    done = threading.Event()

    def sample():
        while not done.wait(0.01):
            peak[0] = max(peak[0], thread_count())

    sampler = threading.Thread(target=sample)
    sampler.start()
    stop_at = time.monotonic() + seconds
    started = time.monotonic()
    ts = [threading.Thread(target=worker, args=(i, stop_at, totals, lock)) for i in range(threads)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    done.set()
    sampler.join()
    totals.update(base_threads=base, peak_threads=peak[0], seconds=time.monotonic() - started,
                  threads_after=thread_count())
    with open(out, "w") as f:
        json.dump(totals, f)


def run(seconds, threads=8, limit_gb=4.0):
    """Runs the child; its figures with the bytes it wrote on fd 1 and fd 2 and its exit code."""
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "figures.json")
        limit = int(limit_gb * 1e9)
        env = dict(os.environ)
        env["PYTHONPATH"] = os.pathsep.join(os.path.abspath(p) for p in sys.path if p)
        p = subprocess.run([sys.executable, os.path.abspath(__file__), "--child", str(seconds), str(threads),
                            str(limit), out], cwd=folder, env=env, capture_output=True)
        figures = {}
        if os.path.exists(out):
            with open(out) as f:
                figures = json.load(f)
    figures.update(returncode=p.returncode, fd1_bytes=len(p.stdout), fd2_bytes=len(p.stderr),
                   fd1_head=p.stdout[:400].decode(errors="replace"), fd2_head=p.stderr[:400].decode(errors="replace"))
    return figures


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        seconds, threads, limit, out = sys.argv[2:6]
        child(float(seconds), int(threads), int(limit), out)
        return 0
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("seconds", nargs="?", type=float, default=120.0)
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--limit-gb", type=float, default=4.0)
    args = parser.parse_args()
    f = run(args.seconds, args.threads, args.limit_gb)
    print(f"managers/threads      {args.threads}")
    print(f"address limit         {args.limit_gb:g} GB")
    print(f"seconds               {f.get('seconds', 0):.1f}")
    print(f"exit code             {f['returncode']}")
    print(f"runs                  {f.get('runs')}")
    print(f"answers checked       {f.get('checked')}")
    print(f"wrong                 {f.get('wrong')}")
    print(f"bytes on fd 1 / fd 2  {f['fd1_bytes']} / {f['fd2_bytes']}")
    print(f"threads base / peak   {f.get('base_threads')} / {f.get('peak_threads')}")
    for p in f.get("problems", [])[:10]:
        print("problem:", p)
    if f["fd1_bytes"] or f["fd2_bytes"]:
        print("fd 1:", f["fd1_head"])
        print("fd 2:", f["fd2_head"])
    good = f["returncode"] == 0 and f.get("wrong") == 0 and not f.get("problems") and f.get("checked", 0) > 0 \
        and f["fd1_bytes"] == 0 and f["fd2_bytes"] == 0
    return 0 if good else 1


if __name__ == "__main__":
    sys.exit(main())
