// The formula_encoder class: declared arrays and constraint texts in, a
// weighted clause store out. Calls keep the GIL.

#include <pybind11/stl.h>

#include "bindings/bindings.h"
#include "bindings/conversions.h"
#include "encoder/gen/formula_encoder.h"

namespace bh::py {

using bh::enc::formula_encoder;
using bh::enc::type_expr;

// Exposes the engine's formula encoder to Python as one class whose methods are thin lambdas over
// the object's `impl` pointer. The order of calls matters: init_encoder comes first, because
// variables are dropped silently while there is no dictionary, then variables and constraint
// texts, then generate_cnf, after which the clause store, the last error and the variable mapping
// can be read. File names pass check_file_name before the engine gets them. The metrics savers
// also hold the services scope of the encoder while they write.
void define_formula_encoder(pyb::module_& m) {
    pyb::class_<formula_encoder, std::shared_ptr<formula_encoder>>(m, "formula_encoder")
        .def(pyb::init<>())
        .def("init_encoder", [](formula_encoder& e, const std::string& name) { return e.impl->init_encoder(name); })
        .def("set_force_wcnf_mode", [](formula_encoder& e, bool on) { e.impl->force_wcnf = on; })
        .def("get_model_name", [](formula_encoder& e) { return e.impl->model_name; })
        .def("get_cnf_storage", [](formula_encoder& e) { return e.impl->clause_store; })
        .def("set_witness", [](formula_encoder& e, const item_list<int32_t>& w) { e.impl->witness = w.items; })
        .def("set_another_witness",
             [](formula_encoder& e, const item_list<int32_t>& w) { e.impl->another_witness = w.items; })
        .def("create_variables",
             [](formula_encoder& e, const std::string& name, const item_list<int32_t>& dims) {
                 // The early return raises nothing, so Python gets None and the variables are
                 // simply not declared.
                 if (!e.impl->dictionary) return;  // nothing before init_encoder
                 const bh::bh_vector<int> d(dims.items);
                 e.impl->create_variables(name, d);
             })
        .def("get_business_var_count", [](formula_encoder& e) { return e.impl->get_business_var_count(); })
        .def("append_hard_constraint_str_to_file",
             [](formula_encoder& e, const std::string& t, const std::string& f) {
                 e.impl->append_hard_constraint_str_to_file(t, f);
             })
        .def("append_soft_constraint_str_to_file",
             [](formula_encoder& e, const std::string& t, const std::string& f, uint64_t w, bool min) {
                 e.impl->append_soft_constraint_str_to_file(t, f, w, min);
             })
        .def("add_to_file_constraint",
             [](formula_encoder& e, const std::string& file, const std::string& t, const std::string& f) {
                 // The result is not used, so a refused name can only leave by an exception,
                 // before the constraint reaches the engine.
                 check_file_name(file);
                 e.impl->add_to_file_constraint(file, t, f);
             })
        .def("add_constraint",
             [](formula_encoder& e, const std::string& t, const std::string& f) {
                 e.impl->add_base_constraint(type_expr::hard, t, f);
             })
        .def("add_target",
             [](formula_encoder& e, const std::string& t) {
                 // A target takes no quantifier text from Python, so the empty list "Foralls: {}"
                 // fills the argument that add_constraint takes from its caller.
                 e.impl->add_base_constraint(type_expr::target, t, "Foralls: {}");
             })
        .def("add_soft_constraint",
             [](formula_encoder& e, const std::string& t, const std::string& f, uint64_t w, bool min) {
                 e.impl->add_soft(t, f, w, min);
             })
        .def("generate_cnf",
             [](formula_encoder& e) {
                 // Ctrl-C ends the generation early; in the main thread the
                 // interpreter's handler then raises its exception here.
                 watch_sigint();
                 // Stores the counter's address with its value at the start, so an interrupt that
                 // came before this call is not taken for a new one.
                 e.impl->interrupt = {&sigint_counter(), sigint_counter().load(std::memory_order_relaxed)};
                 const bool ok = e.impl->generate_cnf();
                 // Must be read before the next line, which clears the counter address and the
                 // starting value it depends on.
                 const bool interrupted = e.impl->interrupt.raised();
                 e.impl->interrupt = {};
                 // PyErr_CheckSignals runs the Python handlers and returns non-zero when one has
                 // raised. If the handler returns normally, or the call runs on another thread,
                 // the plain result goes back instead.
                 if (interrupted && on_main_thread() && PyErr_CheckSignals() != 0) throw pyb::error_already_set();
                 return ok;
             })
        .def("get_last_error", [](formula_encoder& e) { return e.impl->last_error; })
        .def("check_another_witness", [](formula_encoder& e) { return e.impl->check_another_witness(); })
        .def("run_print",
             [](formula_encoder& e, const std::string& file) {
                 check_file_name(file);
                 return e.impl->run_print(file);
             })
        .def("reset", [](formula_encoder& e) { e.impl->reset(); })
        .def("save_metrics_json", [](formula_encoder& e, const std::string& file) {
            check_file_name(file);
            // Named on purpose: an unnamed temporary would be destroyed at the end of this
            // statement, before save_json runs.
            const bh::services_use scope = e.impl->use_owner();
            // Without metrics no file is written and no error is raised.
            if (e.impl->metrics) e.impl->metrics->save_json(file);
        })
        .def("save_metrics_csv", [](formula_encoder& e, const std::string& file) {
            check_file_name(file);
            const bh::services_use scope = e.impl->use_owner();
            if (e.impl->metrics) e.impl->metrics->save_csv(file);
        })
        .def("get_var_mapping", [](formula_encoder& e) -> std::shared_ptr<bh::var_mapping> {
            // An empty shared_ptr arrives in Python as None, so callers can test for a missing
            // mapping.
            if (!e.impl->dictionary) return {};
            return e.impl->dictionary->get_var_mapping();
        });
}

}  // namespace bh::py
