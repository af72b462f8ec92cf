/*
 * Builds the nodes of a Boolean formula graph and folds trivial cases before a gate is made. A
 * node's id carries its identity and its sign: bit 0 marks negation, so negating a gate or literal
 * flips that bit and keeps the children. Gate ids come from a process-wide counter, while the gate
 * budget is kept per thread and charged in the gate constructor. With the cache on, AND and NOT
 * look in a mutex-guarded table first, so equal requests return the same node and cost no second
 * gate.
 */
#include "pbl/formula.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "pbl/clause_database.h"
#include "pbl/formula_internal.h"
#include "pbl/pb_log.h"

namespace PBL {

namespace {

// The first gate gets number 3 and so id 12, which keeps gates clear of the constant ids 0, 1 and
// 4.
std::atomic<uint32_t> gate_counter{3};
// Gates left to this thread's builder; negative: no limit.
thread_local int64_t gate_budget = -1;

struct NodeTable {
    std::mutex mutex;
    std::map<uint64_t, std::vector<Formula>> nodes;
};

NodeTable& node_table() {
    static NodeTable* table = new NodeTable();  // lives until process exit, never destroyed
    return *table;
}

// Literal ids end in binary 10 or 11 and gate ids in 00 or 01, so the two kinds do not meet.
// Literal 3 gets 14 and literal -3 gets 15. The negation is done in 64 bits because the smallest
// int32_t has no positive counterpart.
uint32_t literal_id(int32_t lit) {
    return lit >= 0 ? 4u * static_cast<uint32_t>(lit) + 2u : 4u * static_cast<uint32_t>(-static_cast<int64_t>(lit)) + 3u;
}

}  // namespace

FormulaClass::FormulaClass(uint32_t flags, int32_t value) : flags(flags) {
    if (flags == CONSTANT)
        id = value == 0 ? 1u : value == 1 ? 0u : 4u;
    else
        id = literal_id(value);
}

FormulaClass::FormulaClass(uint32_t flags, const std::vector<Formula>& children) : flags(flags), children(children) {
    // The budget is checked before the counter moves, so a refused gate uses up no number. A
    // negative budget skips the check.
    if (gate_budget >= 0) {
        if (gate_budget == 0) throw EncodingLimitReached();
        --gate_budget;
    }
    const uint32_t n = gate_counter.fetch_add(1, std::memory_order_relaxed);
    id = 4u * n;
    if (log_i_enabled()) log_i("id " + std::to_string(n + 1) + "  flags: " + std::to_string(flags));
}

FormulaClass::FormulaClass(uint32_t flags, uint32_t id, const std::vector<Formula>& children)
    : flags(flags), id(id), children(children) {}

// With 100 gates left outside and a scope of 30, the limit is 30. If 10 are made, 20 remain, and
// the destructor sets the outer budget to 100 - (30 - 20) = 90.
GateBudgetScope::GateBudgetScope(int64_t gates) : outer_(gate_budget) {
    limit_ = gates < 0 ? outer_ : outer_ < 0 ? gates : std::min(outer_, gates);
    gate_budget = limit_;
}

GateBudgetScope::~GateBudgetScope() {
    // what the scope used is used from the outer budget too
    if (outer_ >= 0) gate_budget = std::max<int64_t>(0, outer_ - (limit_ - gate_budget));
    else gate_budget = -1;
}

const Formula formula_false = std::make_shared<FormulaClass>(FormulaClass::CONSTANT, 0);
const Formula formula_true = std::make_shared<FormulaClass>(FormulaClass::CONSTANT, 1);
const Formula formula_undef = std::make_shared<FormulaClass>(FormulaClass::CONSTANT, 2);

bool formula_cache_enabled() {
    const std::shared_ptr<PBConfigClass> cfg = get_formula_config();
    return cfg && cfg->use_formula_cache;
}

Formula formula_lit(int32_t lit) { return std::make_shared<FormulaClass>(FormulaClass::LITERAL, lit); }

Formula formula_not(const Formula& x, bool use_cache) {
    if (x->flags == FormulaClass::CONSTANT) {
        if (x->id == 0) return formula_false;
        if (x->id == 1) return formula_true;
        return x;
    }
    const uint32_t nid = x->id ^ 1u;
    if (!use_cache) return std::make_shared<FormulaClass>(x->flags, nid, x->children);
    NodeTable& t = node_table();
    // The low half of the key is 0. An AND never uses such a key, because its smaller id would
    // have to be 0, the constant true, which is folded away earlier.
    const uint64_t key = static_cast<uint64_t>(x->id) << 32;
    std::lock_guard<std::mutex> lock(t.mutex);
    std::vector<Formula>& list = t.nodes[key];
    for (const Formula& f : list)
        if (f->id == nid && f->flags == x->flags) return f;
    Formula f = std::make_shared<FormulaClass>(x->flags, nid, x->children);
    list.push_back(f);
    return f;
}

Formula formula_and(const Formula& a, const Formula& b, bool use_cache) {
    if (a->id == 1 && a->flags == FormulaClass::CONSTANT) return formula_false;
    if (b->id == 1 && b->flags == FormulaClass::CONSTANT) return formula_false;
    if (a->id == 0 && a->flags == FormulaClass::CONSTANT) return b;
    if (b->id == 0 && b->flags == FormulaClass::CONSTANT) return a;
    if (a->id == b->id) return a;
    // a is the negation of b (the third constant is its own negation)
    const uint32_t not_b = (b->flags == FormulaClass::CONSTANT) ? b->id : (b->id ^ 1u);
    if (a->id == not_b) return formula_false;
    // Children are ordered by descending id, so (a, b) and (b, a) give the same key and share one
    // node.
    const Formula& first = a->id > b->id ? a : b;
    const Formula& second = a->id > b->id ? b : a;
    if (!use_cache) return std::make_shared<FormulaClass>(FormulaClass::AND, std::vector<Formula>{first, second});
    NodeTable& t = node_table();
    const uint64_t key = (static_cast<uint64_t>(first->id) << 32) | second->id;
    std::lock_guard<std::mutex> lock(t.mutex);
    std::vector<Formula>& list = t.nodes[key];
    for (const Formula& f : list)
        if (f->flags == FormulaClass::AND && (f->id & 1u) == 0 && f->children.size() == 2 &&
            f->children[0]->id == first->id && f->children[1]->id == second->id)
            return f;
    Formula f = std::make_shared<FormulaClass>(FormulaClass::AND, std::vector<Formula>{first, second});
    list.push_back(f);
    return f;
}

// Uses De Morgan: a OR b is NOT(NOT a AND NOT b). Negations take no gate number, so at most one
// gate is spent.
Formula formula_or(const Formula& a, const Formula& b, bool use_cache) {
    return formula_not(formula_and(formula_not(a, use_cache), formula_not(b, use_cache), use_cache), use_cache);
}

Formula formula_not(const Formula& x) {
    if (x->flags == FormulaClass::CONSTANT) return formula_not(x, false);
    return formula_not(x, formula_cache_enabled());
}

Formula formula_and(const Formula& a, const Formula& b) {
    // Folding needs no configuration; only the final construction reads it.
    return formula_and(a, b, formula_cache_enabled());
}

Formula formula_or(const Formula& a, const Formula& b) {
    const bool c = formula_cache_enabled();
    return formula_or(a, b, c);
}

std::string formula_dump(const FormulaClass& f) {
    std::string s = "c flags\nc ";
    // Bit 0 is written first, so id 12 starts with 0011.
    for (int i = 0; i < 32; ++i) s += ((f.flags >> i) & 1u) ? '1' : '0';
    s += "\nc data\nc ";
    for (int i = 0; i < 32; ++i) s += ((f.id >> i) & 1u) ? '1' : '0';
    s += "\n";
    return s;
}

}  // namespace PBL
