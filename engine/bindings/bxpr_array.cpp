// bxpr: Array, a bit vector of expressions (element 0 lowest).

#include "bindings/bxpr_bindings.h"

#include <cstdint>

#include "bindings/element_iterator.h"

namespace bh::py::bx {

void define_array(pyb::module_& m) {
    using bxpr::Array;

    pyb::class_<Array>(m, "Array")
        .def(pyb::init<>(), "An empty array.")
        .def(pyb::init([](const expr_list& items) { return new Array(items.items); }), arg("items"), pos,
             "An array of the expressions of the list items (element 0 lowest).")
        .def(
            "__getitem__", [](const Array& a, int32_t index) { return ExprPtr(a.get_item(index)); }, arg("index"), pos,
            "a[index]; a negative index counts from the end.")
        .def(
            "__setitem__", [](Array& a, int32_t index, const ExprPtr& x) { a.set_item(index, x); }, arg("index"),
            arg("x"), pos, "a[index] = x; a negative index counts from the end.")
        .def(
            "__iter__",
            [](pyb::handle self) { return make_element_iterator<ExprPtr>(self, self.cast<const Array&>().items()); },
            "The elements, from element 0 up.")
        .def(
            "__len__", [](const Array& a) { return a.size(); }, "The number of elements.")
        .def(
            "__str__", [](const Array& a) { return a.to_string(); }, "The elements' texts in brackets.")
        .def(
            "__repr__", [](const Array& a) { return a.to_string(); }, "The elements' texts in brackets.")
        .def(
            "__or__", [](const Array& a, const Array& b) { return a.or_(b); }, arg("other"), pos,
            "a | other: element-wise OR.")
        .def(
            "__and__", [](const Array& a, const Array& b) { return a.and_(b); }, arg("other"), pos,
            "a & other: element-wise AND.")
        .def(
            "__xor__", [](const Array& a, const Array& b) { return a.xor_(b); }, arg("other"), pos,
            "a ^ other: element-wise XOR.")
        .def(
            "__add__", [](const Array& a, const Array& b) { return a.plus(b); }, arg("other"), pos,
            "a + other: a's elements, then other's.")
        .def(
            "__mul__", [](const Array& a, uint64_t count) { return a.mul(count); }, arg("count"), pos,
            "a * count: a's elements count times.")
        .def(
            "__rmul__", [](const Array& a, uint64_t count) { return count * a; }, arg("count"), pos,
            "count * a: a's elements count times.")
        .def(
            "__invert__", [](const Array& a) { return a.invert(); }, "~a: each element negated.")
        .def(
            "to_string", [](const Array& a) { return a.to_string(); }, "The elements' texts in brackets.")
        .def(
            "invert", [](const Array& a) { return a.invert(); }, "Each element negated.")
        .def(
            "or_", [](const Array& a, const Array& b) { return a.or_(b); }, arg("other"), pos, "Element-wise OR.")
        .def(
            "and_", [](const Array& a, const Array& b) { return a.and_(b); }, arg("other"), pos, "Element-wise AND.")
        .def(
            "xor_", [](const Array& a, const Array& b) { return a.xor_(b); }, arg("other"), pos, "Element-wise XOR.")
        .def(
            "plus", [](const Array& a, const Array& b) { return a.plus(b); }, arg("other"), pos,
            "a's elements, then other's.")
        .def(
            "mul", [](const Array& a, uint64_t count) { return a.mul(count); }, arg("count"), pos,
            "a's elements count times.")
        .def(
            "get_item", [](const Array& a, int32_t index) { return a.get_item(index); }, arg("index"), pos,
            "The element at index; a negative index counts from the end.")
        .def(
            "set_item", [](Array& a, int32_t index, const ExprPtr& x) { a.set_item(index, x); }, arg("index"), arg("x"),
            pos, "Puts x at index; a negative index counts from the end.")
        .def(
            "get_slice", [](const Array& a, int32_t start, int32_t stop) { return a.get_slice(start, stop); },
            arg("start"), arg("stop"), pos, "The elements from start up to, not including, stop, as a list.")
        .def(
            "size", [](const Array& a) { return a.size(); }, "The number of elements.")
        // Positions in the element vector have no Python class: calling
        // these fails with the conversion's TypeError.
        .def(
            "begin", [](const Array& a) { return a.begin(); }, "A native position only: use iter(a).")
        .def(
            "end", [](const Array& a) { return a.end(); }, "A native position only: use iter(a).")
        .def(
            "simplify", [](const Array& a) { return a.simplify(); }, "Each element simplified.")
        .def(
            "compose", [](const Array& a, const subst_map& s) { return a.compose(s.entries); }, arg("mapping"), pos,
            "Each element with the Variables of the dict mapping replaced by their expressions.")
        .def(
            "restrict", [](const Array& a, const point_map& p) { return a.restrict(p.entries); }, arg("point"), pos,
            "Each element with the Variables of the dict point replaced by their constants.")
        .def(
            "restrict2",
            [](const Array& a, const var_list& xs, const const_list& cs) { return a.restrict2(xs.items, cs.items); },
            arg("variables"), arg("constants"), pos, "As restrict, with the point as two lists.")
        .def(
            "equiv", [](const Array& a, const Array& b) { return a.equiv(b); }, arg("other"), pos,
            "Whether the arrays are equivalent element by element.")
        .def(
            "zext", [](const Array& a, uint64_t count) { return a.zext(count); }, arg("count"), pos,
            "a's elements and count zeros above them.")
        .def(
            "sext", [](const Array& a, uint64_t count) { return a.sext(count); }, arg("count"), pos,
            "a's elements and count copies of the top element above them.")
        .def(
            "nor_reduce", [](const Array& a) { return a.nor_reduce(); }, "NOR of all elements.")
        .def(
            "or_reduce", [](const Array& a) { return a.or_reduce(); }, "OR of all elements.")
        .def(
            "nand_reduce", [](const Array& a) { return a.nand_reduce(); }, "NAND of all elements.")
        .def(
            "and_reduce", [](const Array& a) { return a.and_reduce(); }, "AND of all elements.")
        .def(
            "xnor_reduce", [](const Array& a) { return a.xnor_reduce(); }, "XNOR of all elements.")
        .def(
            "xor_reduce", [](const Array& a) { return a.xor_reduce(); }, "XOR of all elements.")
        .def(
            "lsh", [](const Array& a, const Array& in) { return a.lsh(in); }, arg("shift_in"), pos,
            "Shifts shift_in in at the bottom: (result, shifted out).")
        .def(
            "rsh", [](const Array& a, const Array& in) { return a.rsh(in); }, arg("shift_in"), pos,
            "Shifts shift_in in at the top: (shifted out, result).")
        .def(
            "arsh", [](const Array& a, uint64_t count) { return a.arsh(count); }, arg("count"), pos,
            "Shifts count places down, copying the top element: (shifted out, result).");
}

}  // namespace bh::py::bx
