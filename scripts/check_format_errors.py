#!/usr/bin/python3
"""Fails unless a log or message format that does not fit its arguments stops
the build at every formatting entry point, and a fitting one compiles.

Usage: check_format_errors.py <c++ compiler> <engine folder>
"""
import concurrent.futures
import pathlib
import subprocess
import sys
import tempfile

HEAD = """#include <cstddef>
#include <string>
#include "framework/log.h"
#include "math/math_common.h"
using namespace bh;
void probe(size_t n, const std::string& s, const char* variable) {
    (void)n; (void)s; (void)variable;
"""

# (entry point call, fault named by the compiler)
BAD = [
    ('BH_LOG(logs::info, logs::unit_core, "count %d", n);', "format_argument_does_not_match_conversion"),
    ('BH_LOGV(logs::debug, logs::unit_cdst, 3, "%zu %s", n, 5);', "format_argument_does_not_match_conversion"),
    ('BH_LOG_CORE(logs::error, "%s and %s", s);', "format_has_too_few_arguments"),
    ('BH_SINK_LOG(logs::error, logs::unit_core, "plain", n);', "format_has_too_many_arguments"),
    ('logs::log_at(logs::error, logs::unit_core, "o", 1, "%f", n);', "format_argument_does_not_match_conversion"),
    ('math::log_core_at(logs::error, "o", 1, "%ld", 1);', "format_argument_does_not_match_conversion"),
    ('format_message("%p", s);', "format_argument_does_not_match_conversion"),
    ('format_message_cstr("%n", &n);', "format_conversion_is_not_supported"),
    ('char b[logs::message_ring::buffer_bytes]; detail::format_to_buffer(b, "%#s", "x");',
     "format_flag_does_not_fit_the_conversion"),
    ('detail::format_into_ring("%d %", 1);', "format_ends_inside_a_conversion"),
    ('logs::entry_text t; logs::detail::format_entry(t, "%*d", n, 1);', "format_argument_does_not_match_conversion"),
    ('BH_LOG_CORE(logs::error, variable);', "not a constant expression"),
]

GOOD = """
    BH_LOG(logs::info, logs::unit_core, "count %zu %s %s", n, s, variable);
    BH_LOG_CORE(logs::error, runtime_format(variable), 1);
    format_message("%5.2f%%", 1.5);
    math::log_core_at(logs::error, "o", 1, "%d", 1);
"""


def compile_snippet(compiler: str, engine: str, body: str) -> subprocess.CompletedProcess:
    with tempfile.TemporaryDirectory() as folder:
        src = pathlib.Path(folder) / "probe.cpp"
        src.write_text(HEAD + body + "\n}\n")
        return subprocess.run([compiler, "-std=c++20", "-Wall", "-Wextra", "-Wformat=2", "-I", engine, "-fsyntax-only",
                               str(src)], capture_output=True, text=True, timeout=300)


def main() -> int:
    compiler, engine = sys.argv[1], sys.argv[2]
    faults = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        good = pool.submit(compile_snippet, compiler, engine, GOOD)
        bad = [(call, why, pool.submit(compile_snippet, compiler, engine, "    " + call)) for call, why in BAD]
        result = good.result()
        if result.returncode != 0:
            faults.append("fitting formats do not compile:\n" + result.stderr[-3000:])
        for call, why, future in bad:
            result = future.result()
            if result.returncode == 0:
                faults.append(f"compiles: {call}")
            elif why not in result.stderr:
                faults.append(f"fails without naming '{why}': {call}\n{result.stderr[-1500:]}")
    for f in faults:
        print(f)
    print(f"{len(BAD) + 1 - len(faults)} passed, {len(faults)} failed")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
