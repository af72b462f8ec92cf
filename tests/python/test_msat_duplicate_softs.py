"""MaxSAT on instances with duplicate, repeated and contradictory soft
clauses, every search with preprocessing off and with several scripts:
merging such clauses adds up their weights, so an optimum is the brute-force
one with a witness that pays it; a search that takes only unweighted
instances answers every instance given unweighted (the merged clauses go
back to copies of weight 1) and refuses a weighted one."""

import os
import random

import pytest

import norlet.tesmire as tsm
from msat_helpers import brute_force

# Files of the seeded family; the full sweep sets MSAT_DUPLICATES_COUNT=300.
COUNT = int(os.environ.get("MSAT_DUPLICATES_COUNT", "50"))
BASE = {"log_console_enable": "false", "msat.algorithm_enable": "true"}
# (name, algorithm type, CDST solver): every search on GLCS and CBLIN on CDST.
SEARCHES = [("cblin_cdst", "1", "true")] + [(n, t, "false") for n, t in (
    ("wbo", "0"), ("cblin", "1"), ("linear", "2"), ("msu3", "3"), ("part_msu3", "4"), ("oll", "5"),
    ("oll_iter", "6"))]
UNWEIGHTED_ONLY = {"3", "4"}
REFUSAL = "Error: Currently algorithm MSU3 does not support weighted Max SAT instances."
# None: preprocessing off; "default": the script the parameter gives.
SCRIPTS = [None, "default", "", "#[[us]v]", "[u]#[uvsr]", "[busU]#[buvsrilceagphtmGSQTVdDMLHUR]"]


def wcnf_text(hard, soft):
    lines = ["h " + " ".join(map(str, c)) + " 0" for c in hard]
    lines += [f"{w} " + " ".join(map(str, c)) + " 0" for w, c in soft]
    return "\n".join(lines) + "\n"


def witness_cost(values, hard, soft):
    truth = {abs(v): v > 0 for v in values}
    val = lambda lit: truth.get(abs(lit), False) == (lit > 0)  # noqa: E731
    assert all(any(val(l) for l in c) for c in hard), "witness breaks a hard clause"
    return sum(w for w, c in soft if not any(val(l) for l in c))


class Runner:
    """Runs one file through one search and script; a search that may refuse
    logs into a folder of its own so that its refusal can be read."""

    def __init__(self, folder):
        self.folder = folder
        self.runs = 0

    def __call__(self, path, search, script):
        _, kind, cdst = search
        params = {**BASE, "cnf": str(path), "msat.msat_algorithm_type": kind, "msat.use_c_solver": cdst,
                  "msat.preprocess_use": "false" if script is None else "true"}
        if script not in (None, "default"):
            params["msat.preprocess_techniques"] = script
        logs = None
        if kind in UNWEIGHTED_ONLY:
            self.runs += 1
            logs = f"logs{self.runs}"
            params.update({"log_file_folder": logs, "log_file_output_level": "error"})
        else:
            params["log_file_enable"] = "false"
        m = tsm.manager()
        assert m.init(params)
        r = m.run()
        wd = m.get_witness_data(tsm.algorithm_type.msat)
        # a run without an answer (a refusal) leaves no record
        opt, values = (wd.get_optimum_value(), list(wd.get_witness())) if wd else (None, [])
        m.stop()
        del m, wd
        refused = False
        if logs is not None:
            text = "".join(p.read_text() for p in (self.folder / logs).glob("*.log"))
            refused = REFUSAL in text
        return r, opt, values, refused


def check(run, path, hard, soft, expected, label, searches=SEARCHES):
    weighted = any(w != 1 for w, _ in soft)
    for search in searches:
        for script in SCRIPTS:
            r, opt, values, refused = run(path, search, script)
            where = (label, search[0], script, r, opt)
            if expected is None:
                assert r == 20 or (r == 101 and refused and weighted), where
            elif r == 101:
                assert search[1] in UNWEIGHTED_ONLY and refused and weighted, where
            else:
                assert r == 30 and opt == expected, (where, expected)
                assert witness_cost(values, hard, soft) == expected, where


def test_duplicate_unit_softs_keep_the_optimum(tmp_path):
    # Two equal unit soft clauses merge into one of weight 2 while the input
    # has only weights of 1.
    hard, soft = [[-6, 4]], [(1, [6]), (1, [6]), (1, [-4])]
    path = tmp_path / "dup.wcnf"
    path.write_text(wcnf_text(hard, soft))
    assert brute_force(6, hard, soft) == 1
    run = Runner(tmp_path)
    check(run, path, hard, soft, 1, "dup")
    # The merged clause weighs 2, but the instance was given unweighted: the
    # searches for unweighted instances answer it.
    for script in ("", "#[[us]v]", None):
        for search in SEARCHES:
            if search[1] in UNWEIGHTED_ONLY:
                r, opt, values, refused = run(path, search, script)
                assert (r, opt, refused) == (30, 1, False), (search[0], script)
                assert witness_cost(values, hard, soft) == 1


def family(rng, weighted):
    n = rng.randint(4, 12)
    lit = lambda v: v if rng.random() < 0.5 else -v  # noqa: E731
    weight = (lambda: rng.randint(1, 6)) if weighted else (lambda: 1)  # noqa: E731
    hard = [[lit(v) for v in rng.sample(range(1, n + 1), rng.choice([1, 2, 2, 3, 3]))]
            for _ in range(rng.randint(1, n))]
    soft = []
    for _ in range(rng.randint(2, 2 * n)):
        c = [lit(v) for v in rng.sample(range(1, n + 1), rng.choice([1, 1, 1, 2, 3]))]
        soft.append((weight(), c))
        roll = rng.random()
        if roll < 0.3:  # the same clause again
            soft.append((soft[-1][0], list(c)))
        elif roll < 0.45:  # repeated in another order, with its own weight
            d = list(c)
            rng.shuffle(d)
            soft.append((weight(), d))
        elif roll < 0.65:  # contradicts the clause's first literal
            soft.append((weight(), [-c[0]]))
        elif roll < 0.7:
            soft.append((weight(), [-x for x in c]))
    rng.shuffle(soft)
    return hard, soft


# the seeded family's files run in this many cases, each taking every fifth file
PARTS = 5


@pytest.mark.parametrize("part", range(PARTS))
def test_seeded_family_with_repeated_softs(tmp_path, part):
    rng = random.Random(39)
    run = Runner(tmp_path)
    for i in range(COUNT):
        hard, soft = family(rng, i % 2 == 0)
        if i % PARTS != part:
            continue
        used = max(abs(x) for c in hard + [c for _, c in soft] for x in c)
        path = tmp_path / f"f{i}.wcnf"
        path.write_text(wcnf_text(hard, soft))
        check(run, path, hard, soft, brute_force(used, hard, soft), i)


def test_unweighted_family_with_duplicates_is_answered_by_msu3(tmp_path):
    """Unweighted instances with duplicate soft clauses (some in another
    order): MSU3 and PartMSU3 with preprocessing off and on, every script,
    answer each with the brute-force optimum."""
    rng = random.Random(4)
    run = Runner(tmp_path)
    searches = [s for s in SEARCHES if s[1] in UNWEIGHTED_ONLY]
    for i in range(COUNT):
        hard, soft = family(rng, False)
        # At least one exact copy, so that the merge happens.
        w, c = soft[rng.randrange(len(soft))]
        soft.append((w, list(c)))
        used = max(abs(x) for c in hard + [c for _, c in soft] for x in c)
        path = tmp_path / f"u{i}.wcnf"
        path.write_text(wcnf_text(hard, soft))
        check(run, path, hard, soft, brute_force(used, hard, soft), i, searches)
