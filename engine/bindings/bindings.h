#pragma once
// Registration routines of the engine module: one per binding family, each
// taking the module (or submodule) under construction.

#include <pybind11/pybind11.h>

#include <atomic>
#include <cstdint>

namespace bh::py {

namespace pyb = pybind11;

// The whole main module except its doc text, submodules and version getters.
void define_main_module(pyb::module_& m);

void define_enums(pyb::module_& m);
void define_typed_vectors(pyb::module_& m);
void define_clause_stores(pyb::module_& m);
void define_var_mapping(pyb::module_& m);
void define_witness_data(pyb::module_& m);
void define_lp_containers(pyb::module_& m);
void define_lp_expressions(pyb::module_& m);
void define_witness_interpreter(pyb::module_& m);
void define_formula_encoder(pyb::module_& m);
void define_lp_solutions(pyb::module_& m);
void define_lp_storage(pyb::module_& m);
void define_lp_model(pyb::module_& m);
void define_manager(pyb::module_& m);

// Routes every pybind11 function found in scope (a module with its
// submodules, or a class) through an entry that raises MemoryError for a
// std::bad_alloc the dispatcher lets out. sample is one function of this
// module, which names the dispatcher.
void guard_binding_calls(pyb::handle scope, pyb::handle sample);
// Routes the instance set-up of every engine class through an entry that
// leaves no freed value in an instance whose holder could not be allocated.
void guard_instance_holders(pyb::handle module);

// SIGINTs the process received since the module was loaded, counted in any
// thread. watch_sigint puts the counting handler back before the
// interpreter's (Python code may have set another since).
const std::atomic<uint64_t>& sigint_counter();
void watch_sigint();
bool on_main_thread();

}  // namespace bh::py

// Submodule bodies.
void define_bxpr_submodule(pybind11::module_& m);
void define_pbct_submodule(pybind11::module_& m);
