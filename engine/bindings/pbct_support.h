#pragma once
// Result and argument helpers of the pbct binding sources: Python lists out of
// library vectors, and the checks run before anything is encoded.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

#include "bindings/conversions.h"
#include "pbl/pb_constraint.h"

namespace bh::py::pbct {

namespace pyb = pybind11;

using literal_list = item_list<int32_t>;
using weight_list = item_list<int64_t>;
using clause_list = item_list<item_list<int32_t>>;

// A new Python list of ints.
pyb::list int_list(const std::vector<int32_t>& values);
// A new Python list of lists of ints.
pyb::list clause_lists(const std::vector<std::vector<int32_t>>& clauses);
// The clauses of a clause-list argument as library vectors.
std::vector<std::vector<int32_t>> to_clauses(clause_list&& clauses);

// The largest variable of the literals, 0 for none.
int64_t largest_variable(const std::vector<int32_t>& literals);
int64_t largest_variable(const std::vector<PBL::WeightedLit>& literals);
// Refuses (ValueError, before anything is encoded) auxiliary variables that
// would start at or below the largest variable of the constraint.
void check_first_aux(int32_t first_aux, int64_t largest);

namespace detail {
// True for instances of collections.abc.Set; the class is looked up once by
// load_set_class (at module import). Both need the interpreter lock.
bool is_abstract_set(pyb::handle object);
void load_set_class();
}  // namespace detail

}  // namespace bh::py::pbct
