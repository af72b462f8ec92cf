// Checks of the engine's answers: a model against the input clauses and the
// assumptions, a failing core by a second solver, and learned clauses
// against a known solution.

#include <cstdio>
#include <iterator>
#include <string>
#include <sys/types.h>

#include "framework/log.h"
#include "sat/cdst/front/cdst_params.h"
#include "sat/cdst/external/external.h"
#include "sat/cdst/engine/internal.h"
#include "sat/cdst/proof/proof.h"
#include "sat/cdst/front/solver.h"

namespace cdst {

namespace P = cdst::params;

namespace {

// Bounds the clause text in a log line; a longer clause loses its tail.
constexpr size_t text_limit = 2042;

// " [ci=0] {size=n}: " followed by "%d " per literal, cut at 2042 characters.
template <typename It>
std::string clause_text(size_t id, It first, It last) {
    std::string text;
    char buf[64];
    // The size printed here is that of the whole clause, so it stays right when the literals after
    // it are cut.
    std::snprintf(buf, sizeof buf, " [ci=%zd] {size=%zd}: ", static_cast<ssize_t>(id),
                  static_cast<ssize_t>(std::distance(first, last)));
    text = buf;
    for (It p = first; p != last && text.size() < text_limit; ++p) {
        std::snprintf(buf, sizeof buf, "%d ", static_cast<int>(*p));
        text += buf;
    }
    // The loop tests the length before it appends, so the last literal can pass the limit: 2040
    // characters plus "-123 " make 2045, which is cut back to 2042.
    if (text.size() > text_limit) text.resize(text_limit);
    return text;
}

}  // namespace

// The sign of the result tells whether the literal is true in the model. With variable 7 true, 7
// gives 7 and -7 gives -7; with it false, 7 gives -7 and -7 gives 7. A variable above max_var or
// past the end of model_bits reads as false, so a nonzero literal does not give 0.
int32_t External::model_value(int32_t elit) const {
    const int32_t v = lit_var(elit);
    const bool bit = v <= max_var && static_cast<size_t>(v) < model_bits.size() && model_bits[static_cast<size_t>(v)];
    return bit ? elit : -elit;
}

// Works in two passes. The first wants a value for each variable up to max_var and opposite values
// for its two literals. The second walks original_clauses, a flat list with a 0 after each clause,
// and looks for one true literal per clause. clause_count is written only once the first pass
// succeeds; after an early return it holds the one-based number of the clause that failed.
bool External::check_assignment(const value_function& value, uint64_t& clause_count) {
    for (int32_t v = 1; v <= max_var; ++v) {
        const int32_t pos = value(v);
        if (pos == 0) {
            BH_LOG(bh::logs::error, bh::logs::unit_cdst, "unassigned variable: <%d>", v);
            return false;
        }
        // Values 3 and -3 for the literals 3 and -3 add up to 0; 3 and 3 add up to 6 and are
        // refused.
        if (pos + value(-v) != 0) {
            BH_LOG(bh::logs::error, bh::logs::unit_cdst, "inconsistently assigned literals <%d> and <%d>", v, -v);
            return false;
        }
    }
    const bool all = read_bool(P::check_assign_all_cls);
    clause_count = 0;
    bool ok = true;
    bool satisfied = false;
    size_t start = 0;
    for (size_t i = 0; i < original_clauses.size(); ++i) {
        const int32_t lit = original_clauses[i];
        if (lit) {
            // Once one literal is true, the rest of the clause is skipped without calling value
            // again.
            if (!satisfied && value(lit) > 0) satisfied = true;
            continue;
        }
        ++clause_count;
        // Reached at the closing 0 of a clause. An empty clause, two zeros in a row, has no true
        // literal and is reported as well.
        if (!satisfied) {
            const std::string text = clause_text(0, original_clauses.begin() + static_cast<std::ptrdiff_t>(start),
                                                 original_clauses.begin() + static_cast<std::ptrdiff_t>(i));
            BH_LOG(bh::logs::error, bh::logs::unit_cdst,
                   "Error in checking assignment (solution) --> unsatisfied clause[index = %zd]: {%s}",
                   static_cast<ssize_t>(clause_count), text.c_str());
            ok = false;
            // With the parameter off the first bad clause ends the check; with it on the scan goes
            // on, so that each bad clause is logged, and ok carries the failure to the end.
            if (!all) return false;
        }
        satisfied = false;
        // The next clause begins just after this 0; start is kept for the error text.
        start = i + 1;
    }
    return ok;
}

bool External::check_assumptions_satisfied() {
    for (const int32_t lit : assumptions) {
        const int32_t value = model_value(lit);
        if (value < 0) {
            BH_LOG(bh::logs::error, bh::logs::unit_cdst, "assumption <%d> falsified", lit);
            return false;
        }
        if (value == 0) {
            BH_LOG(bh::logs::error, bh::logs::unit_cdst, "assumption <%d> unassigned", lit);
            return false;
        }
    }
    return true;
}

// Each of the two tests runs only when its own flag is set.
bool External::check_satisfiable() {
    // model_value reads model_bits, which extend() fills and repairs, so this has to come before
    // both tests. The extended flag keeps a model that is already extended from being rebuilt.
    if (!extended) extend();
    if (check_witness) {
        uint64_t count = 0;
        if (!check_assignment([this](int32_t lit) { return model_value(lit); }, count)) return false;
    }
    if (check_assumptions && !assumptions.empty() && !check_assumptions_satisfied()) return false;
    return true;
}

// Tests the core independently: a fresh solver gets the original clauses plus each failed
// assumption as a unit clause, and must find them unsatisfiable (20). If 4 and -9 failed, the
// units "4 0 -9 0" are added. Any other result means that the failed assumptions do not explain
// the answer.
bool External::check_failing() {
    auto second = std::make_shared<cd_solver>();
    if (second->require_valid_or_solving_state()) {
        if (const std::shared_ptr<InternalState>& s = second->get_internal()) s->comment_prefix = "checker ";
    }
    second->set_name("Check_failing solver");
    second->reset();
    // The zeros are passed on too, since they close the clauses in the second solver.
    for (const int32_t lit : original_clauses) {
        if (!second->require_valid_state()) continue;
        if (lit != 0 && !second->require_valid_lit(lit)) continue;
        second->add(lit);
    }
    for (const int32_t lit : assumptions) {
        const int32_t v = lit_var(lit);
        // The range test comes first because it guards the index into ext_to_int. A variable
        // without an internal counterpart is left out of the core.
        if (v > max_var || !ext_to_int[static_cast<size_t>(v)]) continue;
        if (!failed(lit)) continue;
        second->add(lit);
        second->add(0);
    }
    // If the second solver is not ready, result stays 0 and ok stays false, so the check fails
    // instead of passing unproved.
    int result = 0;
    bool ok = false;
    if (second->require_ready_state()) {
        result = second->solve_and_set_state();
        ok = result == 20;
    }
    if (!ok) BH_LOG(bh::logs::error, bh::logs::unit_cdst, "Wrong assumptions do not form a core: (%d)", result);
    second.reset();
    return ok;
}

// Looks up the known solution by variable and turns the sign for a negative literal: with -1
// stored for variable 5, literal -5 gives 1. A variable outside the table gives 0, which the
// clause checks do not count as true.
int32_t External::solution_value(int32_t elit) const noexcept {
    const auto v = static_cast<size_t>(lit_var(elit));
    if (v >= solution_table.size()) return 0;
    const int32_t s = solution_table[v];
    return elit < 0 ? -s : s;
}

// Does not grow the table: an index past its end is logged and dropped, and 0 or a negative
// variable is ignored silently.
void External::set_solution_value(int32_t var, int8_t value) {
    if (var <= 0) return;
    const auto v = static_cast<size_t>(var);
    // The reader sizes the table to the variable count first.
    if (v >= solution_table.size()) {
        BH_LOG(bh::logs::error, bh::logs::unit_cdst, "Unable to set solution_value in index <%zd> (more size = <%zd>)",
               static_cast<ptrdiff_t>(v), static_cast<ptrdiff_t>(solution_table.size()));
        return;
    }
    solution_table[v] = value;
}

// A clause that follows from the formula holds in every solution, so a learned clause with no
// literal true in the known solution points to a wrong derivation. With no solution loaded there
// is nothing to compare and the result is true.
bool External::check_solution_on_learned_clause() {
    if (!has_solution()) return true;
    const std::vector<int32_t>& buffer = internal->clause_buffer;
    std::vector<int32_t> lits;
    lits.reserve(buffer.size());
    for (const int32_t ilit : buffer) {
        // The solution is stored by external variable, while the buffer holds internal literals,
        // so each is translated first.
        const int32_t elit = internal->externalize(ilit);
        lits.push_back(elit);
        if (elit && lit_var(elit) <= max_var && solution_value(elit) > 0) return true;
    }
    const std::string text = clause_text(0, lits.begin(), lits.end());
    BH_LOG(bh::logs::error, bh::logs::unit_cdst, "Learned clause unsatisfied by solution: %s", text.c_str());
    return false;
}

// Makes the same test as check_solution_on_learned_clause, but on the literals of a stored clause
// instead of the clause buffer.
bool External::check_solution_on_shrunken_clause(const Clause* c) {
    if (!has_solution()) return true;
    for (const int32_t ilit : *c) {
        const int32_t elit = internal->externalize(ilit);
        if (elit && lit_var(elit) <= max_var && solution_value(elit) > 0) return true;
    }
    BH_LOG(bh::logs::error, bh::logs::unit_cdst, "Clause unsatisfied: %s", clause_to_string(*c));
    return false;
}

// A formula with a solution cannot imply the empty clause. This check only logs; the caller gets
// no result to act on.
void External::check_no_solution_after_learning_empty_clause() {
    if (has_solution()) BH_LOG(bh::logs::error, bh::logs::unit_cdst, "learned empty clause but got solution");
}

}  // namespace cdst
