#pragma once
// numpy through pybind11 from any thread: the table of numpy's functions
// read without a thread waiting on another's import.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace bh::py {

// pybind11 reads numpy's function table into a function-local static whose
// first use imports numpy. That import lets the interpreter lock go while
// the static's guard is held, and a thread that then waits on the guard
// holds the lock back from the importing one: concurrent first uses hang.
// The table is read only with numpy imported whole, outside of any guard.
//
// Whether numpy is imported whole (an ndarray exists only then); its table
// is read then. Never imports.
bool numpy_ready();
// numpy imported and its table read; error_already_set when it cannot be.
void need_numpy();
// An ndarray, told without importing numpy.
inline bool is_ndarray(pybind11::handle h) { return numpy_ready() && pybind11::isinstance<pybind11::array>(h); }

}  // namespace bh::py
