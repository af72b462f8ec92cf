"""Helpers shared by the end-to-end SAT tests: DIMACS text, clause stores,
the ways of handing in a formula, witness checks, log lines and one manager
run."""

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
    """True when some assignment satisfies all clauses: every variable is a
    truth table of 2^nvars bits, a clause is the OR of its literals."""
    size = 1 << nvars
    full = (1 << size) - 1
    tables = []
    for i in range(nvars):
        half = 1 << i
        table, width = ((1 << half) - 1) << half, 2 * half
        while width < size:
            table |= table << width
            width *= 2
        tables.append(table)
    rows = full
    for c in clauses:
        clause = 0
        for lit in c:
            t = tables[abs(lit) - 1]
            clause |= t if lit > 0 else full ^ t
        rows &= clause
        if not rows:
            return False
    return True


def read_clauses(path):
    """The clauses of a DIMACS file, each without its closing 0."""
    clauses, current = [], []
    for line in pathlib.Path(path).read_text().splitlines():
        if not line.strip() or line.lstrip()[0] in "cp%":
            continue
        for tok in line.split():
            lit = int(tok)
            if lit:
                current.append(lit)
            else:
                clauses.append(current)
                current = []
    return clauses


INPUT_WAYS = ("cnf key", "set_cnf_file", "clause store")


def input_way(way, params, clauses, folder):
    """Hands clauses in by one of INPUT_WAYS: the cnf key or set_cnf_file on
    folder/in.cnf (written here, the run's working folder), or a clause store.
    Returns the run's parameters and feed."""
    (pathlib.Path(folder) / "in.cnf").write_text(dimacs(clauses))
    params, feed = dict(params), None
    if way == "cnf key":
        params["cnf"] = "in.cnf"
    elif way == "set_cnf_file":
        feed = lambda m: m.set_cnf_file("in.cnf")  # noqa: E731
    elif way == "clause store":
        feed = lambda m: m.set_input_cnf_storage(store_of(clauses, name="in"))  # noqa: E731
    else:
        raise ValueError(f"no input way {way!r}")
    return params, feed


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
