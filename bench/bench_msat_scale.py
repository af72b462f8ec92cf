"""MaxSAT at scale: time limits, Ctrl-C and memory on large WCNF and OPB files.

Builds from a seed a 15 MB WCNF (150k hard, 600k soft clauses), a 66 MB WCNF
(600k hard, 2.4M soft) and a 12.7 MB OPB file (linear objective over 400k
variables, 300k constraints), then runs MSAT on each file for every search
(msat.msat_algorithm_type 0 to 6; CBLIN's default strategy on CDST and GLCS
and its strategy 1; the searches that take unweighted input only get the
file's twin with every soft weight 1) with the preprocessor off and on, each
run in its own process under an address-space limit (4 GB by default), and
reports per run:

  - status and seconds to answer at each time limit (1 and 5 s by default);
  - seconds from SIGINT to the KeyboardInterrupt that run() raises, the
    signal sent while the file is read, while the formula is built and
    during the search;
  - peak resident memory, and that peak less the idle process (module
    loaded) divided by the input's size in bytes.

A run fails the benchmark when it ends later than its limit + 1 s, answers
SIGINT later than 1 s after it, raises anything but KeyboardInterrupt out of
run(), or gives no answer 60 s past its limit or SIGINT (it is then killed);
the exit code is 1 when any run fails.

Usage:
  PYTHONPATH=<checkout> /usr/bin/python3 bench/bench_msat_scale.py [options]

Options:
  --dir DIR        folder for the generated files (default: a folder under
                   the system's temporary folder, kept for the next run)
  --seed N         seed of the generated files (default 7190)
  --files LIST     comma-separated of mid, big, opb (default all three)
  --searches LIST  comma-separated of cblin2/cdst (the default search),
                   cblin1/cdst, cblin2/glcs, wbo, linear_su, msu3, part_msu3,
                   oll, oll_iter (default all)
  --pre LIST       comma-separated of off, on (default both)
  --limits LIST    time limits in seconds (default 1,5; add 30 for the long one)
  --sigint LIST    seconds after the start of run() at which SIGINT is sent
                   (default 0.05,0.4,1.5; several phases of the run)
  --as-limit B     address-space limit of each run in bytes (default 4000000000;
                   0 for none)
  --no-sigint      skip the SIGINT runs
  --help           this text
"""

import json
import os
import random
import resource
import signal
import subprocess
import sys
import tempfile
import time

CHILD = r'''
import json, os, resource, signal, sys, time
signal.signal(signal.SIGINT, signal.default_int_handler)
import norlet.tesmire as tsm
args = json.loads(sys.argv[1])
idle_kb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
m = tsm.manager()
params = {"c": "(no)", "log_console_enable": "false", "log_file_enable": "false", "cnf": args["path"],
          "msat.algorithm_enable": "true", "msat.global_time_limit": str(args["limit"]),
          "msat.preprocess_use": "true" if args["pre"] else "false", **args["search"]}
if args["opb"]:
    params["msat.wbo_formula_type"] = "1"
m.init(params)
print("running", flush=True)
out = {"idle_kb": idle_kb}
t0 = time.monotonic()
try:
    out["status"] = m.run()
except KeyboardInterrupt:
    out["interrupted"] = time.monotonic()
except BaseException as e:
    out["exception"] = repr(e)
out["seconds"] = time.monotonic() - t0
out["peak_kb"] = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(json.dumps(out), flush=True)
os._exit(0)
'''


def write_wcnf(path, seed, hard, soft, n, weighted=True):
    rng = random.Random(seed)
    sign = (1, -1)
    with open(path, "w") as f:
        for _ in range(hard):
            f.write("h %d %d %d 0\n" % tuple(rng.choice(sign) * rng.randint(1, n) for _ in range(3)))
        for _ in range(soft):
            w = rng.randint(1, 10 ** rng.randint(0, 9))
            f.write("%d %d %d 0\n" % (w if weighted else 1, rng.choice(sign) * rng.randint(1, n),
                                      rng.choice(sign) * rng.randint(1, n)))


def write_opb(path, seed, n, constraints):
    rng = random.Random(seed)
    with open(path, "w") as f:
        f.write("* #variable= %d #constraint= %d\n" % (n, constraints))
        f.write("min:" + "".join(" +%d x%d" % (rng.randint(1, 1000), v) for v in range(1, n + 1)) + " ;\n")
        for _ in range(constraints):
            terms = rng.sample(range(1, n + 1), 3)
            f.write("".join("+%d %sx%d " % (rng.randint(1, 9), "~" if rng.random() < 0.5 else "", v) for v in terms))
            f.write(">= %d ;\n" % rng.randint(1, 9))


# name: (file name, writer, OPB, writer of the unweighted twin or None)
FILES = {
    "mid": ("bench_msat_mid.wcnf", lambda p, s: write_wcnf(p, s, 150000, 600000, 60000), False,
            lambda p, s: write_wcnf(p, s, 150000, 600000, 60000, False)),
    "big": ("bench_msat_big.wcnf", lambda p, s: write_wcnf(p, s + 1, 600000, 2400000, 200000), False,
            lambda p, s: write_wcnf(p, s + 1, 600000, 2400000, 200000, False)),
    "opb": ("bench_msat_big.opb", lambda p, s: write_opb(p, s + 2, 400000, 300000), True, None),
}

GLCS = {"msat.use_c_solver": "false"}
# name: (parameters, takes weighted input)
SEARCHES = {
    "cblin2/cdst": ({"msat.msat_algorithm_type": "1"}, True),
    "cblin1/cdst": ({"msat.msat_algorithm_type": "1", "msat.core_g_linear_strategy": "1"}, True),
    "cblin2/glcs": ({"msat.msat_algorithm_type": "1", **GLCS}, True),
    "wbo": ({"msat.msat_algorithm_type": "0", **GLCS}, True),
    "linear_su": ({"msat.msat_algorithm_type": "2", **GLCS}, True),
    "msu3": ({"msat.msat_algorithm_type": "3", **GLCS}, False),
    "part_msu3": ({"msat.msat_algorithm_type": "4", **GLCS}, False),
    "oll": ({"msat.msat_algorithm_type": "5", **GLCS}, True),
    "oll_iter": ({"msat.msat_algorithm_type": "6", **GLCS}, True),
}


def input_file(folder, seed, file_name, make):
    base, ext = os.path.splitext(file_name)
    path = os.path.join(folder, "%s.%d%s" % (base, seed, ext))
    if not os.path.exists(path):
        make(path + ".part", seed)
        os.replace(path + ".part", path)
    return path


def option(argv, name, default):
    if name in argv:
        i = argv.index(name)
        if i + 1 < len(argv):
            return argv[i + 1]
    return default


# Seconds a run may take past its limit (or past SIGINT) before it is killed.
WAIT_MORE = 60


def run_child(args, as_limit, sigint_after=None):
    def limit_memory():
        if as_limit > 0:
            resource.setrlimit(resource.RLIMIT_AS, (as_limit, as_limit))

    p = subprocess.Popen([sys.executable, "-c", CHILD, json.dumps(args)], stdout=subprocess.PIPE, text=True,
                         preexec_fn=limit_memory)
    first = p.stdout.readline().strip()
    if first != "running":
        p.wait()
        return {"exception": "child failed to start: " + first}
    sent = None
    if sigint_after is not None:
        time.sleep(sigint_after)
        sent = time.monotonic()
        p.send_signal(signal.SIGINT)
    # A run that does not answer is killed: it fails the benchmark.
    wait = (args["limit"] if sent is None else 0) + WAIT_MORE
    try:
        line, _ = p.communicate(timeout=wait)
    except subprocess.TimeoutExpired:
        p.kill()
        p.communicate()
        return {"exception": "no answer %d s after %s" % (WAIT_MORE, "its limit" if sent is None else "SIGINT")}
    try:
        out = json.loads(line.strip().splitlines()[-1])
    except (ValueError, IndexError):
        return {"exception": "child died (exit %s)" % p.returncode}
    if sent is not None:
        out["sigint_delay"] = out["interrupted"] - sent if "interrupted" in out else None
    return out


def main(argv):
    if "--help" in argv or "-h" in argv:
        print(__doc__)
        return 0
    folder = option(argv, "--dir", os.path.join(tempfile.gettempdir(), "bench_msat_scale"))
    seed = int(option(argv, "--seed", "7190"))
    files = option(argv, "--files", "mid,big,opb").split(",")
    searches = option(argv, "--searches", ",".join(SEARCHES)).split(",")
    pres = [x == "on" for x in option(argv, "--pre", "off,on").split(",")]
    limits = [float(x) for x in option(argv, "--limits", "1,5").split(",")]
    sigints = [] if "--no-sigint" in argv else [float(x) for x in option(argv, "--sigint", "0.05,0.4,1.5").split(",")]
    as_limit = int(float(option(argv, "--as-limit", "4000000000")))
    os.makedirs(folder, exist_ok=True)
    failures = 0
    print("file search      pre | " + " ".join("limit %g: status secs" % l for l in limits) +
          " | SIGINT delays (s) | peak MB | net bytes per input byte")
    for name in files:
        file_name, make, opb, make_unweighted = FILES[name]
        print("# %s: %s" % (name, input_file(folder, seed, file_name, make)))
        for search in searches:
            params, weighted_ok = SEARCHES[search]
            if not weighted_ok and make_unweighted is None:
                continue
            base, ext = os.path.splitext(file_name)
            path = (input_file(folder, seed, file_name, make) if weighted_ok else
                    input_file(folder, seed, base + "_unit" + ext, make_unweighted))
            size = os.path.getsize(path)
            for pre in pres:
                cells, peak, net, notes = [], 0, 0.0, []
                for limit in limits:
                    r = run_child({"path": path, "limit": limit, "pre": pre, "search": params, "opb": opb}, as_limit)
                    if "exception" in r:
                        failures += 1
                        notes.append("limit %g: %s" % (limit, r["exception"]))
                        cells.append("%8s %5s " % ("EXC", "-"))
                        continue
                    late = r["seconds"] > limit + 1.0
                    failures += late
                    cells.append("%8s %5.2f%s" % (r["status"], r["seconds"], "!" if late else " "))
                    if r["peak_kb"] > peak:
                        peak = r["peak_kb"]
                        net = (r["peak_kb"] - r["idle_kb"]) * 1024.0 / size
                delays = []
                for after in sigints:
                    r = run_child({"path": path, "limit": 600, "pre": pre, "search": params, "opb": opb}, as_limit,
                                  sigint_after=after)
                    d = r.get("sigint_delay")
                    if "exception" in r:
                        failures += 1
                        notes.append("SIGINT at %g s: %s" % (after, r["exception"]))
                        delays.append("EXC")
                    elif d is None:
                        # The run ended before the signal: nothing to measure.
                        delays.append("done")
                    else:
                        failures += d > 1.0
                        delays.append("%.2f%s" % (d, "!" if d > 1.0 else ""))
                print("%-4s %-11s %-3s | %s | %-17s | %7.0f | %6.1f" % (name, search, "on" if pre else "off", "   ".join(cells),
                                                                       " ".join(delays), peak / 1024.0, net), flush=True)
                for n in notes:
                    print("     ", n)
    print("failures:", failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
