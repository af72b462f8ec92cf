// bxpr: the expression kinds and the variable context.

#include "bindings/bxpr_bindings.h"

#include <cstdint>
#include <string>

namespace bh::py::bx {

void define_kind(pyb::module_& m) {
    pyb::enum_<Kind>(m, "Kind")
        .value("ZERO", Kind::ZERO)
        .value("ONE", Kind::ONE)
        .value("LOG", Kind::LOG)
        .value("ILL", Kind::ILL)
        .value("COMP", Kind::COMP)
        .value("VAR", Kind::VAR)
        .value("NOR", Kind::NOR)
        .value("OR", Kind::OR)
        .value("NAND", Kind::NAND)
        .value("AND", Kind::AND)
        .value("XNOR", Kind::XNOR)
        .value("XOR", Kind::XOR)
        .value("NEQ", Kind::NEQ)
        .value("EQ", Kind::EQ)
        .value("NIMPL", Kind::NIMPL)
        .value("IMPL", Kind::IMPL)
        .value("NITE", Kind::NITE)
        .value("ITE", Kind::ITE);
}

void define_context(pyb::module_& m) {
    using bxpr::Context;
    constexpr uint32_t max_id = INT32_MAX;
    // Ids are unsigned on the Python side; the context's ids are signed, so
    // an id beyond the signed range names no literal.
    pyb::class_<Context>(m, "Context")
        .def(pyb::init<>())
        .def("get_var", [](Context& c, const std::string& name) { return c.get_var(name); })
        .def("remove_var", [](Context& c, const std::string& name) { return c.remove_var(name); })
        .def("get_name", [](const Context& c, std::string text,
                            uint32_t id) { return id <= max_id && c.get_name(text, static_cast<int32_t>(id)); })
        .def("get_lit", [](const Context& c, uint32_t id) {
            return id <= max_id ? c.get_lit(static_cast<int32_t>(id)) : LitPtr();
        });
}

}  // namespace bh::py::bx
