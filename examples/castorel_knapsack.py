"""A 0-1 knapsack MIP with castorel: pack the most valuable items that fit
the capacity; LINH solves the model and the chosen items are printed.

Run from the project root after the build:
    PYTHONPATH=. /usr/bin/python3 examples/castorel_knapsack.py
"""
import os
import sys
import tempfile

import norlet.tesmire as tsm

from castorel import LinearModel

ITEMS = ["tent", "stove", "lamp", "rope", "map", "radio", "kettle", "book", "camera", "knife"]
WEIGHT = [11.0, 7.0, 3.0, 4.0, 1.0, 5.0, 6.0, 2.0, 4.0, 1.0]
VALUE = [20.0, 12.0, 7.0, 6.0, 5.0, 9.0, 4.0, 3.0, 10.0, 4.0]
CAPACITY = 25.0


def knapsack_model(manager):
    m = LinearModel(manager, "knapsack")
    x = m.add_vars("x", [len(ITEMS)], tsm.var_type.binary)
    m.add_constraint(x.dot(WEIGHT) <= CAPACITY, name="capacity")
    m.maximize(x.dot(VALUE))
    return m, x


def main() -> int:
    manager = tsm.manager()
    if not manager.init({"log_console_enable": "false"}):
        print("manager init failed")
        return 1
    model, x = knapsack_model(manager)
    model.set_params({"linh.algorithm_enable": "true"})
    status = model.solve()
    if status != 30:
        print(f"no optimum found (status {status})")
        manager.stop()
        return 1
    chosen = [name for name, v in zip(ITEMS, x.get_values()) if v > 0.5]
    weight = sum(w for name, w in zip(ITEMS, WEIGHT) if name in chosen)
    print(f"{model!r}: value = {model.get_objective_value():g}, weight = {weight:g} of {CAPACITY:g}")
    print("packed: " + ", ".join(chosen))
    manager.stop()
    return 0


if __name__ == "__main__":
    # The run's log file goes to a working folder of its own, removed at the end.
    with tempfile.TemporaryDirectory(prefix="castorel_knapsack_") as work:
        os.chdir(work)
        code = main()
    sys.exit(code)
