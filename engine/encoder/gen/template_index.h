#pragma once
// Counters and indexes of the template compiler (template_*.cpp): the
// counter values in scope, the value and the text of an index, the number
// of counter combinations, and the run of an index's postfix code, which the
// clause generation does for every literal of every iteration (inline).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "encoder/parse/compiler.h"

namespace bh::enc::index_eval {

using lookup_list = std::vector<std::pair<bh::static_string_t<194>, int32_t>>;

inline bool fits32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Counter lookup: the innermost binding wins.
struct counter_lookup {
    const lookup_list* inner = nullptr;
    const counter_map* map = nullptr;
    const lookup_list* outer = nullptr;

    std::optional<int32_t> find(const bh::static_string_t<194>& name) const {
        if (inner)
            for (auto it = inner->rbegin(); it != inner->rend(); ++it)
                if (it->first == name) return it->second;
        if (map) {
            auto it = map->find(name);
            if (it != map->end()) return it->second;
        }
        if (outer)
            for (auto it = outer->rbegin(); it != outer->rend(); ++it)
                if (it->first == name) return it->second;
        return std::nullopt;
    }
};

// Values of an operator node and of an index or constant node; empty when
// they have none (see the definitions).
std::optional<int32_t> eval_logic(const logic_expr* l, const counter_lookup& counters);
std::optional<int32_t> eval_int(const base_expression* node, const counter_lookup& counters);
// Text of an index: its value when it can be computed now, else its form.
void index_text(const base_expression* node, const counter_lookup& counters, std::string& out, bool nested = false);
// Combinations of the records' counter values: 0 when a record has none, the
// largest uint64_t when they overflow.
uint64_t combination_count(const std::vector<range_data>& records);
// The same for a template's foralls, written-out rows included.
uint64_t combination_count(const template_data& layout);

inline constexpr size_t max_index_stack = 32;

// Value of an index code; false for a zero divisor or a value outside the
// signed 32-bit range.
inline bool run_index(const std::vector<index_op>& code, const int32_t* values, int32_t& out) {
    int64_t stack[max_index_stack + 1];
    size_t sp = 0;
    for (const index_op& o : code) {
        switch (o.kind) {
            case index_op::number: stack[sp++] = o.value; continue;
            case index_op::counter: stack[sp++] = values[o.value]; continue;
            default: break;
        }
        const int64_t b = stack[--sp];
        int64_t& a = stack[sp - 1];
        switch (o.kind) {
            case index_op::add: a += b; break;
            case index_op::sub: a -= b; break;
            case index_op::mul: a *= b; break;
            case index_op::pow: {
                // a ** b for b >= 0; a negative exponent has no integer value.
                if (b < 0) return false;
                int64_t r = 1;
                for (int64_t k = 0; k < b && r != 0 && !(r == 1 && a == 1); ++k) {
                    if (a == -1) {
                        r = b % 2 ? -1 : 1;
                        break;
                    }
                    r *= a;
                    if (!fits32(r)) return false;
                }
                a = r;
                break;
            }
            default:
                if (b == 0) return false;
                a /= b;
                break;
        }
        if (!fits32(a)) return false;
    }
    if (sp != 1) return false;
    out = static_cast<int32_t>(stack[0]);
    return true;
}

}  // namespace bh::enc::index_eval
