"""A short tour of the engine from Python: a manager, parameters, its saved
configuration and one small SAT run.

Run from the project root after the build:  PYTHONPATH=. /usr/bin/python3 demo/demo.py
"""

import os
import sys
import tempfile

import norlet.tesmire as tsm


def main() -> int:
    work = tempfile.mkdtemp(prefix="tesmire_demo_")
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
    print("manager stopped; the log file lies in", os.path.join(work, "logs"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
