// The best-model search (stratified SAT search over the labels, then local
// search) and letter H, which hardens labels heavier than that model.

#include <algorithm>
#include <cmath>

#include "maxsat/preprocessor/core/preprocessor.h"
#include "sat/glcs/engine/gs_solver.h"
#include "sat/glcs/wrapper/solver_wrapper.h"

namespace mxpr {

namespace {

// Finds a cheap model of the instance and uses its cost to make the expensive labels hard. A label
// is a literal that costs its weight when false; literal 2v is variable v, 2v + 1 its negation,
// and lit ^ 1 switches between the two. harden_labels calls get_best_model, which gathers the
// column-0 labels, lets asearch cut them into weight stages, has asearch_stratified probe those
// with the SAT solver, and then tries local search. All levels of the SAT search share one best
// cost and model by reference. The cost stays at the largest 64-bit value while no model is known,
// so nothing is hardened then.
constexpr uint64_t no_cost = ~uint64_t(0);
constexpr int32_t hard_index = 22;

double seconds_since(int64_t t0) { return static_cast<double>(bh::events::timer::now() - t0) / 1e6; }

}  // namespace

// Returns the lowest cost found and leaves its model in model, or returns no_cost if every search
// came up empty. An asearch_depth of 0 skips the SAT search together with the improvement step
// that starts from its model.
uint64_t Preprocessor::get_best_model(std::vector<bool>& model, int32_t asearch_depth, double time_limit,
                                      int32_t lsearch_runs, double lsearch_time_limit) {
    // asearch_stratified works on sat_solver directly and may add unit clauses to it, so the
    // search starts from a reset solver.
    reset_sat_solver();
    std::vector<std::pair<uint64_t, int32_t>> labels;
    for (int32_t v = 0; v < instance.variables; ++v) {
        if (instance.is_unused(v)) continue;
        const uint32_t m = instance.label_mask[static_cast<size_t>(v)];
        // Bit 0 of the mask marks the positive literal as a label in column 0 and bit 16 the
        // negative one, so one variable can enter the list twice.
        if (m & 1u) labels.emplace_back(soft_label_weight(2 * v, 0), 2 * v);
        if (m & (1u << 16)) labels.emplace_back(soft_label_weight(2 * v + 1, 0), 2 * v + 1);
    }
    // Ascending weight is a precondition of asearch: a stage is an index range, and higher indexes
    // must mean heavier labels.
    std::sort(labels.begin(), labels.end());
    TechniqueLog& log = technique_log;
    const int32_t t = log.current;
    uint64_t cost = no_cost;
    const char* source = "no_best_model";
    std::vector<bool> scratch;
    if (asearch_depth != 0) {
        // Stage probes may overrun the time left by this reserve, while the core loop holds it
        // back once a model exists. It is capped at half of the time left.
        const double reserve = std::min(time_limit, log.time_left(t) / 2);
        stats["asearch_sat_solver_calls"] += 0;
        stats["sat<log"] += 0;
        stats["sat>log"] += 0;
        const int64_t t0 = bh::events::timer::now();
        cost = asearch(labels, model, asearch_depth, reserve);
        stats["best_model_asearch_time"] += seconds_since(t0);
        if (!model.empty()) {
            source = "best_model_from_asearch";
            if (log.has_time(t) && time_limit > 0) {
                const int64_t t1 = bh::events::timer::now();
                if (instance.local_search(model, scratch, std::min(time_limit, log.time_left(t)))) {
                    const uint64_t c = evaluate_model(scratch).first;
                    if (c < cost) {
                        model.swap(scratch);
                        cost = c;
                        source = "best_model_from_improve";
                    }
                }
                stats["best_model_improve_time"] += seconds_since(t1);
            }
        }
    }
    const int64_t t2 = bh::events::timer::now();
    // A random-start model is priced by the label literals it falsifies; it
    // is not offered as the preprocessor's best model.
    const auto falsified_labels = [&labels](const std::vector<bool>& m) {
        uint64_t sum = 0;
        for (const auto& [w, lit] : labels) {
            const auto v = static_cast<size_t>(lit >> 1);
            // A variable past the end of the model counts as false, so its positive label is paid
            // for and its negative one is not.
            const bool value = v < m.size() && m[v];
            if (!((lit & 1) ? !value : value)) sum += w;
        }
        return sum;
    };
    for (int32_t i = 0; i < lsearch_runs && log.has_time(t); ++i) {
        if (!instance.local_search({}, scratch, std::min(lsearch_time_limit, log.time_left(t)))) continue;
        const uint64_t c = falsified_labels(scratch);
        if (c < cost) {
            model.swap(scratch);
            cost = c;
            source = "best_model_from_lsearch";
        }
    }
    stats["best_model_lsearch_time"] += seconds_since(t2);
    for (const char* key : {"best_model_from_asearch", "best_model_from_improve", "best_model_from_lsearch",
                            "no_best_model"})
        stats[key] += 0;
    stats[source] += 1;
    return cost;
}

uint64_t Preprocessor::asearch(const std::vector<std::pair<uint64_t, int32_t>>& labels, std::vector<bool>& model,
                               int32_t depth, double reserve) {
    // The usual stage length grows with the square root of the label count: 100 labels give n =
    // 30.
    const size_t n = std::max<size_t>(1, static_cast<size_t>(3 * std::sqrt(static_cast<double>(labels.size()))));
    std::vector<size_t> stages{0};
    uint64_t sum = 0;
    size_t counter = 0;
    for (size_t e = 0; e < labels.size();) {
        ++counter;
        // A new stage starts where one label outweighs the sum gathered so far, or where n labels
        // have passed and the weight changes, so that this rule does not split equal weights.
        // Weights 1, 1, 5 give n = 5; at e = 2 the 5 exceeds the sum 2, and the stages become {0,
        // 2}.
        if ((e > 1 && labels[e].first > sum) || (counter >= n && e > 0 && labels[e - 1].first != labels[e].first)) {
            stages.push_back(e);
            // The n labels jumped over are not examined as boundaries and do not enter sum, so two
            // boundaries lie at least n apart.
            e += n;
            counter = 0;
            if (e >= labels.size()) break;
        }
        sum += labels[e].first;
        ++e;
    }
    uint64_t best = no_cost;
    if (depth != 0) {
        std::vector<int32_t> assumptions;
        asearch_stratified(labels, labels.size(), stages, assumptions, best, model, depth, reserve,
                           settings.asearch_mode != 0);
    }
    return best;
}

// Works on labels[0, count) on top of the assumptions in A. First it looks for the stage at which
// assuming all heavier labels too becomes unsatisfiable, then it drops assumptions named in
// conflicts until a model appears, and then it recurses into the lighter labels. stages and A are
// copies, so a deeper level cannot disturb its caller.
void Preprocessor::asearch_stratified(const std::vector<std::pair<uint64_t, int32_t>>& labels, size_t count,
                                      std::vector<size_t> stages, std::vector<int32_t> A, uint64_t& best,
                                      std::vector<bool>& model, int32_t depth, double reserve, bool binary) {
    if (count == 0 || stages.empty()) return;
    TechniqueLog& log = technique_log;
    const int32_t t = log.current;
    glcs::solver_wrapper& w = *sat_solver;
    bh::bh_vector<glcs::Lit> assume;
    const auto probe = [&](double allowance) {
        stats["asearch_sat_solver_calls"] += 1;
        assume.assign(A.begin(), A.end());
        bound_search_time(w, allowance);
        return w.solve_timed_with_assumptions(assume, allowance);
    };
    std::vector<bool> found;
    const auto record = [&] {
        const bh::bh_vector<glcs::lbool>& m = w.solver->get_model();
        // Variables the solver left undefined are stored as false before the model is priced.
        found.assign(m.size(), false);
        for (size_t v = 0; v < m.size(); ++v) found[v] = m[v] == glcs::l_true;
        const uint64_t c = evaluate_model(found).first;
        if (c < best) {
            best = c;
            model.swap(found);
        }
    };
    // The overrun limit applies only once some model is known; until then has_time alone decides.
    const auto time_ok = [&] { return log.has_time(t) && !(log.time_left(t) + reserve < 0 && best != no_cost); };
    const auto append = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) A.push_back(labels[i].second);
    };
    size_t stage = 0;
    if (binary && stages.size() > 1) {
        size_t lo = 0, hi = stages.size() - 1;
        for (;;) {
            if (!time_ok()) return;
            // Rounding up guarantees progress: with lo = 0 and hi = 1 it probes 1, whereas
            // rounding down would probe 0 and could set lo to 0 forever.
            const size_t mid = (lo + hi + 1) / 2;
            const size_t keep = A.size();
            append(stages[mid], count);
            const bh::result_status r = probe(log.time_left(t) + reserve);
            A.resize(keep);
            if (r == bh::result_status::sat) {
                record();
                if (mid == 1) return;
                hi = mid - 1;
            } else if (r == bh::result_status::unsat) {
                lo = mid;
            } else {
                // No answer is no conclusion (a spent global timer would answer so forever).
                return;
            }
            if (lo >= hi) break;
        }
        // lo is the highest stage whose suffix was unsatisfiable. With four stages, an
        // unsatisfiable probe at 2 and a satisfiable one at 3 end with lo = 2.
        stage = lo;
    } else if (!binary) {
        bool stopped = false;
        for (size_t j = stages.size(); j-- > 0;) {
            if (!time_ok()) return;
            const size_t from = stages[j];
            // The assumptions of satisfied stages stay in A, so each step only adds the next
            // lighter range.
            append(from, count);
            const bh::result_status r = probe(log.time_left(t) + reserve);
            if (r == bh::result_status::sat) {
                record();
                // These units stay in the solver, so no later probe of this search can give the
                // labels up again.
                if (settings.harden_stages)
                    for (size_t i = from; i < count; ++i) {
                        bh::bh_vector<glcs::Lit> unit(1, labels[i].second);
                        w.add_clause(unit);
                    }
                count = from;
                continue;
            }
            stage = j;
            stopped = true;
            break;
        }
        // All labels in play held at once and that model is recorded, so there is nothing left to
        // relax.
        if (!stopped) return;
    }
    if (binary) {
        // Stages from next upward were satisfiable together and may become units; the failed stage
        // has to stay retractable and goes in as assumptions.
        const size_t next = stage + 1 < stages.size() ? stages[stage + 1] : count;
        for (size_t i = stages[stage]; i < count; ++i) {
            if (settings.harden_stages && i >= next) {
                bh::bh_vector<glcs::Lit> unit(1, labels[i].second);
                w.add_clause(unit);
            } else {
                A.push_back(labels[i].second);
            }
        }
    }
    const size_t g = stages.size();
    bool deeper_binary = binary;
    // Compares the probes of a downward scan, g - stage, with the logarithm of g. With g = 8,
    // stopping at stage 4 gives 16 > 8 and favours bisection; stage 6 gives 4 and favours the
    // scan. The test against 20 keeps the shift in range. Only mode -1 acts on the result.
    if (g - stage > 20 || (std::uint64_t(1) << (g - stage)) > g) {
        stats["sat>log"] += 1;
        if (settings.asearch_mode == -1) deeper_binary = true;
    } else {
        stats["sat<log"] += 1;
        if (settings.asearch_mode == -1) deeper_binary = false;
    }
    const auto core_time = [&] { return log.has_time(t) && (log.time_left(t) - reserve >= 0 || best == no_cost); };
    if (!core_time()) return;
    for (;;) {
        const bh::result_status r = probe(log.time_left(t) - reserve);
        if (r == bh::result_status::unsat) {
            std::vector<int32_t> conflict(w.solver->get_conflict().begin(), w.solver->get_conflict().end());
            std::sort(conflict.begin(), conflict.end());
            const size_t before = A.size();
            for (size_t i = 0; i < A.size();) {
                // The conflict lists negated assumptions, hence the ^ 1. Each round must drop at
                // least one assumption, which bounds the number of rounds.
                if (std::binary_search(conflict.begin(), conflict.end(), A[i] ^ 1)) {
                    // The last entry moves into the gap and i stays put, because that entry has
                    // not been checked yet.
                    A[i] = A.back();
                    A.pop_back();
                } else {
                    ++i;
                }
            }
            // Nothing to relax: the hard clauses alone are unsatisfiable.
            if (A.size() == before || !core_time()) return;
            continue;
        }
        if (r == bh::result_status::sat) {
            record();
            // A depth of 1 ends the recursion. A negative depth never reaches 1, so then the
            // shrinking stage list ends it.
            if (depth != 1) {
                // The start of the stage is read before erase shifts the entries; it becomes the
                // label count of the next level.
                const size_t old = stages[stage];
                stages.erase(stages.begin() + static_cast<std::ptrdiff_t>(stage));
                asearch_stratified(labels, old, stages, A, best, model, depth - 1, reserve, deeper_binary);
            }
        }
        return;
    }
}

// ---- letter H ----

int32_t Preprocessor::doHARD() {
    TechniqueLog& log = technique_log;
    log.start_technique(hard_index);
    int32_t result = 0;
    if (log.has_time(hard_index)) {
        stats["doHARD"] += 1;
        if (log.has_time(hard_index)) result = harden_labels();
    }
    log.stop_timer();
    return result;
}

int32_t Preprocessor::harden_labels() {
    std::vector<std::pair<uint64_t, int32_t>> list;
    for (int32_t i = 0; i < 2 * instance.variables; ++i) {
        if (instance.is_unused(i >> 1)) continue;
        const uint32_t m = instance.label_mask[static_cast<size_t>(i >> 1)];
        // The low 16 bits of the mask belong to the positive literal and the high 16 to the
        // negative one, so a label in any column enters the list.
        if (!((i & 1) ? (m >> 16) : (m & 0xffffu))) continue;
        // The literal's own column-0 weight. The variable's column-0 label
        // weight would give a literal that is a label in other columns only
        // the weight of its negation, and hardening it would pay that weight.
        list.emplace_back(instance.label_weight(i >> 1, 0) == 0 ? 0 : soft_label_weight(i, 0), i);
    }
    std::sort(list.begin(), list.end());
    std::vector<bool> model;
    const uint64_t cost = get_best_model(model, settings.harden_asearch_depth, settings.harden_time_limit,
                                         settings.harden_lsearch_runs, settings.harden_lsearch_time_limit);
    int32_t sum = 0, fixed = 0;
    // A solution that falsifies a label heavier than cost is worse than the model in hand, so the
    // label can be fixed true. The comparison is strict because a label of equal weight may be
    // false in another optimum: with cost 7 and weights 3, 7, 9 only the 9 is fixed.
    for (size_t i = list.size(); i-- > 0 && list[i].first > cost;) {
        const int32_t lit = list[i].second;
        sum += fix_variable(lit >> 1, (lit & 1) == 0);
        ++fixed;
    }
    if (fixed != 0) technique_log.current_counters().labels_removed += fixed;
    return sum;
}

}  // namespace mxpr
