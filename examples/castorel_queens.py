"""Eight queens with castorel: one queen per row and column, at most one per
diagonal; CDST solves the model and the board is read back by name.

Run from the project root after the build:
    PYTHONPATH=. /usr/bin/python3 examples/castorel_queens.py
"""
import os
import sys
import tempfile

import norlet.tesmire as tsm

from castorel import Model, Sum, SumIt

N = 8


def queens_model(manager, n, use_formula_encoder=False):
    m = Model(manager, "queens", use_formula_encoder=use_formula_encoder)
    q = m.create_variables("q", i=n, j=n)
    i, j = m.get_indexes(["i", "j"])
    m.add_constraint(Sum(q[i, j], j=range(n)) == 1, i=range(n))
    m.add_constraint(Sum(q[i, j], i=range(n)) <= 1, j=range(n))
    for d in range(-n + 2, n - 1):
        m.add_constraint(SumIt([q[a, a - d] for a in range(n) if 0 <= a - d < n]) <= 1)
        m.add_constraint(SumIt([q[a, n - 1 + d - a] for a in range(n) if 0 <= n - 1 + d - a < n]) <= 1)
    return m


def main() -> int:
    manager = tsm.manager()
    if not manager.init({"log_console_enable": "false"}):
        print("manager init failed")
        return 1
    manager.set_params({"cdst.algorithm_enable": "true"})
    manager.use_witness_interpreter(True)

    queens_model(manager, N).build_cnf()

    status = manager.run()
    if status != 10:
        print(f"no placement found (status {status})")
        manager.stop()
        return 1
    board = manager.get_witness_interpreter().get_sat_var_values("q").get_ndarray()
    for row in board:
        print(" ".join("Q" if cell else "." for cell in row))
    manager.stop()
    return 0


if __name__ == "__main__":
    # The run's log file goes to a working folder of its own, removed at the end.
    with tempfile.TemporaryDirectory(prefix="castorel_queens_") as work:
        os.chdir(work)
        code = main()
    sys.exit(code)
