// Templates kept across counter combinations. A template whose numbers read
// a counter of the foralls line is compiled once per combination, unless a
// template compiled before serves it: the numbers of each comparison are
// recorded as they follow the counters while the first combination
// compiles, every combination's comparisons are put in a canonical form, and
// a template is kept under that form as its key.

#include <algorithm>
#include <climits>
#include <deque>
#include <optional>
#include <string>
#include <set>
#include <unordered_map>
#include <vector>

#include "encoder/gen/template_generation.h"
#include "encoder/gen/template_index.h"
#include "encoder/parse/compiler.h"
#include "framework/log.h"

namespace bh::enc {

using namespace index_eval;

// Adds one leaf of the sum being compiled to the newest program. The term starts from
// m_record_scale and m_record_factors, which pb_compiler keeps in step with the products and signs
// around the leaf. So in 3 * x the element is recorded with coefficient 3, while in i * x, with i
// a foralls counter, it gets coefficient 1 and the node of i as a factor. A var of 0 marks a
// constant term.
void compiler::record_leaf(int32_t var, const base_expression* node, int64_t value, const counter_map& counters) {
    if (!m_recording || m_programs.empty()) return;
    program_term term{var, m_record_scale, m_record_factors};
    // The comprehension counters are copied with the node: enumerate changes and erases them as it
    // walks on, and comparison_key must later read the node with the values it had here. Only the
    // foralls counters are left open.
    if (node && reads_forall(node, counters))
        term.factors.push_back({node, {counters.begin(), counters.end()}});
    else
        term.coefficient *= value;
    m_programs.back().terms.push_back(std::move(term));
}

// Evaluates the recorded programs with the row now in m_forall_values and appends their canonical
// form to key, which the caller must have cleared. False means that a number has no value or
// passes the limit; the combination then has no key and its template is compiled without being
// kept.
bool compiler::comparison_key(std::vector<int64_t>& key) {
    constexpr int64_t limit = int64_t(1) << 40;
    std::vector<std::pair<int32_t, int64_t>>& weights = m_key_weights;
    for (const comparison_program& p : m_programs) {
        weights.clear();
        int64_t constant = 0;
        for (const program_term& t : p.terms) {
            int64_t v = t.coefficient;
            for (const number_factor& f : t.factors) {
                const std::optional<int32_t> x = eval_int(f.node, counter_lookup{&f.inner, nullptr, &m_forall_values});
                if (!x) return false;
                v *= *x;
                if (v > limit || v < -limit) return false;
            }
            if (t.var == 0)
                constant += v;
            else
                weights.emplace_back(t.var, v);
            if (constant > limit || constant < -limit) return false;
        }
        const std::optional<int32_t> rhs =
            eval_int(p.bound.node, counter_lookup{&p.bound.inner, nullptr, &m_forall_values});
        if (!rhs) return false;
        // Constants move to the right side just as compile_inequality moves them, with bound_shift
        // carrying the step of a strict comparison. For x + 2 > 4 the shift is 1 and the bound
        // becomes 4 + 1 - 2 = 3.
        int64_t bound = *rhs + p.bound_shift - constant;
        // Sorting by element number makes the key independent of the written order and puts
        // repeats next to each other, which the merge below relies on. The later sign change of an
        // element does not move it, so the order still follows the element numbers.
        std::sort(weights.begin(), weights.end());
        // Merge repeated elements; LEQ read as GEQ of the negated sum.
        const bool leq = p.cmp == PBL::Comparator::LEQ;
        size_t out = 0;
        for (size_t k = 0; k < weights.size(); ++k) {
            if (out > 0 && weights[out - 1].first == weights[k].first)
                weights[out - 1].second += weights[k].second;
            else
                weights[out++] = weights[k];
        }
        weights.resize(out);
        // Weights that cancelled out, as in x - x, must go: the comparison does not depend on such
        // an element, and keeping it would split equal comparisons into different keys.
        weights.erase(std::remove_if(weights.begin(), weights.end(), [](const auto& w) { return w.second == 0; }),
                      weights.end());
        if (leq) {
            bound = -bound;
            for (auto& w : weights) w.second = -w.second;
        }
        // Positive weights: w x = w - w ~x for w < 0.
        int64_t total = 0;
        for (auto& w : weights) {
            if (w.second < 0) {
                // Worked through for a + b <= 1: read as GEQ it is -a - b >= -1, and each negative
                // weight adds 1 to the bound, giving ~a + ~b >= 1. A negated element is stored as
                // its negative number.
                bound -= w.second;
                w.second = -w.second;
                w.first = -w.first;
            }
            total += w.second;
            if (total > limit) return false;
        }
        const bool both = p.cmp == PBL::Comparator::BOTH;
        // A comparison no assignment changes is its truth value; a weight past
        // a lower bound counts as the bound.
        if ((!both && bound <= 0) || bound > total || (both && bound < 0)) {
            // Tag 1 is a comparison that is true whatever the elements are, tag 2 one that is
            // false. An equality takes tag 2 here but not tag 1: an equality left without weights
            // and with bound 0 goes on as tag 3 with an empty list.
            key.push_back(!both && bound <= 0 ? 1 : 2);
            continue;
        }
        key.push_back(both ? 3 : 4);
        key.push_back(bound);
        // The count keeps the key unambiguous when several comparisons follow each other in one
        // vector: a reader could tell where one list of pairs ends and the next tag starts.
        key.push_back(static_cast<int64_t>(weights.size()));
        for (const auto& [var, w] : weights) {
            key.push_back(var);
            // With GEQ 3, the weights 5 and 2 give the same comparison as 3 and 2, since the first
            // element alone reaches the bound either way. An equality needs its exact weights, so
            // they stay.
            key.push_back(both ? w : std::min(w, bound));
        }
    }
    return true;
}

namespace {

struct key_hash {
    // Multiplying after each xor makes the order of the numbers count. Two keys with one hash are
    // still told apart, because the map compares the whole vectors.
    size_t operator()(const std::vector<int64_t>& key) const noexcept {
        uint64_t h = 1469598103934665603ull;
        for (int64_t v : key) h = (h ^ static_cast<uint64_t>(v)) * 1099511628211ull;
        return static_cast<size_t>(h);
    }
};

}  // namespace

// The second attempt of compile(), taken when a number reads a foralls counter. For each row it
// sets the counters' values, finds or compiles a template, and generates that one iteration's
// clauses at once. The auxiliaries are numbered from the element count on without the constraint's
// offset, which generate_all_constraints adds; their total becomes the demand.
bool compiler::compile_per_combination() {
    const range_data_store& ranges = m_template_data.ranges;
    std::vector<int32_t> values;
    if (!combination_rows(m_template_data, values)) {
        fail("too many counter combinations");
        return false;
    }
    const size_t width = ranges.size();
    const size_t combos = width ? values.size() / width : 1;
    const uint64_t total = m_dictionary->get_element_count();
    m_per_combination = true;
    m_clauses.clear();
    m_hard_clauses.clear();
    m_combination_aux.clear();
    m_clause_count = 0;
    // The counters are read as numbers through m_forall_values; element
    // indexes keep them, so a template compiled for one combination serves
    // every combination whose comparisons have the same canonical form.
    m_forall_values.clear();
    for (const auto& r : ranges) m_forall_values.emplace_back(r.name, 0);
    m_programs.clear();
    m_shape_reads_counters = false;
    // Holds what generation reads of a finished template. The two counts belong to the plans, as
    // aux_var_number places a Tseytin auxiliary after pb_var_count others. A new member of the
    // compiler that generation reads must also be added here and to exchange.
    struct compiled_template {
        std::vector<element_plan> plans;
        std::vector<clause_plan> clause_plans;
        std::vector<clause_plan> hard_plans;
        std::vector<int32_t> check_plans;
        int32_t pb_var_count = 0;
        int32_t bx_var_count = 0;
    };
    // Templates kept by the canonical form of their comparisons (a deque: kept ones stay in place).
    constexpr size_t max_kept_templates = 4096;
    std::deque<compiled_template> templates;
    compiled_template scratch;
    std::unordered_map<std::vector<int64_t>, size_t, key_hash> index;
    std::vector<int64_t> key;
    bool caching = false;
    // Swaps a kept template with the compiler's working one.
    auto exchange = [&](compiled_template& t) {
        // A swap undoes itself when repeated, so the same call brings a template in and puts it
        // back. Each way out of the loop body after the template is in must call it again, or the
        // kept slot would hold the plans of something else.
        m_plans.swap(t.plans);
        m_clause_plans.swap(t.clause_plans);
        m_hard_plans.swap(t.hard_plans);
        m_check_plans.swap(t.check_plans);
        std::swap(m_template_data.pb_var_count, t.pb_var_count);
        std::swap(m_template_data.bx_var_count, t.bx_var_count);
    };
    // Auxiliaries of the combinations before: numbers from total + base on.
    int64_t base = 0;
    std::set<std::pair<bool, int32_t>> used;
    const std::shared_ptr<constraint_metric> metric = own_metric();
    // One iteration's clauses, appended to the constraint's.
    generate_constraint_iteration out(*this);
    out.m_end = 1;
    index_pack check_index;
    for (size_t it = 0; it < combos; ++it) {
        if (it % 256 == 255 && m_params.interrupt.raised()) {
            fail(interrupted_reason);
            break;
        }
        const int32_t* row = values.data() + it * width;
        for (size_t k = 0; k < width; ++k) m_forall_values[k].second = row[k];
        bool key_ok = false;
        auto found = index.end();
        if (caching) {
            key.clear();
            key_ok = comparison_key(key);
            if (key_ok) found = index.find(key);
        }
        // The pointer stays good while later templates are appended, since a deque does not move
        // its elements when it grows at the end.
        compiled_template* kept = found != index.end() ? &templates[found->second] : nullptr;
        if (!kept) {
            reset_template_state();
            m_bound_counters.clear();
            m_recording = it == 0;
            m_compile_iteration = static_cast<int64_t>(it);
            const bool compiled = compile_template();
            m_compile_iteration = -1;
            m_recording = false;
            if (!compiled) {
                if (!m_failed) fail("no template");
                break;
            }
            if (!build_clause_plans()) {
                fail("the template is not in clause form");
                break;
            }
            // Elements with written indexes are checked here, the others per iteration.
            if (!check_elements()) {
                m_fail_reason += " in iteration " + std::to_string(it);
                break;
            }
            if (it == 0) {
                // If a counter shapes the template itself, for instance as the bound of a
                // comprehension, equal keys would not mean equal templates, so nothing is reused.
                // The first combination's key can be computed only now, after its programs have
                // been recorded.
                caching = !m_shape_reads_counters && !m_programs.empty();
                key.clear();
                key_ok = caching && comparison_key(key);
            }
            if (caching && key_ok && templates.size() < max_kept_templates) {
                index.emplace(key, templates.size());
                templates.emplace_back();
                kept = &templates.back();
            } else {
                scratch = compiled_template{};
                kept = &scratch;
            }
            // The fresh template is stored and then taken out again by the next call, so a
            // compiled and a reused template go through the same steps from here on.
            exchange(*kept);
        }
        compiled_template& t = *kept;
        exchange(t);
        const int64_t per = int64_t(m_template_data.pb_var_count) + m_template_data.bx_var_count;
        // The largest number of this combination's auxiliaries must fit an int32_t literal. The
        // test is made in 64 bits before base is narrowed to the int32_t offset below.
        if (base + per > int64_t(INT32_MAX) - int64_t(total)) {
            exchange(t);
            fail("too many auxiliary variables");
            break;
        }
        // An element of a part folded away is named with this combination's indexes.
        std::string missing;
        for (int32_t k : m_check_plans) {
            if (variable_number({literal_plan::element, false, k}, row, total, 0, check_index) >= 0) continue;
            const element_plan& p = m_plans[static_cast<size_t>(k)];
            missing = std::string(m_dictionary->blocks[p.block].name.c_str()) + "(";
            for (size_t d = 0; d < p.indexes.size(); ++d) {
                int32_t v = 0;
                const bool resolved = run_index(p.indexes[d], row, v);
                missing += (d ? "," : "") + (resolved ? std::to_string(v) : std::string("?"));
            }
            missing += ")";
            break;
        }
        if (!missing.empty()) {
            exchange(t);
            BH_LOG(bh::logs::error, bh::logs::unit_encd, "Compiling template: invalid index for var: %s", missing);
            fail("the element <" + missing + "> does not exist in iteration " + std::to_string(it));
            break;
        }
        out.m_clauses.clear();
        out.m_hard_clauses.clear();
        out.m_clause_count = 0;
        out.m_counter_values = row;
        m_template_data.offset = static_cast<int32_t>(base);
        out.generate(*this, width, total);
        // Must come before the template is swapped out: record_iterations reads m_clause_plans and
        // m_plans for its texts.
        if (metric && out.m_metric && out.m_error.empty())
            record_iterations(*metric, *out.m_metric, std::vector<int32_t>(row, row + width), width, 1);
        m_template_data.offset = 0;
        m_clauses.insert(m_clauses.end(), out.m_clauses.begin(), out.m_clauses.end());
        m_hard_clauses.insert(m_hard_clauses.end(), out.m_hard_clauses.begin(), out.m_hard_clauses.end());
        if (!out.m_error.empty()) {
            exchange(t);
            // The generator handles one iteration at a time and cannot name the combination's own
            // position, so its suffix is cut off and replaced. A message without that suffix is
            // kept whole, because rfind then gives npos.
            fail(out.m_error.substr(0, out.m_error.rfind(" in iteration ")) + " in iteration " + std::to_string(it));
            break;
        }
        m_clause_count += out.m_clause_count;
        if (m_params.create_aux_names) {
            used.clear();
            for (const auto* plans : {&m_clause_plans, &m_hard_plans})
                for (const auto& cp : *plans)
                    for (const auto& lp : cp)
                        if (lp.kind == literal_plan::pb_aux || lp.kind == literal_plan::bx_aux)
                            used.emplace(lp.kind == literal_plan::bx_aux, lp.ref);
            // The names are registered later, so the number is kept relative: element count and
            // iteration are passed as 0. With 3 pb auxiliaries and base 10, bx_2 gets 3 + 10 + 2 =
            // 15, to which generate_all_constraints adds the element count and the offset.
            template_data layout;
            layout.pb_var_count = m_template_data.pb_var_count;
            layout.bx_var_count = m_template_data.bx_var_count;
            layout.offset = static_cast<int32_t>(base);
            for (const auto& [tseytin, number] : used)
                m_combination_aux.push_back(
                    {int64_t(it), tseytin, number, aux_var_number(layout, 0, 0, tseytin, number)});
        }
        exchange(t);
        base += per;
    }
    // An empty m_forall_values is what makes reads_forall answer false, so the values must not
    // outlive this function.
    m_forall_values.clear();
    m_programs.clear();
    if (m_failed) {
        std::vector<int32_t>().swap(m_clauses);
        std::vector<int32_t>().swap(m_hard_clauses);
        reset_template_state();
        return false;
    }
    reset_template_state();
    m_template_data.demand = static_cast<int32_t>(base);
    return true;
}

}  // namespace bh::enc
