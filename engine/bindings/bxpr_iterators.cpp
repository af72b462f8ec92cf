// bxpr: the seven begin/end style iterators. `next` steps in place and hands
// back the same Python object.

#include "bindings/bxpr_bindings.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace bh::py::bx {

// The variables of terms_iter's first form: sequences only. A generator, map
// or zip object read here would be spent when its items are not all
// variables, and the expression form would then see no items at all; such
// objects go to the expression form, which gives the same terms.
struct var_sequence {
    std::vector<VarPtr> items;
};

}  // namespace bh::py::bx

namespace pybind11::detail {

template <>
struct type_caster<bh::py::bx::var_sequence> {
    using list_conv = make_caster<bh::py::bx::var_list>;
    PYBIND11_TYPE_CASTER(bh::py::bx::var_sequence, list_conv::name);

    bool load(handle src, bool convert) {
        if (!src || !PySequence_Check(src.ptr())) return false;
        list_conv conv;
        if (!conv.load(src, convert)) return false;
        value.items = std::move(cast_op<bh::py::bx::var_list&>(conv).items);
        return true;
    }

    static handle cast(const bh::py::bx::var_sequence&, return_value_policy, handle) = delete;
};

}  // namespace pybind11::detail

namespace bh::py::bx {

namespace {

template <typename It>
pyb::class_<It> iterator_class(pyb::module_& m, const char* name) {
    pyb::class_<It> cls(m, name);
    cls.def(pyb::init<>());
    return cls;
}

template <typename It>
bool py_equal(const It& a, const It& b) {
    return a == b;
}

// In Python a walk that has not ended equals only itself.
template <>
bool py_equal(const bxpr::dfs_iter& a, const bxpr::dfs_iter& b) {
    return &a == &b || (a.at_end() && b.at_end());
}

template <typename It>
void def_steps(pyb::class_<It>& cls) {
    cls.def(
           "__eq__", [](const It& a, const It& b) { return py_equal(a, b); }, pyb::is_operator())
        .def(
            "__ne__", [](const It& a, const It& b) { return !py_equal(a, b); }, pyb::is_operator())
        .def("get_value", [](const It& it) { return it.get_value(); })
        .def("next", &It::next, pyb::return_value_policy::reference);
}

}  // namespace

void define_iterators(pyb::module_& m) {
    using namespace bxpr;

    auto dfs = iterator_class<dfs_iter>(m, "dfs_iter");
    dfs.def(pyb::init([](const ExprPtr& e) { return new dfs_iter(e); }));
    def_steps(dfs);

    auto sat = iterator_class<sat_iter>(m, "sat_iter");
    sat.def(pyb::init([](const ExprPtr& e) { return new sat_iter(e); }));
    def_steps(sat);

    auto space = iterator_class<space_iter>(m, "space_iter");
    space.def(pyb::init([](uint64_t n) { return new space_iter(n); }));
    def_steps(space);
    space.def("parity", [](const space_iter& it) { return it.parity(); });

    auto points = iterator_class<points_iter>(m, "points_iter");
    points.def(pyb::init([](const var_list& vars) { return new points_iter(vars.items); }));
    def_steps(points);

    auto terms = iterator_class<terms_iter>(m, "terms_iter");
    terms.def(pyb::init([](const var_sequence& vars) { return new terms_iter(vars.items); }))
        .def(pyb::init([](const expr_list& items) { return new terms_iter(items.items); }));
    def_steps(terms);

    auto domain = iterator_class<domain_iter>(m, "domain_iter");
    domain.def(pyb::init([](const ExprPtr& e) { return new domain_iter(e); }));
    def_steps(domain);

    auto cf = iterator_class<cf_iter>(m, "cf_iter");
    cf.def(pyb::init([](const ExprPtr& f, const var_list& vars) { return new cf_iter(f, vars.items); }));
    def_steps(cf);
}

}  // namespace bh::py::bx
