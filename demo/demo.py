"""A short tour of the engine from Python: a manager, parameters, its saved
configuration, one small SAT run, and the example CNF files in examples/
solved with CDST, each with its status, time and a checked witness.

Run from the project root after the build:  PYTHONPATH=. /usr/bin/python3 demo/demo.py
"""

import os
import sys
import tempfile
import time

import norlet.tesmire as tsm


def main(work: str) -> int:
    os.chdir(work)
    print(f"engine {tsm.__version__} (pybind11 {tsm.get_pybind_version()}, built for Python "
          f"{tsm.get_python_version()}), working in {work}")

    manager = tsm.manager()
    if not manager.init({"log_console_enable": "false"}):
        print("manager init failed")
        return 1
    print("manager initialised")

    params = {"cdst.algorithm_enable": "true", "show_var_mapping": "true"}
    print(f"set_params {params}: {manager.set_params(params)}")
    json_text = '{"log_func_name": true}'
    print(f"set_params_from_json {json_text}: {manager.set_params_from_json(json_text)}")

    config = os.path.join(work, "tesmire.cfg")
    print(f"save_config_file {config}: {manager.save_config_file(config)}")
    with open(config, encoding="utf-8") as f:
        lines = f.read().splitlines()
    print(f"  {len(lines)} lines, among them:")
    for line in lines:
        if line.startswith(("#", "cdst.algorithm_enable", "show_var_mapping", "log_func_name")):
            print(f"    {line}")

    store = tsm.wcnf_storage()
    for clause in ([1, 2], [-1, 3], [-3]):
        store.add_hard_clause(clause)
    store.set_variable_count(3)
    store.set_clause_count(3)
    manager.set_input_cnf_storage(store)
    print(f"clause store: {store.to_string()}")

    status = manager.run()
    print(f"run: {tsm.result_status(status).name} ({status})")
    witness = manager.get_witness_data(tsm.algorithm_type.cdst)
    if witness is not None:
        print(f"CDST witness: {witness.get_witness()}")

    manager.stop()
    logs = [os.path.join(work, "logs", name) for name in sorted(os.listdir(os.path.join(work, "logs")))]
    for log in logs:
        with open(log, encoding="utf-8", errors="replace") as f:
            print(f"manager stopped; its log file {os.path.basename(log)} holds {len(f.readlines())} lines")

    examples = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "examples")
    failures = 0
    for name in ("sat_small.cnf", "unsat_small.cnf"):
        failures += not solve_example(os.path.normpath(os.path.join(examples, name)))
    return 1 if failures else 0


def read_clauses(path: str) -> list:
    clauses, current = [], []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if not line.strip() or line[0] in "cp%":
                continue
            for tok in line.split():
                lit = int(tok)
                if lit:
                    current.append(lit)
                else:
                    clauses.append(current)
                    current = []
    return clauses


def solve_example(path: str) -> bool:
    """Solves one DIMACS file with CDST; a model must satisfy every clause."""
    manager = tsm.manager()
    if not manager.init({"c": "(no)", "log_console_enable": "false", "cdst.algorithm_enable": "true",
                         "cdst.witness_in_file": "true", "cnf": path}):
        print(f"{path}: manager init failed")
        return False
    start = time.perf_counter()
    status = manager.run()
    elapsed = time.perf_counter() - start
    witness = manager.get_witness_data(tsm.algorithm_type.cdst)
    manager.stop()
    name = {10: "SATISFIABLE", 20: "UNSATISFIABLE"}.get(status, "no answer")
    print(f"{os.path.basename(path)}: {name} ({status}) in {elapsed * 1000:.1f} ms")
    if status == 10:
        values = list(witness.get_witness()) if witness is not None else []
        truth = {abs(v): v > 0 for v in values}
        clauses = read_clauses(path)
        broken = [c for c in clauses if not any(truth.get(abs(lit)) == (lit > 0) for lit in c)]
        print(f"  witness: {' '.join(map(str, values))} 0")
        if broken or not values:
            print(f"  witness check FAILED: {len(broken)} of {len(clauses)} clauses not satisfied")
            return False
        print(f"  witness verified: all {len(clauses)} clauses satisfied")
        return True
    return status == 20


if __name__ == "__main__":
    # The working folder (configuration, log files) is removed at the end.
    with tempfile.TemporaryDirectory(prefix="tesmire_demo_") as folder:
        code = main(folder)
    sys.exit(code)
