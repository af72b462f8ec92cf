"""Runs LINH on model files one after the other, logging off; the parameters
come as linh.key=value words among the files; --log keeps the log file (in
the current folder). Writes "start K" before and "done K STATUS" after file
K to the descriptor REPORT_FD, so that a parent can tell which file killed or
hung the process.
usage: linh_reader_child.py REPORT_FD [--log] [linh.key=value ...] FILE..."""

import os
import sys

import norlet.tesmire as tsm


def main(report_fd, args):
    params = dict(a.split("=", 1) for a in args if a.startswith("linh."))
    files = [a for a in args if not a.startswith("linh.") and a != "--log"]
    log_file = "true" if "--log" in args else "false"
    report = os.fdopen(report_fd, "w", buffering=1)
    for k, name in enumerate(files):
        report.write("start %d\n" % k)
        m = tsm.manager()
        m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": log_file, "lp": name})
        m.set_params({"linh.algorithm_enable": "true", **params})
        status = m.run()
        # A failed read must leave results that are safe to ask for.
        solution = m.get_lp_solution(tsm.algorithm_type.linh)
        if solution is not None:
            solution.get_objective_value()
            list(solution.get_full_x())
        storage = m.get_lp_storage(tsm.algorithm_type.linh)
        if storage is not None:
            storage.get_col_count()
        m.stop()
        report.write("done %d %d\n" % (k, status))
    report.close()


if __name__ == "__main__":
    main(int(sys.argv[1]), sys.argv[2:])
