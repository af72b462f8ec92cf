// bxpr: Array, a bit vector of expressions (element 0 lowest).

#include "bindings/bxpr_bindings.h"

#include <cstdint>

#include "bindings/element_iterator.h"

namespace bh::py::bx {

void define_array(pyb::module_& m) {
    using bxpr::Array;
    // The iterator class is made now: made at the first iteration, it could
    // meet a memory too short to make a class.
    ensure_element_iterator_class<ExprPtr>();

    pyb::class_<Array>(m, "Array")
        .def(pyb::init<>())
        .def(pyb::init([](const expr_list& items) { return new Array(items.items); }))
        .def("__getitem__", [](const Array& a, int32_t index) { return ExprPtr(a.get_item(index)); })
        .def("__setitem__", [](Array& a, int32_t index, const ExprPtr& x) { a.set_item(index, x); })
        .def("__iter__",
             [](pyb::handle self) { return make_element_iterator<ExprPtr>(self, self.cast<const Array&>().items()); })
        .def("__len__", [](const Array& a) { return a.size(); })
        .def("__str__", [](const Array& a) { return a.to_string(); })
        .def("__repr__", [](const Array& a) { return a.to_string(); })
        .def("__or__", [](const Array& a, const Array& b) { return a.or_(b); })
        .def("__and__", [](const Array& a, const Array& b) { return a.and_(b); })
        .def("__xor__", [](const Array& a, const Array& b) { return a.xor_(b); })
        .def("__add__", [](const Array& a, const Array& b) { return a.plus(b); })
        .def("__mul__", [](const Array& a, uint64_t count) { return a.mul(count); })
        .def("__rmul__", [](const Array& a, uint64_t count) { return count * a; })
        .def("__invert__", [](const Array& a) { return a.invert(); })
        .def("to_string", [](const Array& a) { return a.to_string(); })
        .def("invert", [](const Array& a) { return a.invert(); })
        .def("or_", [](const Array& a, const Array& b) { return a.or_(b); })
        .def("and_", [](const Array& a, const Array& b) { return a.and_(b); })
        .def("xor_", [](const Array& a, const Array& b) { return a.xor_(b); })
        .def("plus", [](const Array& a, const Array& b) { return a.plus(b); })
        .def("mul", [](const Array& a, uint64_t count) { return a.mul(count); })
        .def("get_item", [](const Array& a, int32_t index) { return a.get_item(index); })
        .def("set_item", [](Array& a, int32_t index, const ExprPtr& x) { a.set_item(index, x); })
        .def("get_slice", [](const Array& a, int32_t start, int32_t stop) { return a.get_slice(start, stop); })
        .def("size", [](const Array& a) { return a.size(); })
        // Positions in the element vector have no Python class: calling
        // these fails with the conversion's TypeError.
        .def("begin", [](const Array& a) { return a.begin(); })
        .def("end", [](const Array& a) { return a.end(); })
        .def("simplify", [](const Array& a) { return a.simplify(); })
        .def("compose", [](const Array& a, const subst_map& s) { return a.compose(s.entries); })
        .def("restrict", [](const Array& a, const point_map& p) { return a.restrict(p.entries); })
        .def("restrict2",
             [](const Array& a, const var_list& xs, const const_list& cs) { return a.restrict2(xs.items, cs.items); })
        .def("equiv", [](const Array& a, const Array& b) { return a.equiv(b); })
        .def("zext", [](const Array& a, uint64_t count) { return a.zext(count); })
        .def("sext", [](const Array& a, uint64_t count) { return a.sext(count); })
        .def("nor_reduce", [](const Array& a) { return a.nor_reduce(); })
        .def("or_reduce", [](const Array& a) { return a.or_reduce(); })
        .def("nand_reduce", [](const Array& a) { return a.nand_reduce(); })
        .def("and_reduce", [](const Array& a) { return a.and_reduce(); })
        .def("xnor_reduce", [](const Array& a) { return a.xnor_reduce(); })
        .def("xor_reduce", [](const Array& a) { return a.xor_reduce(); })
        .def("lsh", [](const Array& a, const Array& in) { return a.lsh(in); })
        .def("rsh", [](const Array& a, const Array& in) { return a.rsh(in); })
        .def("arsh", [](const Array& a, uint64_t count) { return a.arsh(count); });
}

}  // namespace bh::py::bx
