// The engine enums of the main module.

#include "bindings/bindings.h"
#include "bindings/enums.h"
#include "model/cnf_storage.h"
#include "model/lp_info.h"
#include "model/result_status.h"
#include "module/algorithm_type.h"

namespace bh::py {

// Registers the engine's enums as Python types, each a plain table from a Python name to the
// engine member. It has to run before the LP classes are defined, because pybind11 converts
// default arguments such as var_type.floating while a method is being bound, and that fails for an
// unregistered type.
void define_enums(pyb::module_& m) {
    // export_values is not called, so members are reached only through their type. That lets
    // "unknown" and "error" occur in several enums of the module without a clash.
    pyb::enum_<result_status>(m, "result_status")
        .value("unknown", result_status::unknown)
        .value("sat", result_status::sat)
        .value("unsat", result_status::unsat)
        .value("unsat_core", result_status::unsat_core)
        .value("unbounded", result_status::unbounded)
        .value("optimum", result_status::optimum)
        .value("error", result_status::error)
        .value("timeout", result_status::timeout)
        .value("abort", result_status::abort)
        .value("feasible", result_status::feasible)
        .value("infeasible", result_status::infeasible);

    // Binds the scoped twin, not logs::level_type, so a binding that takes a level from Python
    // must declare log_level and convert it with to_engine.
    pyb::enum_<log_level>(m, "log_level_type")
        .value("unknown", log_level::unknown)
        .value("alert", log_level::alert)
        .value("critical", log_level::critical)
        .value("error", log_level::error)
        .value("warning", log_level::warning)
        .value("notice", log_level::notice)
        .value("info", log_level::info)
        .value("debug", log_level::debug)
        .value("trace", log_level::trace)
        .value("console_only", log_level::console_only)
        .value("file_only", log_level::file_only);

    pyb::enum_<sat::input_sat_format>(m, "input_sat_format")
        .value("cnf", sat::input_sat_format::cnf)
        .value("wcnf", sat::input_sat_format::wcnf);

    // An engine member without a line here has no name in Python, though a value of it can still
    // be returned.
    pyb::enum_<algorithm_type>(m, "algorithm_type")
        .value("cdst", algorithm_type::cdst)
        .value("glcs", algorithm_type::glcs)
        .value("ksat", algorithm_type::ksat)
        .value("msat", algorithm_type::msat)
        .value("vorn", algorithm_type::vorn)
        .value("linh", algorithm_type::linh)
        .value("scip", algorithm_type::scip);

    // The last two members are no comparisons: row_info.bound_by returns false for them.
    pyb::enum_<lp::ineq_type>(m, "ineq_type")
        .value("equality", lp::ineq_type::equality)
        .value("less_equal", lp::ineq_type::less_equal)
        .value("greater_equal", lp::ineq_type::greater_equal)
        .value("objective", lp::ineq_type::objective)
        .value("unknown", lp::ineq_type::unknown);

    // Registered in this order on purpose: binary (2) before integer (1).
    pyb::enum_<lp::var_type>(m, "var_type")
        .value("floating", lp::var_type::floating)
        .value("binary", lp::var_type::binary)
        .value("integer", lp::var_type::integer)
        .value("semi", lp::var_type::semi)
        .value("semi_int", lp::var_type::semi_int);

    // Needed for column_info.get_var_scope_type, whose result could not be converted to Python
    // without this registration.
    pyb::enum_<lp::var_scope_type>(m, "var_scope_type")
        .value("positive", lp::var_scope_type::positive)
        .value("negative", lp::var_scope_type::negative)
        .value("free", lp::var_scope_type::free)
        .value("fixed", lp::var_scope_type::fixed)
        .value("boxed", lp::var_scope_type::boxed);
}

}  // namespace bh::py
