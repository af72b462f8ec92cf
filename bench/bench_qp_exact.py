#!/usr/bin/python3
"""Convex QPs with exact truths on every QP road of LINH, judged in exact
arithmetic: the long pass of tests/python/oracle_qp (see its docstring for
the families, the roads and the judging; test_qp_exact_oracle.py runs a
quick one). Each run is a child process with a wall bound.

Usage: bench_qp_exact.py [--families qp_gram,qp_ray,...] [--count 40] [--sizes small,medium]
                         [--roads linh,...] [--seed 0] [--limit 10] [--jobs 6]
Prints a table per family and size (runs, agree, undecided, limit, refused,
wrong) and the wrong runs; exit status 1 when there is one.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "python"))

import oracle_qp  # noqa: E402

if __name__ == "__main__":
    sys.exit(oracle_qp.main(sys.argv[1:]))
