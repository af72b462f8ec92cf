"""Graph colouring through the formula encoder: a king's-move grid graph of
N x N vertices with K colours, written as foralls texts in row bands,
generated at 1, 4 and 16 threads (clauses per second, stores compared), then
solved from the saved CNF by CDST and picosat in the same run.

Usage: PYTHONPATH=<build>/python /usr/bin/python3 -P bench/bench_encoder_colouring.py [N] [K] [BANDS] [REPEATS]
"""

import gc
import pathlib
import subprocess
import sys
import tempfile
import time

import norlet.tesmire as tsm


def texts(n, k, bands):
    out = []
    step = (n + bands - 1) // bands
    for lo in range(0, n, step):
        hi = min(n, lo + step)
        rows = f"range({lo}, {hi})"
        out.append((f"bx.or_s([x[i, j, c] for c in range(0, {k})])", f"Foralls: {{'i': {rows}, 'j': range(0, {n})}}"))
        out.append((f"FormulaPB(Sum(*[x[i, j, c] for c in range(0, {k})]), pb.Comparator_type.LEQ, 1).to_bx(manager)",
                    f"Foralls: {{'i': {rows}, 'j': range(0, {n})}}"))
        out.append(("bx.or_s([~x[i, j, c], ~x[i, j + 1, c]])",
                    f"Foralls: {{'i': {rows}, 'j': range(0, {n - 1}), 'c': range(0, {k})}}"))
        hi2 = min(hi, n - 1)
        if lo < hi2:
            rows2 = f"range({lo}, {hi2})"
            out.append(("bx.or_s([~x[i, j, c], ~x[i + 1, j, c]])",
                        f"Foralls: {{'i': {rows2}, 'j': range(0, {n}), 'c': range(0, {k})}}"))
            out.append(("bx.or_s([~x[i, j, c], ~x[i + 1, j + 1, c]])",
                        f"Foralls: {{'i': {rows2}, 'j': range(0, {n - 1}), 'c': range(0, {k})}}"))
            out.append(("bx.or_s([~x[i, j + 1, c], ~x[i + 1, j, c]])",
                        f"Foralls: {{'i': {rows2}, 'j': range(0, {n - 1}), 'c': range(0, {k})}}"))
    return out


def generate(n, k, bands, threads, folder):
    m = tsm.manager()
    m.init({"log_console_enable": "false", "cdst.algorithm_enable": "true"})
    t = str(threads)
    m.set_params({"encd.multithreading_auto": "false", "encd.generate_ast_threads": t,
                  "encd.checking_ast_threads": t, "encd.generate_forall_threads": t,
                  "encd.generate_template_threads": t, "encd.generate_constraint_threads": t})
    e = tsm.formula_encoder()
    e.init_encoder("colouring")
    e.create_variables("x", [n, n, k])
    for text, foralls in texts(n, k, bands):
        e.add_constraint(text, foralls)
    start = time.perf_counter()
    ok = e.generate_cnf()
    seconds = time.perf_counter() - start
    store = e.get_cnf_storage()
    clauses = store.get_hard_clause_count()
    path = folder / f"colouring_{threads}"
    store.save_to_file(str(path), tsm.input_sat_format.cnf, None)
    m.stop()
    del m, e, store
    gc.collect()
    return ok, seconds, clauses, pathlib.Path(str(path) + ".cnf")


def main():
    if any(a in ("-h", "--help") for a in sys.argv[1:]):
        print(__doc__.strip())
        return 0
    if any(not a.isdigit() for a in sys.argv[1:]):
        sys.exit("the arguments are whole numbers; see --help")
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 210
    k = int(sys.argv[2]) if len(sys.argv) > 2 else 4
    bands = int(sys.argv[3]) if len(sys.argv) > 3 else 32
    repeats = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    with tempfile.TemporaryDirectory() as tmp:
        folder = pathlib.Path(tmp)
        results = {}
        # The grammar's prediction tables fill during the first parses of the
        # process; an untimed run first, so every timed run finds them warm.
        generate(n, k, bands, 16, folder)
        for threads in (1, 4, 16):
            # Median of several runs: the machine's other load moves single runs a lot.
            runs = [generate(n, k, bands, threads, folder) for _ in range(repeats)]
            seconds = sorted(r[1] for r in runs)[len(runs) // 2]
            ok, clauses, path = all(r[0] for r in runs), runs[-1][2], runs[-1][3]
            results[threads] = (seconds, path.read_bytes())
            print(f"threads {threads:2d}: ok={ok} clauses={clauses} time={seconds:.3f} s (median of {repeats}) "
                  f"rate={clauses / seconds:,.0f} clauses/s")
        same = all(results[t][1] == results[1][1] for t in (4, 16))
        print(f"stores identical: {same}; speed-up 16 vs 1: {results[1][0] / results[16][0]:.2f}x")
        cnf = folder / "colouring_1.cnf"
        m = tsm.manager()
        m.init({"log_console_enable": "false", "cdst.algorithm_enable": "true"})
        start = time.perf_counter()
        m.set_cnf_file(str(cnf))
        cdst = m.run()
        cdst_s = time.perf_counter() - start
        m.stop()
        start = time.perf_counter()
        pico = subprocess.run(["picosat", str(cnf)], capture_output=True, text=True).returncode
        pico_s = time.perf_counter() - start
        print(f"CDST: {cdst} in {cdst_s:.2f} s; picosat: {pico} in {pico_s:.2f} s; agree: {cdst == pico}")


if __name__ == "__main__":
    main()
