"""A weighted store made in Python and handed to the MaxSAT family twice: its
cleaning flag is the framework parameter's value when the store is made (off
by default), a store with cleaning off keeps its clauses and solves again, a
cleaning store is emptied by the run that loads it and the next run on it is
refused; a plain store is never emptied, since the run works on a copy."""

import gc
import pathlib

import norlet.tesmire as tsm

BASE = {"log_console_enable": "false", "msat.algorithm_enable": "true"}
HARD = [[1, 2], [-1, -2], [2, 3, 4]]
SOFT = [(3, [1]), (5, [2]), (2, [-2, 3]), (4, [-3]), (1, [-4]), (2, [4, 1])]



def brute_force():
    best = None
    for bits in range(16):
        val = lambda l: ((bits >> (abs(l) - 1)) & 1) == (l > 0)  # noqa: E731
        if all(any(val(l) for l in c) for c in HARD):
            cost = sum(w for w, c in SOFT if not any(val(l) for l in c))
            best = cost if best is None else min(best, cost)
    return best


def weighted_store():
    s = tsm.wcnf_storage()
    for c in HARD:
        s.add_hard_clause(c)
    for w, c in SOFT:
        s.add_soft_clause(c, float(w))
    s.insert_prefatory_value(-3)
    s.set_variable_count(4)
    s.set_clause_count(len(HARD) + len(SOFT))
    return s


def plain_store():
    s = tsm.cnf_storage()
    for c in HARD:
        s.add_clause(c)
    s.set_variable_count(4)
    s.set_clause_count(len(HARD))
    return s


def contents(s):
    soft = s.get_soft_clause_count() if isinstance(s, tsm.wcnf_storage) else 0
    return list(s.get_input_lits()), soft, s.get_received_clause_count(), list(s.get_prefatory_values())


def solve(m, store):
    m.set_input_cnf_storage(store)
    r = m.run()
    wd = m.get_witness_data(tsm.algorithm_type.msat)
    # A refused run hands out no witness record.
    return (r, wd.get_optimum_value(), list(wd.get_witness())) if wd else (r, None, [])


def new_manager(params):
    m = tsm.manager()
    assert m.init({**BASE, **params})
    return m


def log_lines():
    return [line.split("] ", 1)[-1] for p in pathlib.Path("logs").glob("*.log") for line in p.read_text().splitlines()]


def test_store_with_default_flag_solves_again():
    m = new_manager({})
    store = weighted_store()
    assert not store.is_cleaning_clauses()
    before = contents(store)
    first = solve(m, store)
    assert first[:2] == (30, brute_force())
    assert contents(store) == before
    assert solve(m, store) == first
    m.stop()
    del m
    gc.collect()
    # A later manager takes the same store and answers alike.
    m = new_manager({})
    assert solve(m, store) == first and contents(store) == before
    m.stop()


def test_cleaning_parameter_empties_the_store_it_made():
    m = new_manager({"cnf_storage_clean_clauses": "true"})
    store = weighted_store()
    assert store.is_cleaning_clauses()
    # The copy of a plain store reads the parameter as well.
    assert tsm.wcnf_storage(plain_store()).is_cleaning_clauses()
    lits, soft, count, prefatory = contents(store)
    assert solve(m, store)[:2] == (30, brute_force())
    # The clause lists are emptied; the counts and the prefatory values stay.
    assert contents(store) == ([], 0, count - soft, prefatory)
    assert store.is_empty()
    assert solve(m, store) == (101, None, [])
    # Cleaning turned off by its owner: the store keeps its clauses.
    kept = weighted_store()
    kept.set_cleaning_clauses(False)
    before = contents(kept)
    assert solve(m, kept)[0] == 30 and solve(m, kept)[0] == 30
    assert contents(kept) == before
    # A plain cleaning store reaches the search as a weighted copy: never emptied.
    plain = plain_store()
    assert plain.is_cleaning_clauses()
    before = contents(plain)
    assert solve(m, plain)[:2] == (30, 0) and solve(m, plain)[:2] == (30, 0)
    assert contents(plain) == before
    m.stop()
    assert log_lines().count("CNF storage is empty.") == 1
