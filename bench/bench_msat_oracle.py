"""Seeded cross-check of MaxSAT against brute force.

Every search (CBLIN on CDST and on GLCS, WBO, LinearSU, MSU3, PartMSU3, OLL,
OLL_ITER) runs with the preprocessor off, on by default, on with an empty
technique script, each with and without model reconstruction, on four feeds of
the same instance (a 2022 WCNF file, an old-format WCNF file through the
universal and through the old reader, and a wcnf_storage built in Python).
The three file feeds also read the instance laid out two more ways: ending in
a "%" line and a lone 0, with clauses after them that are not to be read, and,
where there is an empty hard clause, with it written as a second 0 after a
hard clause ("h 1 2 0 0"; "h 0 0" for two empty clauses where there is no
other hard clause).
Further layouts of the two file forms: blanks and tabs between every word,
CR LF line ends and comment lines between all lines are read alike; a byte
order mark, an upper-case "H" or "P WCNF", "h" glued to its literal, CR-only
line ends, a NUL byte, a negative weight and a soft clause without its 0 are
refused (101) on both readers.
The instances are small enough for brute force and come from families that
readers and searches meet rarely: soft clauses without literals (each costs
its weight in every model), variable indexes near 2^31 and in the
millions, soft weights and top weights near 2^53, 2^62, 2^63 and 2^64, empty
hard clauses, duplicate soft clauses and unsatisfiable hard clauses.

An answer is right when it is
- 20 for unsatisfiable hard clauses,
- 30 with the brute-force optimum and a witness that keeps the hard clauses
  and pays that optimum, otherwise,
- 101 where the input is to be refused: a layout the readers do not share, a soft weight that a double does not
  hold or no 64-bit integer holds, soft weights summing beyond 2^63 - 2, a
  weighted input for the searches that take unweighted ones only (or the
  right answer, where the preparation left weights of 1 only), and a
  witness of 2^30 or more variables under the address limit the check sets.

usage, from the project root:
  PYTHONPATH=. /usr/bin/python3 bench/bench_msat_oracle.py [--seed N] [--instances N] [--families a,b]
"""

import argparse
import gc
import itertools
import os
import random
import resource
import sys
import tempfile
import time

import norlet.tesmire as tsm

# Witnesses of 2^30 variables and more cannot be built under this limit.
ADDRESS_LIMIT = 3 << 30
SUM_MAX = 2 ** 63 - 2
BIG = 2 ** 30

# (name, msat_algorithm_type, use_c_solver, takes weighted input)
SEARCHES = [
    ("cblin/cdst", 1, True, True),
    ("cblin/glcs", 1, False, True),
    ("wbo", 0, False, True),
    ("linear_su", 2, False, True),
    ("msu3", 3, False, False),
    ("part_msu3", 4, False, False),
    ("oll", 5, False, True),
    ("oll_iter", 6, False, True),
]

# (name, preprocess_use, technique script or None for the default, reconstruct)
PREPROCESSING = [
    ("off", False, None, False),
    ("default", True, None, False),
    ("default+rec", True, None, True),
    ("empty", True, "", False),
    ("empty+rec", True, "", True),
]

FEEDS = ["wcnf2022", "old/universal", "old/old", "store"]
FILE_FEEDS = FEEDS[:3]

# How the files lay the instance out: "plain", "00" (empty hard clauses as
# second zeros, where there is one) and "%" (the old benchmark ending), then
# layouts read alike and layouts refused on every reader.
READ_LAYOUTS = ["blanks", "crlf", "comments"]
REFUSED_LAYOUTS = ["bom", "upper", "h_glued", "cr", "nul", "negative", "open"]
LAYOUTS = ["plain", "00", "%"] + READ_LAYOUTS + REFUSED_LAYOUTS

FAMILIES = ["plain", "empty_soft", "decimal", "unit", "dup_softs", "hard_unsat", "empty_hard", "w53", "w62", "w63", "w64", "wide", "bigvar"]

BASE = {"c": "(no)", "log_console_enable": "false", "log_file_enable": "false", "msat.algorithm_enable": "true",
        "msat.global_time_limit": "20"}


def held_by_double(w):
    if isinstance(w, float):
        return w < 2 ** 64
    return w < 2 ** 64 and int(float(w)) == w


class Instance:
    def __init__(self, family, names, hard, soft, top):
        self.family = family
        self.names = names  # variable names (indexes of the files), one per used variable
        self.hard = hard    # clauses over names
        self.soft = soft    # (weight, clause) over names
        self.top = top      # top weight of the old format, None for "h" lines
        # Readers count the variables the clauses use.
        used = {abs(l) for c in hard + [c for _, c in soft] for l in c}
        self.names = [v for v in names if v in used]
        self.max_var = max(self.names) if self.names else 0

    def refused_weights(self):
        ws = [w for w, _ in self.soft]
        return any(not held_by_double(w) for w in ws) or sum(ws) > SUM_MAX

    def weighted(self):
        return any(w != 1 for w, _ in self.soft)

    def optimum(self):
        """None when the hard clauses are unsatisfiable."""
        index = {v: i for i, v in enumerate(self.names)}
        best = None
        for bits in range(1 << len(self.names)):
            val = lambda lit: ((bits >> index[abs(lit)]) & 1) == (lit > 0)  # noqa: E731
            if not all(any(val(l) for l in c) for c in self.hard):
                continue
            cost = sum(w for w, c in self.soft if not any(val(l) for l in c))
            if best is None or cost < best:
                best = cost
        return best

    def hard_lines(self, prefix, layout):
        """(lines, clauses they hold). In the "00" layout the empty hard
        clauses are further zeros on the first other hard clause's line, or
        "h 0 0" and one more empty clause where there is none."""
        lines = [prefix + "".join("%d " % l for l in c) + "0" for c in self.hard if c or layout != "00"]
        empties = sum(1 for c in self.hard if not c)
        if layout != "00" or not empties:
            return lines, len(self.hard)
        full = [c for c in self.hard if c]
        if not full:
            return lines + ["h" + " 0" * (empties + 1)], empties + 1
        lines[0] = "h " + "".join("%d " % l for l in full[0]) + "0" + " 0" * empties
        return lines, len(self.hard)

    def ending(self, layout):
        """After a "%" line nothing is read: the lines behind it would make
        the hard clauses unsatisfiable."""
        if layout != "%":
            return []
        v = self.names[0]
        return ["%", "0", "h %d 0" % v, "h %d 0" % -v]

    def text_2022(self, layout="plain"):
        lines = ["c %s" % self.family]
        lines += self.hard_lines("h ", layout)[0]
        lines += ["%s %s0" % (w, "".join("%d " % l for l in c)) for w, c in self.soft]
        return relaid(lines + self.ending(layout), layout)

    def text_old(self, layout="plain"):
        hard, hard_count = self.hard_lines("h " if self.top is None else "%d " % self.top, layout)
        count = hard_count + len(self.soft)
        if self.top is None:
            lines = ["p wcnf %d %d" % (self.max_var, count)]
        else:
            lines = ["p wcnf %d %d %d" % (self.max_var, count, self.top)]
        lines += hard
        lines += ["%s %s0" % (w, "".join("%d " % l for l in c)) for w, c in self.soft]
        return relaid(lines + self.ending(layout), layout)

    def has_empty_soft(self):
        return any(not c for _, c in self.soft)

    def store(self):
        s = tsm.wcnf_storage()
        for c in self.hard:
            if c:
                s.add_hard_clause(c)
            else:
                s.add_int(0)
        for w, c in self.soft:
            s.add_soft_clause(c, w)
        if self.top is not None:
            s.set_weight_limit(self.top)
        s.set_variable_count(self.max_var)
        s.set_clause_count(len(self.hard) + len(self.soft))
        return s


def relaid(lines, layout):
    """The text of the lines in a layout; None where the layout changes
    nothing in them."""
    if layout == "blanks":
        return "\n".join(line.replace(" ", " \t ") for line in lines) + "\n"
    if layout == "crlf":
        return "\r\n".join(lines) + "\r\n"
    if layout == "comments":
        return "".join("%s\nc between\n" % line for line in lines) + "c end"
    if layout == "bom":
        return "\ufeff" + "\n".join(lines) + "\n"
    if layout == "cr":
        return "\r".join(lines) + "\r"
    if layout == "nul":
        return lines[0] + "\n\0" + "\n".join(lines[1:]) + "\n"
    if layout in ("upper", "h_glued"):
        for i, line in enumerate(lines):
            if line.startswith("h "):
                lines = lines[:i] + [("H " if layout == "upper" else "h") + line[2:]] + lines[i + 1:]
                return "\n".join(lines) + "\n"
            if layout == "upper" and line.startswith("p wcnf"):
                lines = lines[:i] + ["P WCNF" + line[6:]] + lines[i + 1:]
                return "\n".join(lines) + "\n"
        return None
    if layout in ("negative", "open"):
        # The last line is a soft clause.
        last = lines[-1]
        last = "-" + last if layout == "negative" else last[:-2] if last.endswith(" 0") else None
        return None if last is None else "\n".join(lines[:-1] + [last]) + "\n"
    return "\n".join(lines) + "\n"


def weights_for(family, rng, k):
    if family == "unit":
        return [1] * k
    if family == "decimal":
        return [rng.choice((0.25, 0.5, 1.5, 2.75, 3.0, 4)) for _ in range(k)]
    if family == "w53":
        pool = [2 ** 53, 2 ** 53 - 1, 2 ** 53 - 2, 2 ** 52 + 1, 2 ** 53 + 2, 3, 7]
        if rng.random() < 0.2:
            pool.append(2 ** 53 + 1)
    elif family == "w62":
        pool = [2 ** 62, 2 ** 61, 2 ** 62 + 2 ** 40, 5, 9]
        if rng.random() < 0.2:
            pool.append(2 ** 62 - 1)
    elif family == "w63":
        pool = [2 ** 62, 2 ** 63 - 2 ** 11, 2 ** 63, 2 ** 63 - 1, 11, 2]
    elif family == "w64":
        pool = [2 ** 64, 2 ** 64 - 1, 2 ** 64 + 1, 2 ** 63, 4, 1]
    else:
        return [rng.randint(1, 20) for _ in range(k)]
    return [rng.choice(pool) for _ in range(k)]


def names_for(family, rng, n):
    if family == "bigvar":
        near = [2 ** 31 - 1, 2 ** 31 - 2, 2 ** 31 - 3, 2 ** 30 + 1, 2 ** 30 + 7]
        picked = rng.sample(near, rng.randint(1, min(n, 2)))
        rest = rng.sample(range(1, 9), n - len(picked))
        return sorted(picked + rest)
    if family == "wide":
        return sorted(rng.sample(range(1, 3_000_000), n))
    return list(range(1, n + 1))


def make_instance(family, rng):
    n = rng.randint(1, 5)
    names = names_for(family, rng, n)
    lit = lambda: rng.choice(names) * rng.choice((1, -1))  # noqa: E731
    clause = lambda: sorted({lit() for _ in range(rng.randint(1, 3))}, key=abs)  # noqa: E731
    hard = [clause() for _ in range(rng.randint(0, 3))]
    # A clause holding x and -x is always true: keep them, readers must too.
    ks = rng.randint(1, 5)
    soft = list(zip(weights_for(family, rng, ks), [clause() for _ in range(ks)]))
    if family == "dup_softs" or rng.random() < 0.15:
        for _ in range(rng.randint(1, 3)):
            w, c = rng.choice(soft)
            soft.append((rng.choice((w, rng.randint(1, 20))) if family != "unit" else 1, list(reversed(c))))
    if family == "hard_unsat":
        v = rng.choice(names)
        hard += [[v], [-v]]
    if family == "empty_hard":
        hard.insert(rng.randint(0, len(hard)), [])
    if family == "empty_soft":
        for _ in range(rng.randint(1, 2)):
            soft.insert(rng.randint(0, len(soft)), (rng.randint(1, 20), []))
    ws = [w for w, _ in soft]
    tops = [t for t in (sum(ws) + 1, max(ws) + 1, 2 ** 63, 2 ** 64 - 1, 2 ** 53 + 1) if max(ws) < t < 2 ** 64]
    if family == "decimal":
        tops = [int(sum(ws)) + 1]
    top = rng.choice(tops + [None]) if tops else None
    return Instance(family, names, hard, soft, top)


def expected(inst, takes_weighted, layout="plain"):
    """('refuse',) | ('unsat',) | ('optimum', cost)."""
    if layout in REFUSED_LAYOUTS or inst.refused_weights():
        return ("refuse",)
    # An empty hard clause ends the run before any search starts.
    if any(not c for c in inst.hard):
        return ("unsat",)
    opt = inst.optimum()
    # A search for unweighted input refuses weighted input, unless the
    # preparation left weights of 1 only (tautologies dropped, say).
    if not takes_weighted and inst.weighted():
        return ("refuse", "unsat" if opt is None else opt)
    if opt is None:
        return ("unsat",)
    if inst.max_var >= BIG:
        return ("refuse",)
    return ("optimum", opt)


def run_one(inst, search, prep, feed, layout, folder):
    _, algo, cdst, _ = search
    _, use, script, rec = prep
    p = dict(BASE)
    p["msat.msat_algorithm_type"] = str(algo)
    p["msat.use_c_solver"] = "true" if cdst else "false"
    p["msat.preprocess_use"] = "true" if use else "false"
    p["msat.preprocess_reconstruct"] = "true" if rec else "false"
    if script is not None:
        p["msat.preprocess_techniques"] = script
    store = None
    if feed == "wcnf2022":
        p["cnf"] = os.path.join(folder, file_name("i2022", layout))
    elif feed.startswith("old/"):
        p["cnf"] = os.path.join(folder, file_name("iold", layout))
        p["msat.univ_wcnf_parser_use"] = "true" if feed == "old/universal" else "false"
    else:
        store = inst.store()
    m = tsm.manager()
    m.init(p)
    if store is not None:
        m.set_input_cnf_storage(store)
    r = m.run()
    wd = m.get_witness_data(tsm.algorithm_type.msat)
    value = wd.get_optimum_value() if wd is not None and r in (10, 30) else None
    truth = None
    if wd is not None and r in (10, 30):
        w = wd.get_witness()
        size = len(w)
        truth = {}
        for v in inst.names:
            truth[v] = size >= v and w[v - 1] > 0
        truth["size"] = size
    m.stop()
    del m
    gc.collect()
    return r, value, truth


def judge(inst, want, got):
    r, value, truth = got
    if want[0] == "refuse":
        if r == 101 or len(want) == 1:
            return r == 101
        want = ("unsat",) if want[1] == "unsat" else ("optimum", want[1])
    if want[0] == "unsat":
        return r == 20
    if r != 30 or value != want[1] or truth is None or truth["size"] < inst.max_var:
        return False
    val = lambda lit: truth[abs(lit)] == (lit > 0)  # noqa: E731
    if not all(any(val(l) for l in c) for c in inst.hard):
        return False
    return sum(w for w, c in inst.soft if not any(val(l) for l in c)) == want[1]


def breaks_hard(inst, got):
    """A witness given that falsifies a hard clause."""
    truth = got[2]
    if truth is None:
        return False
    val = lambda lit: truth[abs(lit)] == (lit > 0)  # noqa: E731
    return not all(any(val(l) for l in c) for c in inst.hard if c)


def file_name(stem, layout):
    return "%s%s.wcnf" % (stem, {"plain": "", "00": "_00", "%": "_end"}.get(layout, "_" + layout))


def feeds_of(inst):
    """(feed, layout) pairs an instance runs on: the "00" layout only where
    it differs from the plain one."""
    layouts = [l for l in LAYOUTS if l != "00" or any(not c for c in inst.hard)]
    layouts = [l for l in layouts if inst.text_2022(l) is not None and inst.text_old(l) is not None]
    # A clause store takes no soft clause without literals.
    return [(f, l) for l in layouts for f in FILE_FEEDS] + ([] if inst.has_empty_soft() else [("store", "plain")])


def check(seed, instances, families, out=sys.stdout, part=(0, 1)):
    """Runs the cross-check; returns (runs, wrong list, counts by family, counts by answer due, runs by layout,
    witnesses that break a hard clause).
    With part (k, n), only the instances i with i % n == k run (each is made as in the whole run)."""
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    if soft == resource.RLIM_INFINITY or soft > ADDRESS_LIMIT:
        resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_LIMIT, hard))
    rng = random.Random(seed)
    wrong = []
    runs = 0
    by_family = {}
    kinds = {}
    by_layout = {}
    broken = 0
    with tempfile.TemporaryDirectory() as folder:
        for i in range(instances):
            family = families[i % len(families)]
            inst = make_instance(family, rng)
            if i % part[1] != part[0]:
                continue
            for layout in LAYOUTS:
                for stem, text in (("i2022", inst.text_2022(layout)), ("iold", inst.text_old(layout))):
                    if text is not None:
                        with open(os.path.join(folder, file_name(stem, layout)), "wb") as f:
                            f.write(text.encode())
            for search, prep, (feed, layout) in itertools.product(SEARCHES, PREPROCESSING, feeds_of(inst)):
                # A refused layout ends the run before any preparation.
                if layout in REFUSED_LAYOUTS and prep is not PREPROCESSING[0]:
                    continue
                want = expected(inst, search[3], layout)
                got = run_one(inst, search, prep, feed, layout, folder)
                runs += 1
                kinds[want[0]] = kinds.get(want[0], 0) + 1
                by_layout[layout] = by_layout.get(layout, 0) + 1
                fam = by_family.setdefault(family, [0, 0])
                fam[0] += 1
                broken += breaks_hard(inst, got)
                if not judge(inst, want, got):
                    fam[1] += 1
                    wrong.append((i, family, search[0], prep[0], feed + " " + layout, want, got[:2],
                                  inst.text_2022(layout), inst.top))
    return runs, wrong, by_family, kinds, by_layout, broken


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--seed", type=int, default=69)
    ap.add_argument("--instances", type=int, default=33)
    ap.add_argument("--families", default=",".join(FAMILIES))
    a = ap.parse_args()
    families = a.families.split(",")
    gc.freeze()  # each run's gc.collect need not walk the modules
    start = time.monotonic()
    runs, wrong, by_family, kinds, by_layout, broken = check(a.seed, a.instances, families)
    took = time.monotonic() - start
    for fam in families:
        if fam in by_family:
            print("%-11s runs %5d  wrong %d" % (fam, by_family[fam][0], by_family[fam][1]))
    print("answers due: %s" % ", ".join("%s %d" % kv for kv in sorted(kinds.items())))
    print("runs by layout: %s" % ", ".join("%s %d" % (l, by_layout.get(l, 0)) for l in LAYOUTS))
    print("witnesses breaking a hard clause: %d" % broken)
    print("total      runs %5d  wrong %d  (%.1f s, seed %d)" % (runs, len(wrong), took, a.seed))
    for w in wrong[:20]:
        print("WRONG instance %d %s | %s | %s | %s | want %s got %s | top %s\n%s" % (w[0], w[1], w[2], w[3], w[4], w[5],
                                                                                 w[6], w[8], w[7]))
    return 1 if wrong or broken else 0


if __name__ == "__main__":
    sys.exit(main())
