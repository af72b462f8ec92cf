// Template compiler: the generation of a template's clauses, one iteration
// per counter combination (in blocks on the shared pool when the constraint
// has threads), the numbers and names of the auxiliaries per iteration, and
// the iteration metrics.

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>

#include "encoder/gen/template_generation.h"
#include "encoder/gen/template_index.h"
#include "encoder/parse/compiler.h"
#include "framework/log.h"
#include "framework/memory_check.h"
#include "framework/thread_manager.h"
#include "framework/thread_pool.h"
#include "framework/timer.h"

namespace bh::enc {

using namespace index_eval;

// Keeps pointers to the owner's plans and layout, not copies, so the owner must outlive it.
// compile_per_combination relies on this: it swaps the contents of m_clause_plans between
// iterations while the pointer stays the same.
generate_constraint_iteration::generate_constraint_iteration(const compiler& owner)
    : m_templates(&owner.m_clause_plans), m_aux_layout(&owner.m_template_data),
      m_create_aux_names(owner.m_params.create_aux_names) {
    if (owner.own_metric()) m_metric = std::make_shared<constraint_iteration_metric>();
}

// Turns the plans into literals for the iterations from m_iteration up to m_end, appending to its
// own two vectors. It only reads the owner, which lets several blocks run at the same time. On a
// failure it sets m_error and returns with the clauses made so far still in the vectors, so a
// caller must look at m_error before it uses them.
void generate_constraint_iteration::generate(const compiler& owner, size_t width, uint64_t total) {
    const auto& blocks = owner.m_dictionary->blocks;
    const std::vector<clause_plan>& templates = *m_templates;
    if (m_metric) {
        // Every iteration instantiates the same clause plans: its clause sizes
        // and literal counts are those of the plans. Pairs: elements, Tseytin
        // and PB auxiliaries; the first entry counts positive uses.
        *m_metric = constraint_iteration_metric();
        for (const auto& cp : templates) {
            m_metric->add_clause_size(static_cast<int32_t>(cp.size()));
            for (const auto& lp : cp) {
                const size_t pair = lp.kind == literal_plan::element ? 0 : lp.kind == literal_plan::bx_aux ? 2 : 4;
                ++m_metric->var_counters[pair + (lp.negative ? 1 : 0)];
            }
        }
    }
    size_t per_iteration = 0;
    // One more than the literals, for the 0 that ends each clause.
    for (const auto& cp : templates) per_iteration += cp.size() + 1;
    size_t hard_per_iteration = 0;
    for (const auto& cp : owner.m_hard_plans) hard_per_iteration += cp.size() + 1;
    m_clauses.reserve(m_clauses.size() + (m_end - m_iteration) * per_iteration);
    m_hard_clauses.reserve(m_hard_clauses.size() + (m_end - m_iteration) * hard_per_iteration);
    const size_t hard_plans = owner.m_hard_plans.size();
    index_pack idx;
    auto unresolved = [&](const literal_plan& lp, const char* form, size_t it) {
        const element_plan& p = owner.m_plans[static_cast<size_t>(lp.ref)];
        BH_LOG(bh::logs::error, bh::logs::unit_encd, "Invalid var index (%zd)", ssize_t(-1));
        BH_LOG(bh::logs::error, bh::logs::unit_encd, "%sinvalid index for var: %s", form, p.text);
        m_error = std::string("unresolved element of <") + blocks[p.block].name.c_str() + "> in iteration " +
                  std::to_string(it);
    };
    for (size_t it = m_iteration; it < m_end; ++it) {
        if ((it - m_iteration) % 4096 == 0 && owner.m_params.interrupt.raised()) {
            m_error = interrupted_reason;
            return;
        }
        // m_counter_values points at the row of the block's first iteration, not at row 0, hence
        // the subtraction.
        const int32_t* counters = m_counter_values + (it - m_iteration) * width;
        // Elements of parts that were folded away exist too.
        for (int32_t k : owner.m_check_plans) {
            const literal_plan lp{literal_plan::element, false, k};
            // The number itself is dropped; the call is made only to learn whether the element
            // exists for this row. Without it a wrong index would pass unnoticed whenever
            // simplification removed its part of the formula.
            if (owner.variable_number(lp, counters, total, it, idx) < 0) {
                unresolved(lp, "Generating constraint iteration (folded): ", it);
                return;
            }
        }
        // One loop serves both lists: the first hard_plans values of k are the hard plans, the
        // rest the template's. With 2 hard plans, k = 2 is template clause 0.
        for (size_t k = 0; k < hard_plans + templates.size(); ++k) {
            const bool extra = k < hard_plans;
            const clause_plan& cp = extra ? owner.m_hard_plans[k] : templates[k - hard_plans];
            std::vector<int32_t>& lits = extra ? m_hard_clauses : m_clauses;
            // The literals of a hard clause are put in order of their variables, and those of a
            // soft constraint's own clauses keep the order of the plan. The sort below starts at
            // this clause's first literal, so clauses written earlier are not touched.
            const bool sorted = extra || owner.m_type == type_expr::hard;
            const size_t start = lits.size();
            for (const auto& lp : cp) {
                const int64_t g = lp.kind == literal_plan::element
                                      ? owner.variable_number(lp, counters, total, it, idx)
                                      : aux_var_number(*m_aux_layout, total, int64_t(it),
                                                       lp.kind == literal_plan::bx_aux, lp.ref);
                if (g < 0) {
                    unresolved(lp,
                               cp.size() == 1 ? (lp.negative ? "Generating constraint iteration (IS_COMP arg): "
                                                             : "Generating constraint iteration (IS_VAR arg): ")
                                              : (lp.negative ? "Generating constraint iteration (IS_COMP): "
                                                             : "Generating constraint iteration (IS_VAR): "),
                               it);
                    return;
                }
                // A 0 would read as the end of the clause, and a larger number would not fit the
                // int32_t literal.
                if (g <= 0 || g > INT32_MAX) {
                    m_error = "variable number out of range";
                    return;
                }
                lits.push_back(lp.negative ? -static_cast<int32_t>(g) : static_cast<int32_t>(g));
            }
            if (sorted)
                std::sort(lits.begin() + static_cast<std::ptrdiff_t>(start), lits.end(),
                          [](int32_t a, int32_t b) { return std::abs(a) < std::abs(b); });
            lits.push_back(0);
            // Only clauses of the constraint's own list are counted; the extra hard ones are not.
            if (!extra) ++m_clause_count;
        }
    }
}

// The numbering of auxiliaries: after the elements and the constraint's offset comes one block per
// iteration, its pb auxiliaries first and its Tseytin ones behind them. With 2 pb and 3 bx
// auxiliaries, 100 elements and offset 10, bx_1 of iteration 4 is 5 * 4 + 2 + 10 + 100 + 1 = 133.
int64_t aux_var_number(const template_data& layout, uint64_t element_count, int64_t iteration, bool tseytin,
                       int32_t n) {
    const int64_t a = layout.pb_var_count;
    const int64_t b = layout.bx_var_count;
    return (a + b) * iteration + (tseytin ? a : 0) + layout.offset + int64_t(element_count) + n;
}

std::string aux_var_name(bool tseytin, size_t id, int64_t iteration, int32_t n) {
    char text[256];
    const int length = std::snprintf(text, sizeof text, "%s[%d,%d,%d]", tseytin ? "_bxpr_aux" : "_pbct_aux",
                                     static_cast<int32_t>(id), static_cast<int32_t>(iteration), n);
    // snprintf may return a negative value, or a length beyond what it wrote, so the length is
    // clamped before it is used. Constraint 7 gives for bx_1 of iteration 4 the name
    // _bxpr_aux[7,4,1].
    return std::string(text, static_cast<size_t>(std::clamp(length, 0, 194)));
}

uint64_t compiler::get_global_index(size_t block, const index_pack& indexes) const {
    const var_specification& b = m_dictionary->blocks[block];
    const uint64_t inner = b.get_inner_serial_index(indexes);
    // no_index has to be passed on as it is: with base_serial added it would look like an ordinary
    // number.
    return inner == no_index ? no_index : b.base_serial + inner;
}

// Gives the number of a plan's literal for one row of counters, without its sign. For an element
// it runs each index program on the row and looks the result up in the block; -1 means that an
// index has no value or lies outside the array. idx is the caller's scratch space, so concurrent
// callers each need their own.
int64_t compiler::variable_number(const literal_plan& lp, const int32_t* counters, uint64_t total, size_t iteration,
                                  index_pack& idx) const {
    if (lp.kind != literal_plan::element)
        return aux_var_number(m_template_data, total, int64_t(iteration), lp.kind == literal_plan::bx_aux, lp.ref);
    const element_plan& p = m_plans[static_cast<size_t>(lp.ref)];
    idx.clear();
    for (const auto& code : p.indexes) {
        int32_t v = 0;
        if (!run_index(code, counters, v)) return -1;
        idx.push_back(v);
    }
    const uint64_t g = get_global_index(p.block, idx);
    return g == no_index ? -1 : int64_t(g);
}

// Adds one metric entry per iteration. Below deep_debug the entries share a single object, because
// clause sizes and counts do not depend on the counters; with texts each iteration gets its own
// copy, since its indexes and literals differ. values holds width numbers per iteration, in the
// order of the ranges.
void compiler::record_iterations(constraint_metric& metric, const constraint_iteration_metric& counts,
                                 const std::vector<int32_t>& values, size_t width, size_t iterations) const {
    auto shape = std::make_shared<constraint_iteration_metric>(counts);
    const bool texts = m_metrics->level >= deep_debug;
    const uint64_t total = m_dictionary->get_element_count();
    index_pack idx;
    metric.iterations.reserve(metric.iterations.size() + iterations);
    for (size_t it = 0; it < iterations; ++it) {
        auto one = texts ? std::make_shared<constraint_iteration_metric>(*shape) : shape;
        if (texts) {
            const int32_t* counters = values.data() + it * width;
            for (size_t k = 0; k < width; ++k) one->known_indexes[m_template_data.ranges[k].name] = counters[k];
            for (const auto& cp : m_clause_plans) {
                std::string text;
                text.reserve(128);
                for (const auto& lp : cp) {
                    const int64_t g = variable_number(lp, counters, total, it, idx);
                    text += std::to_string(lp.negative ? -g : g);
                    text += "(";
                    if (lp.kind == literal_plan::element)
                        text += m_plans[static_cast<size_t>(lp.ref)].text;
                    else
                        text += (lp.kind == literal_plan::pb_aux ? "pb_" : "bx_") + std::to_string(lp.ref);
                    text += ") ";
                }
                one->iteration.push_back(std::move(text));
            }
        }
        metric.add_iteration(one);
    }
}

// Either moves the clauses already made per combination to their final numbers or generates them
// from the template. Both ways need m_template_data.offset set to the start of the constraint's
// block of auxiliaries. The first adds the offset to the literals in place, so it has to run once
// per compile.
bool compiler::generate_all_constraints() {
    bh::events::timer timer;
    timer.start();
    if (m_per_combination) {
        // Clauses made per combination at compile time: their auxiliaries move
        // to the constraint's block.
        if (m_failed || !m_dictionary) return false;
        const int64_t total = int64_t(m_dictionary->get_element_count());
        const int32_t offset = m_template_data.offset;
        for (auto* lits : {&m_clauses, &m_hard_clauses})
            for (int32_t& l : *lits)
                if (l >= total)
                    l += offset;
                else if (-int64_t(l) >= total)
                    l -= offset;
        if (m_params.create_aux_names && m_dictionary->mapping)
            for (const combination_aux& a : m_combination_aux)
                m_dictionary->mapping->add_var(aux_var_name(a.tseytin, m_id, a.iteration, a.n),
                                               uint64_t(total + offset + a.number));
        timer.stop();
        if (auto metric = own_metric()) metric->time_generated_constraints = static_cast<uint64_t>(timer.elapsed_us());
        return !m_clauses.empty();
    }
    if (m_failed || !m_template_data.template_expr || !m_dictionary) return false;
    const auto& records = m_template_data.ranges;
    for (const auto& r : records)
        if (r.kind == 0) {
            // The foralls stage stores no such record; only a caller's own can be one.
            BH_LOG(bh::logs::error, bh::logs::unit_encd, "Foralls not init. (type == none)");
            fail("a counter without its kind");
            return false;
        }
    // A counter without values gives no combination, so having no clauses is the right result here
    // and not an error.
    for (const auto& r : records)
        if (r.values.empty()) return true;
    if (!m_clauses.empty()) return true;
    if (!generate_constraints_by_foralls(records)) return false;
    if (!m_var_indexes_file.empty()) {
        std::string line;
        for (const auto& r : records) {
            r.to_string(line);
            line += "; ";
        }
        util::append_text_to_file(m_var_indexes_file, line + "\n");
    }
    timer.stop();
    if (auto metric = own_metric()) metric->time_generated_constraints = static_cast<uint64_t>(timer.elapsed_us());
    // A false template ends its generation with false, its contradiction stored.
    return !m_always_false && !m_clauses.empty();
}

// Fills values with one row of width numbers per combination, the last counter changing fastest: i
// in 0, 1 and j in 5, 7 give 0 5, 0 7, 1 5, 1 7. Rows written out by expand_foralls are copied, as
// they are not a full product. False means too many combinations.
bool combination_rows(const template_data& layout, std::vector<int32_t>& values) {
    const range_data_store& ranges = layout.ranges;
    if (layout.explicit_rows) {
        values = layout.rows;
        return true;
    }
    const uint64_t combos = combination_count(ranges);
    const size_t width = ranges.size();
    // Checked before anything is allocated. The 64 bytes added per combination leave room beyond
    // the row itself.
    if (combos > (uint64_t(1) << 31) || !bh::sys::can_reserve(combos * (width * sizeof(int32_t) + 64))) return false;
    values.assign(static_cast<size_t>(combos) * width, 0);
    std::vector<int32_t> current(width, 0);
    size_t row = 0;
    std::function<void(size_t)> expand = [&](size_t at) {
        if (at == width) {
            std::copy(current.begin(), current.end(), values.begin() + static_cast<std::ptrdiff_t>(row * width));
            ++row;
            return;
        }
        const range_data& r = ranges[at];
        if (r.kind == 1)
            for (int64_t v = r.values[0]; v < r.values[1]; ++v) {
                current[at] = static_cast<int32_t>(v);
                expand(at + 1);
            }
        else
            for (int32_t v : r.values) {
                current[at] = v;
                expand(at + 1);
            }
    };
    expand(0);
    return true;
}

// Generates the template's clauses for all rows, in this thread or in blocks on the pool. Blocks
// are joined in the order of their iterations, so the clauses come out in the same order either
// way. On an error in the single-threaded way the clauses are dropped; in the other they have not
// reached m_clauses yet.
bool compiler::generate_constraints_by_foralls(const range_data_store& ranges) {
    std::vector<int32_t> values;
    if (combination_count(m_template_data) == 0) return false;
    if (!combination_rows(m_template_data, values)) {
        fail("too many counter combinations");
        return false;
    }
    const size_t width = ranges.size();
    const uint64_t total = m_dictionary->get_element_count();
    const size_t iterations = width ? values.size() / width : 1;
    const int32_t n = m_params.constraint_threads;
    size_t clauses = 0;
    bool create_names = m_params.create_aux_names;
    std::shared_ptr<constraint_iteration_metric> counts;
    if (n <= 1 || iterations < 2) {
        generate_constraint_iteration out(*this);
        out.m_end = iterations;
        out.m_counter_values = values.data();
        out.m_clauses.swap(m_clauses);
        out.m_hard_clauses.swap(m_hard_clauses);
        out.generate(*this, width, total);
        if (!out.m_error.empty()) {
            std::vector<int32_t>().swap(m_clauses);
            std::vector<int32_t>().swap(m_hard_clauses);
            fail(out.m_error);
            return false;
        }
        m_clauses.swap(out.m_clauses);
        m_hard_clauses.swap(out.m_hard_clauses);
        clauses = out.m_clause_count;
        create_names = out.m_create_aux_names;
        counts = out.m_metric;
    } else {
        // Iterations go to the workers in blocks, so that small iterations
        // do not pay for one task each.
        const size_t chunk = std::max<size_t>(1, iterations / (size_t(n) * 8));
        std::vector<generate_constraint_iteration> parts;
        parts.reserve((iterations + chunk - 1) / chunk);
        // All parts are created before the first task starts, because the tasks keep pointers to
        // them and a growing vector would move its elements.
        for (size_t first = 0; first < iterations; first += chunk) parts.emplace_back(*this);
        // On the shared pool, at most n blocks at once; the waiting thread runs blocks too.
        bh::threads::bhthread_pool& pool = *bh::threads::current_thread_manager()->get_thread_pool();
        pool.reserve(static_cast<uint32_t>(n));
        bh::threads::task_group group(static_cast<uint32_t>(n));
        for (size_t first = 0; first < iterations; first += chunk) {
            generate_constraint_iteration* out = &parts[first / chunk];
            out->m_iteration = first;
            out->m_end = std::min(iterations, first + chunk);
            out->m_counter_values = values.data() + first * width;
            pool.add_task("generate_constraint_task_" + std::to_string(first), [this, out, width, total] {
                out->generate(*this, width, total);
            }, group);
        }
        // The workers read values and write into parts, both local to this function, so nothing
        // may be read or left behind before they have finished.
        pool.wait_all(group);
        size_t count = 0;
        size_t hard_count = 0;
        for (const auto& part : parts) {
            // Parts are looked at in iteration order, so with several failing blocks the reason of
            // the earliest one is reported, whichever finished first.
            if (!part.m_error.empty()) {
                fail(part.m_error);
                return false;
            }
            count += part.m_clauses.size();
            hard_count += part.m_hard_clauses.size();
            clauses += part.m_clause_count;
        }
        m_clauses.reserve(count);
        m_hard_clauses.reserve(hard_count);
        for (auto& part : parts) {
            m_clauses.insert(m_clauses.end(), part.m_clauses.begin(), part.m_clauses.end());
            m_hard_clauses.insert(m_hard_clauses.end(), part.m_hard_clauses.begin(), part.m_hard_clauses.end());
            // Each part gives its memory back as soon as it is copied, so the clauses are not held
            // twice until the end.
            std::vector<int32_t>().swap(part.m_clauses);
            std::vector<int32_t>().swap(part.m_hard_clauses);
        }
        create_names = parts.front().m_create_aux_names;
        // The counts come from the clause plans alone, which the blocks share, so the first part
        // speaks for the others.
        counts = parts.front().m_metric;
    }
    m_clause_count = clauses;
    if (create_names && m_dictionary->mapping) {
        // Each auxiliary a clause uses, named once per iteration.
        std::set<std::pair<bool, int32_t>> used;
        for (const auto* plans : {&m_clause_plans, &m_hard_plans})
            for (const auto& cp : *plans)
                for (const auto& lp : cp)
                    if (lp.kind == literal_plan::pb_aux || lp.kind == literal_plan::bx_aux)
                        used.emplace(lp.kind == literal_plan::bx_aux, lp.ref);
        for (size_t it = 0; it < iterations && !used.empty(); ++it)
            for (const auto& [tseytin, number] : used)
                m_dictionary->mapping->add_var(
                    aux_var_name(tseytin, m_id, int64_t(it), number),
                    uint64_t(aux_var_number(m_template_data, total, int64_t(it), tseytin, number)));
    }
    if (auto metric = own_metric(); metric && counts) record_iterations(*metric, *counts, values, width, iterations);
    return true;
}

}  // namespace bh::enc
