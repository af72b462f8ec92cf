"""A transportation LP with castorel: four plants supply six markets at the
least shipping cost; VORN solves the model and the flows are printed by index,
one row-major line of the block x.

Run from the project root after the build:
    PYTHONPATH=. /usr/bin/python3 examples/castorel_transport.py
"""
import os
import sys
import tempfile

import norlet.tesmire as tsm

from castorel import LinearModel, quicksum

SUPPLY = [35.0, 50.0, 40.0, 45.0]
DEMAND = [20.0, 25.0, 30.0, 15.0, 30.0, 25.0]
COST = [[8.0, 6.0, 10.0, 9.0, 7.0, 12.0],
        [9.0, 12.0, 13.0, 7.0, 11.0, 8.0],
        [14.0, 9.0, 16.0, 5.0, 10.0, 6.0],
        [7.0, 11.0, 8.0, 12.0, 9.0, 10.0]]


def transport_model(manager):
    m = LinearModel(manager, "transport", tsm.algorithm_type.vorn)
    rows, cols = len(SUPPLY), len(DEMAND)
    x = m.add_vars("x", (rows, cols))
    for i in range(rows):
        m.add_constraint(quicksum(x[i, j] for j in range(cols)) <= SUPPLY[i], name="supply")
    for j in range(cols):
        m.add_constraint(quicksum(x[i, j] for i in range(rows)) >= DEMAND[j], name="demand")
    m.minimize(quicksum(COST[i][j] * x[i, j] for i in range(rows) for j in range(cols)))
    return m


def main() -> int:
    manager = tsm.manager()
    if not manager.init({"log_console_enable": "false"}):
        print("manager init failed")
        return 1
    model = transport_model(manager)
    model.set_params({"vorn.algorithm_enable": "true"})
    status = model.solve()
    if status != 30:
        print(f"no optimum found (status {status})")
        manager.stop()
        return 1
    print(f"{model!r}: cost = {model.get_objective_value():g}")
    model.print_solution(print)
    manager.stop()
    return 0


if __name__ == "__main__":
    # The run's log file goes to a working folder of its own, removed at the end.
    with tempfile.TemporaryDirectory(prefix="castorel_transport_") as work:
        os.chdir(work)
        code = main()
    sys.exit(code)
