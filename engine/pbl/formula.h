#pragma once
// Immutable Boolean formula nodes with shared subformulas, built with
// constant folding and, when use_formula_cache is on, hash-consing through a
// process-wide node table.

#include <cstdint>
#include <memory>
#include <vector>

namespace PBL {

class FormulaClass;
using Formula = std::shared_ptr<FormulaClass>;

class FormulaClass {
public:
    // Node kinds (flags).
    static constexpr uint32_t CONSTANT = 0;
    static constexpr uint32_t LITERAL = 2;
    static constexpr uint32_t AND = 4;
    static constexpr uint32_t EQUIV = 16;
    static constexpr uint32_t ITE = 32;
    static constexpr uint32_t IMPL_AND = 64;

    // Constants (value 0 false, 1 true, 2 the third constant) and literals.
    FormulaClass(uint32_t flags, int32_t value);
    // Gates: takes the next gate number and logs "id <n>  flags: <flags>".
    FormulaClass(uint32_t flags, const std::vector<Formula>& children);
    // Negation of a node: same kind and children, id with bit 0 flipped.
    FormulaClass(uint32_t flags, uint32_t id, const std::vector<Formula>& children);

    uint32_t flags = 0;
    uint32_t id = 0;
    std::vector<Formula> children;

    bool is_negated() const { return (id & 1u) != 0; }
    bool is_literal() const { return flags == LITERAL; }
    // The literal of a LITERAL node.
    int32_t literal() const {
        const int32_t v = static_cast<int32_t>(id >> 2);
        return is_negated() ? -v : v;
    }
};

// Shared constants: true (id 0), false (id 1), the third constant (id 4).
extern const Formula formula_true;
extern const Formula formula_false;
extern const Formula formula_undef;

Formula formula_not(const Formula& x);
Formula formula_and(const Formula& a, const Formula& b);
Formula formula_or(const Formula& a, const Formula& b);
// A literal node.
Formula formula_lit(int32_t lit);

}  // namespace PBL
