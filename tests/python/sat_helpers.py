"""Helpers shared by the end-to-end SAT tests: DIMACS text, clause stores,
witness checks, log lines and one manager run."""

import gc
import pathlib

import norlet.tesmire as tsm


def dimacs(clauses, nvars=None):
    nvars = nvars or max(abs(lit) for c in clauses for lit in c)
    return f"p cnf {nvars} {len(clauses)}\n" + "".join(" ".join(map(str, c)) + " 0\n" for c in clauses)


def store_of(clauses, nvars=None, name=None):
    s = tsm.cnf_storage()
    for c in clauses:
        s.add_clause(c)
    s.set_variable_count(nvars or max(abs(lit) for c in clauses for lit in c))
    s.set_clause_count(len(clauses))
    if name is not None:
        s.set_model_name(name)
    return s


def hard_clauses(store):
    """The hard clauses of a clause store, each without its closing 0."""
    clauses, cur = [], []
    for lit in store.get_input_lits():
        if lit:
            cur.append(lit)
        else:
            clauses.append(cur)
            cur = []
    return clauses


def satisfies(values, clauses):
    truth = {abs(v): v > 0 for v in values}
    return all(any(truth.get(abs(lit)) == (lit > 0) for lit in c) for c in clauses)


def brute_force(clauses, nvars):
    return any(all(any((bits >> (abs(l) - 1) & 1) == (l > 0) for l in c) for c in clauses)
               for bits in range(1 << nvars))


def log_lines(folder):
    """Message parts of every line of the single log file in folder/logs."""
    (log_file,) = (pathlib.Path(folder) / "logs").glob("*.log")
    return log_file, [line.split("] ", 1)[-1] for line in log_file.read_text().splitlines()]


def run_solver(kind, params, feed=None):
    """One run of a fresh manager; returns the result and kind's witness data."""
    m = tsm.manager()
    assert m.init(params)
    if feed:
        feed(m)
    result = m.run()
    wd = m.get_witness_data(kind)
    m.stop()
    del m
    gc.collect()
    return result, wd
