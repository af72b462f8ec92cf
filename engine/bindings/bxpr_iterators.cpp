// bxpr: the seven begin/end style iterators. `next` steps in place and hands
// back the same Python object. A loop runs while the iterator differs from
// the end iterator of its class (made without arguments):
//     it, end = bx.sat_iter(f), bx.sat_iter()
//     while it != end: use(it.get_value()); it.next()

#include "bindings/bxpr_bindings.h"

#include <cstdint>

namespace bh::py::bx {

namespace {

template <typename It>
pyb::class_<It> iterator_class(pyb::module_& m, const char* name) {
    pyb::class_<It> cls(m, name);
    cls.def(pyb::init<>(), "The end iterator: step the others with next() while they differ from it.");
    return cls;
}

template <typename It>
void def_steps(pyb::class_<It>& cls, const char* value) {
    cls.def(
           "__eq__", [](const It& a, const It& b) { return a == b; }, pyb::is_operator(), arg("other"), pos,
           "Whether both iterators are at their end, or at the same place.")
        .def(
            "__ne__", [](const It& a, const It& b) { return a != b; }, pyb::is_operator(), arg("other"), pos,
            "it != end: values remain.")
        .def(
            "get_value", [](const It& it) { return it.get_value(); }, value)
        .def("next", &It::next, pyb::return_value_policy::reference,
             "Steps to the next value in place and returns the same iterator.");
}

}  // namespace

void define_iterators(pyb::module_& m) {
    using namespace bxpr;

    auto dfs = iterator_class<dfs_iter>(m, "dfs_iter");
    dfs.def(pyb::init([](const ExprPtr& e) { return new dfs_iter(e); }), arg("expr"), pos,
            "The nodes of expr in depth-first post-order.");
    def_steps(dfs, "The current node.");

    auto sat = iterator_class<sat_iter>(m, "sat_iter");
    sat.def(pyb::init([](const ExprPtr& e) { return new sat_iter(e); }), arg("expr"), pos,
            "The satisfying points of expr, found by the SAT solver; equal to sat_iter() once none is left.");
    def_steps(sat, "The current satisfying point: a dict Variable -> constant.");

    auto space = iterator_class<space_iter>(m, "space_iter");
    space.def(pyb::init([](uint64_t n) { return new space_iter(n); }), arg("n"), pos,
              "The 2**n bit vectors of length n, counting up.");
    def_steps(space, "The current bit vector: n + 1 bools, bit 0 first, the last one the end marker.");
    space.def(
        "parity", [](const space_iter& it) { return it.parity(); }, "The parity of the current bit vector.");

    auto points = iterator_class<points_iter>(m, "points_iter");
    points.def(pyb::init([](const var_list& vars) { return new points_iter(vars.items); }), arg("variables"), pos,
               "Every point (assignment) of the list of variables.");
    def_steps(points, "The current point: a dict Variable -> constant.");

    auto terms = iterator_class<terms_iter>(m, "terms_iter");
    terms
        .def(pyb::init([](const var_list& vars) { return new terms_iter(vars.items); }), arg("variables"), pos,
             "Every term (product of literals, one per variable) over the list of variables.")
        .def(pyb::init([](const expr_list& items) { return new terms_iter(items.items); }), arg("items"), pos,
             "Every term over the list of expressions, each taken plain or negated.");
    def_steps(terms, "The current term: a list with one expression per item.");

    auto domain = iterator_class<domain_iter>(m, "domain_iter");
    domain.def(pyb::init([](const ExprPtr& e) { return new domain_iter(e); }), arg("expr"), pos,
               "Every point of the variables of expr.");
    def_steps(domain, "The current point: a dict Variable -> constant.");

    auto cf = iterator_class<cf_iter>(m, "cf_iter");
    cf.def(pyb::init([](const ExprPtr& f, const var_list& vars) { return new cf_iter(f, vars.items); }), arg("f"),
           arg("variables"), pos, "The cofactors of f, one per point of the list of variables.");
    def_steps(cf, "The current cofactor.");
}

}  // namespace bh::py::bx
