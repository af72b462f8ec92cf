/*
 * Collects the figures of one encoder run and writes them as a JSON tree or a tab-separated table.
 * Iteration metrics are folded into their constraint by add_iteration, and summarize folds the
 * constraints into the totals of the store. Both writers print those totals, so summarize has to
 * run before save_json and save_csv. The level held by the store decides how much is written, and
 * each constraint reads it through its store pointer. save_json also stamps the finish time that
 * save_csv prints. The helper at the end appends text to a file independently of the store.
 */
#include "encoder/front/metrics.h"

#include <ctime>
#include <iterator>

#include "framework/app_services.h"
#include "framework/log.h"
#include "framework/timer.h"

namespace bh::enc {

namespace {

// Drops the fraction of a millisecond: 1999 microseconds become 1.
int32_t ms32(uint64_t us) { return static_cast<int32_t>(us / 1000); }

// The element count of a block. No sizes give 0, since the bare product would start at 1 and
// report an element.
int64_t product(const std::vector<int32_t>& dims) {
    if (dims.empty()) return 0;
    int64_t p = 1;
    for (int32_t d : dims) p *= d;
    return p;
}

// Without a services bundle there is no file system to write through, so the result is false, the
// same as for a failed write.
bool write_text(const std::string& file_name, const std::string& text) {
    app_services* s = services();
    return s && s->file_system.write_str_to_file(file_name, text);
}

// The tab follows every field, the last one included, so header and rows both end in a tab before
// the line break.
void append_field(std::string& text, const char* value) {
    text += value;
    text += '\t';
}

}  // namespace

variable_metric::variable_metric(const bh::static_string_t<194>& n, const bh::bh_vector<int>& d)
    : name(n), dims(d.begin(), d.end()) {}

// The first clause of a length creates its counter at 0 before the increment, so lengths that
// never occur have no entry.
void constraint_iteration_metric::add_clause_size(int32_t length) { ++clause_counts[length]; }

void constraint_iteration_metric::fill_tree(bst_ptree& tree) const {
    tree.set_int64("id", id);
    bst_ptree texts;
    // The parts of the iteration are keyed by position, "0", "1" and so on, which keeps their
    // order readable in the tree.
    for (size_t i = 0; i < iteration.size(); ++i) texts.set_string(std::to_string(i), iteration[i]);
    tree.add_child("iteration", texts);
    std::string known;
    // The map is unordered, so the order of the "name: value " pairs in this text is not fixed and
    // should not be relied on.
    for (const auto& [name, value] : known_indexes) {
        known += name.c_str();
        known += bh::format_message(": %d ", value).c_str();
    }
    tree.set_string("known_indexes", known);
}

constraint_metric::constraint_metric(const std::string& c, const std::string& f, metrics_store* s)
    : constraint(c), foralls(f), store(s) {}

// A constraint without a store reports level 0, which makes fill_tree and fill_csv write nothing.
uint8_t constraint_metric::level() const { return store ? store->level : 0; }

// Adds the counters of the iteration at the moment of the call. Clauses or literals counted in it
// afterwards show up in its own tree but not in the sums of the constraint, so hand it over once
// it is complete.
void constraint_metric::add_iteration(const std::shared_ptr<constraint_iteration_metric>& it) {
    if (!it) return;
    iterations.push_back(it);
    // The double bound guards against an iteration whose counter vector was replaced by a shorter
    // one; the positions it lacks add nothing.
    for (size_t i = 0; i < 6 && i < it->var_counters.size(); ++i) var_counters[i] += it->var_counters[i];
    for (const auto& [length, count] : it->clause_counts) clause_counts[length] += count;
}

// Each level adds to the output of the levels below it. All the sums are derived here from
// var_counters and clause_counts and are not stored back, so the call can be repeated.
void constraint_metric::fill_tree(bst_ptree& tree) const {
    const uint8_t lv = level();
    const auto& c = var_counters;
    if (lv >= generation_info) {
        tree.set_int64("id", id);
        tree.set_string("constraint", constraint);
        tree.set_string("foralls", foralls);
    }
    if (lv >= generation_detail) {
        int64_t clauses = 0;
        for (const auto& kv : clause_counts) clauses += kv.second;
        tree.set_int64("common_clauses", clauses);
        // Extra variables are the Tseytin and PB pairs, entries 2 to 5; entries 0 and 1 count
        // array elements and stay out.
        tree.set_int64("common_extra_vars", c[2] + c[3] + c[4] + c[5]);
    }
    if (lv >= generation_info) {
        bst_ptree duration;
        duration.set_int64("check_ast", ms32(time_check_ast));
        duration.set_int64("generated_ast", ms32(time_generated_ast));
        duration.set_int64("generated_foralls", ms32(time_generated_foralls));
        duration.set_int64("generated_templates", ms32(time_generated_templates));
        duration.set_int64("generated_offsets", ms32(time_generated_offsets));
        duration.set_int64("generated_constraints", ms32(time_generated_constraints));
        // The stage times are summed in microseconds and divided once, so the total can exceed the
        // sum of the rows above: six stages of 1500 microseconds print 1 each but a total of 9.
        duration.set_int64("total", ms32(time_generated_ast + time_check_ast + time_generated_foralls +
                                         time_generated_templates + time_generated_offsets +
                                         time_generated_constraints));
        tree.add_child("duration_ms", duration);
        bst_ptree vars;
        const char* names[3] = {"business_vars", "bx_vars", "pb_vars"};
        // Pair k sits at entries 2k and 2k + 1, positive first: k = 1 reads c[2] and c[3] for
        // bx_vars. The order of names has to follow the order of the pairs.
        for (int k = 0; k < 3; ++k) {
            bst_ptree pair;
            pair.set_int64("positive", c[2 * k]);
            pair.set_int64("negative", c[2 * k + 1]);
            pair.set_int64("total", c[2 * k] + c[2 * k + 1]);
            vars.add_child(names[k], pair);
        }
        bst_ptree summary;
        summary.set_int64("all_positive_vars", c[0] + c[2] + c[4]);
        summary.set_int64("all_negative_vars", c[1] + c[3] + c[5]);
        summary.set_int64("all_variables", c[0] + c[1] + c[2] + c[3] + c[4] + c[5]);
        vars.add_child("summary_variables", summary);
        tree.add_child("var_metrics", vars);
        bst_ptree sizes;
        // The keys are clause lengths and the values are numbers of clauses; the ordered map hands
        // them over from short to long.
        for (const auto& [length, count] : clause_counts) sizes.set_int64(std::to_string(length), count);
        bst_ptree clause_metrics;
        clause_metrics.add_child("clauses_sizes", sizes);
        tree.add_child("clause_metrics", clause_metrics);
    }
    if (lv >= debug) {
        auto text_child = [](const std::string& text) {
            bst_ptree t;
            t.set_string("text", text);
            return t;
        };
        bst_ptree ast;
        ast.add_child("lexical_ast", text_child(lexical_ast));
        ast.add_child("logical_ast", text_child(logical_ast));
        ast.add_child("logical_ast_short", text_child(logical_ast_short));
        tree.add_child("ast", ast);
        bst_ptree tmpl;
        tmpl.add_child("template_non_simply", text_child(template_non_simply));
        tmpl.add_child("template", text_child(template_text));
        tree.add_child("template", tmpl);
        // The "iteration" key is left out when no iteration was added, rather than written as an
        // empty list.
        if (!iterations.empty()) {
            bst_ptree list;
            for (const auto& it : iterations) {
                bst_ptree one;
                it->fill_tree(one);
                list.push_back(one);
            }
            tree.add_child("iteration", list);
        }
    }
    // The comparisons need the highest level, and their key too is missing when there are none.
    if (lv >= deep_debug && !ineqs.empty()) {
        bst_ptree list;
        for (const auto& q : ineqs) {
            bst_ptree one;
            one.set_string("expr", q->expr);
            one.set_string("pb_const", q->pb_const);
            one.set_int64("added_pb", q->added_pb);
            list.push_back(one);
        }
        tree.add_child("ineqs", list);
    }
}

// Appends the fields of one row without a line break, because save_csv may add the run summary to
// the same row. The fields must come in the order and under the level conditions of create_header,
// or values land under the wrong column.
void constraint_metric::fill_csv(std::string& text, const bh::bh_vector<int>& clause_sizes) const {
    const uint8_t lv = level();
    const auto& c = var_counters;
    const uint64_t total = time_generated_ast + time_check_ast + time_generated_foralls + time_generated_templates +
                           time_generated_offsets + time_generated_constraints;
    if (lv >= generation_info) {
        append_field(text, bh::format_message("%zd", static_cast<ssize_t>(id)).c_str());
        append_field(text, constraint.c_str());
        append_field(text, foralls.c_str());
        append_field(text, bh::format_message("%zd", static_cast<ssize_t>(total / 1000)).c_str());
    }
    // These two columns sit between the total time and the stage times, which is why the
    // generation_info part is split around them.
    if (lv >= generation_detail) {
        int64_t clauses = 0;
        for (const auto& kv : clause_counts) clauses += kv.second;
        append_field(text, bh::format_message("%zd", static_cast<ssize_t>(clauses)).c_str());
        append_field(text, bh::format_message("%d", c[2] + c[3] + c[4] + c[5]).c_str());
    }
    if (lv >= generation_info) {
        // The AST generation time comes before the check time here, the reverse of the JSON tree;
        // the header names the columns in this same order.
        for (uint64_t t : {time_generated_ast, time_check_ast, time_generated_foralls, time_generated_templates,
                           time_generated_offsets, time_generated_constraints})
            append_field(text, bh::format_message("%zd", static_cast<ssize_t>(t / 1000)).c_str());
        // The columns come from the sizes of the whole run, not from this constraint. With run
        // sizes 2, 3 and 5, a constraint holding four clauses of length 3 writes 0, 4, 0.
        for (int length : clause_sizes) {
            auto it = clause_counts.find(length);
            // The formatted temporary lives until the end of the full statement, so its c_str() is
            // still valid while append_field copies it.
            append_field(text, it == clause_counts.end() ? "0" : bh::format_message("%d", it->second).c_str());
        }
        // Three triples of positive, negative and total, one per counter pair, then the positive,
        // negative and overall sums. The twelve names in create_header follow the same order.
        const int32_t values[12] = {c[0], c[1], c[0] + c[1], c[2], c[3], c[2] + c[3],
                                    c[4], c[5], c[4] + c[5], c[0] + c[2] + c[4], c[1] + c[3] + c[5],
                                    c[0] + c[1] + c[2] + c[3] + c[4] + c[5]};
        for (int32_t v : values) append_field(text, bh::format_message("%d", v).c_str());
    }
}

namespace {

// Local time without a zone mark, such as 2024-03-05T09:07:00. The struct counts years from 1900
// and months from 0, hence the two corrections.
std::string local_time_text() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's struct, while localtime would return a buffer shared by the
    // whole process.
    localtime_r(&now, &local);
    return bh::format_message("%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                              local.tm_hour, local.tm_min, local.tm_sec)
        .c_str();
}

}  // namespace

// Call it when the run begins: save_json and save_csv take the duration as finish_us minus
// start_us.
void metrics_store::stamp_start() {
    start_us = bh::events::timer::now();
    start_time = local_time_text();
}

// The position in names is the numeric level, so the list has to follow the order of the
// metric_level enum. The match is exact, including case: "debug" gives 4, while "Debug" sets none
// and returns false.
bool metric_level_from_text(const std::string& text, uint8_t& level) {
    static const char* const names[] = {"none", "generation_info", "generation_detail", "generation_deep", "debug",
                                        "deep_debug"};
    for (uint8_t k = 0; k < std::size(names); ++k)
        if (text == names[k]) {
            level = k;
            return true;
        }
    level = none;
    return false;
}

// The check for an empty step matters because calling an empty std::function throws.
void metrics_store::run_if(uint8_t at_level, std::function<void()> step) {
    if (level >= at_level && step) step();
}

// An index past the end gives an empty pointer, so callers have to test the result.
std::shared_ptr<constraint_metric> metrics_store::get_constraint_metric(size_t index) const {
    if (index >= constraint_metrics.size()) return {};
    return constraint_metrics[index];
}

// Adds to the totals without resetting them, so it is meant for one call per store, after the last
// constraint is complete. The number_of_constraints and business_vars fields are not touched here
// and have to be set elsewhere.
void metrics_store::summarize() {
    for (const auto& m : constraint_metrics) {
        const auto& c = m->var_counters;
        used_business_vars += c[0] + c[1];
        pb_vars += c[4] + c[5];
        bx_vars += c[2] + c[3];
        number_of_iterations += static_cast<int32_t>(m->iterations.size());
        for (const auto& [length, count] : m->clause_counts) {
            // Each length is kept once, in order of first appearance: constraints with lengths 2,
            // 3 and then 1, 3 give 2, 3, 1. That order becomes the column order of the table.
            bool known = false;
            for (int32_t s : clauses_sizes) known = known || s == length;
            if (!known) clauses_sizes.push_back(length);
            number_of_clauses += count;
        }
    }
    extra_vars += bx_vars + pb_vars;
}

// A failed write is reported by the return value alone; unlike save_csv, no error is logged. At
// level none the file is still written, from an empty root.
bool metrics_store::save_json(const std::string& file_name) {
    bh::events::timer timer;
    timer.start();
    BH_LOG(bh::logs::info, bh::logs::unit_encd, "Start generate metrics tree.");
    bst_ptree root;
    if (level >= generation_info) {
        bst_ptree constraints;
        for (const auto& m : constraint_metrics) {
            bst_ptree one;
            m->fill_tree(one);
            constraints.push_back(one);
        }
        root.add_child("constraints_info", constraints);

        // The finish stamp is taken here, at generation_info and above, and save_csv prints the
        // stored value. Writing the JSON first therefore gives the table its finish time and
        // duration.
        finish_us = bh::events::timer::now();
        finish_time = local_time_text();
        bst_ptree common;
        common.set_int64("number_of_constraints", number_of_constraints);
        common.set_int64("number_of_iterations", number_of_iterations);
        common.set_int64("number_of_clauses", number_of_clauses);
        common.set_int_array("clauses_sizes", std::vector<int>(clauses_sizes.begin(), clauses_sizes.end()));
        common.set_int64("business_vars", business_vars);
        common.set_int64("used_business_vars", used_business_vars);
        common.set_int64("bx_vars", bx_vars);
        common.set_int64("pb_vars", pb_vars);
        common.set_int64("extra_vars", extra_vars);
        common.set_string("start_time", start_time);
        common.set_string("finish_time", finish_time);
        common.set_int64("duration_ms", static_cast<int32_t>((finish_us - start_us) / 1000));
        root.add_child("common_info", common);
    }
    // The block names serve as keys, each with its sizes and their product; a block of sizes 4 and
    // 5 has the count 20.
    if (level >= debug) {
        bst_ptree vars;
        for (const auto& v : variable_metrics) {
            bst_ptree one;
            one.set_int_array("dims", std::vector<int>(v->dims.begin(), v->dims.end()));
            one.set_int64("count", product(v->dims));
            vars.add_child(v->name.c_str(), one);
        }
        root.add_child("variables", vars);
    }
    std::string text;
    root.get_dump(text);
    BH_LOG(bh::logs::info, bh::logs::unit_encd, "End generate metrics tree, time: %s",
           bh::format_duration(static_cast<uint64_t>(timer.elapsed_us())));
    const bool ok = write_text(file_name, text);
    timer.stop();
    if (ok)
        BH_LOG(bh::logs::info, bh::logs::unit_encd, "Writing metrics to JSON file <%s> was successful. Elapsed time: %s",
               file_name, bh::format_duration(static_cast<uint64_t>(timer.elapsed_us())));
    return ok;
}

// Column names for the fields written by fill_csv, followed by those of the run summary from
// save_csv. A column added here needs its value at the same place there, under the same level.
void metrics_store::create_header(std::string& text) const {
    if (level >= generation_info)
        for (const char* f : {"id", "constraint", "foralls", "time_execute"}) append_field(text, f);
    if (level >= generation_detail)
        for (const char* f : {"common_clauses", "common_extra_vars"}) append_field(text, f);
    if (level >= generation_info) {
        for (const char* f : {"time_generated_ast", "time_check_ast", "time_generated_foralls", "time_generated_templates",
                              "time_generated_offsets", "time_generated_constraints"})
            append_field(text, f);
        // One column per length known to the store, so before summarize has filled clauses_sizes
        // these columns are missing.
        for (int32_t s : clauses_sizes) append_field(text, bh::format_message("clauses_sizes_%d", s).c_str());
        for (const char* f : {"positive_business_vars", "negative_business_vars", "total_business_vars",
                              "positive_bx_vars", "negative_bx_vars", "total_bx_vars", "positive_pb_vars",
                              "negative_pb_vars", "total_pb_vars", "all_positive_vars", "all_negative_vars",
                              "all_variables"})
            append_field(text, f);
        for (const char* f : {"constraints", "iterations", "clauses", "clauses_sizes", "business_vars",
                              "used_business_vars", "extra_vars", "pb_vars", "bx_vars", "start_time", "finish_time",
                              "duration_ms"})
            append_field(text, f);
    }
}

// One header line, then one line per constraint. At level none only the line break of the empty
// header is written.
bool metrics_store::save_csv(const std::string& file_name) {
    std::string text;
    text.reserve(2048);
    bh::events::timer timer;
    timer.start();
    BH_LOG(bh::logs::info, bh::logs::unit_encd, "Start generate metrics csv.");
    create_header(text);
    text += "\n";
    if (level >= generation_info) {
        const bh::bh_vector<int> sizes(clauses_sizes.begin(), clauses_sizes.end());
        bool first = true;
        for (const auto& m : constraint_metrics) {
            m->fill_csv(text, sizes);
            // The summary belongs to the whole run, so only the first constraint row carries it
            // and later rows end earlier. Without constraints its header columns have no values
            // below them.
            if (first) {
                first = false;
                append_field(text, bh::format_message("%d", number_of_constraints).c_str());
                append_field(text, bh::format_message("%d", number_of_iterations).c_str());
                append_field(text, bh::format_message("%d", number_of_clauses).c_str());
                // All lengths share a single column, separated by spaces; the one tab after the
                // loop closes the field.
                for (int32_t s : clauses_sizes) text += bh::format_message("%d ", s).c_str();
                text += '\t';
                for (int32_t v : {business_vars, used_business_vars, extra_vars, pb_vars, bx_vars})
                    append_field(text, bh::format_message("%d", v).c_str());
                append_field(text, start_time.c_str());
                append_field(text, finish_time.c_str());
                append_field(text, bh::format_message("%d", static_cast<int32_t>((finish_us - start_us) / 1000)).c_str());
            }
            text += "\n";
        }
    }
    BH_LOG(bh::logs::info, bh::logs::unit_encd, "End generate metrics CSV, time: %s",
           bh::format_duration(static_cast<uint64_t>(timer.elapsed_us())));
    const bool ok = write_text(file_name, text);
    timer.stop();
    if (ok) {
        BH_LOG(bh::logs::info, bh::logs::unit_encd, "Writing metrics to CSV file <%s> was successful. Elapsed time: %s",
               file_name, bh::format_duration(static_cast<uint64_t>(timer.elapsed_us())));
        return true;
    }
    BH_LOG(bh::logs::error, bh::logs::unit_encd, "Cannot write data in CSV file: <%s>", file_name);
    return false;
}

namespace util {

// Empty input is turned away before the file is opened, so it does not create one.
bool append_text_to_file(const std::string& file_name, const std::string& text) {
    if (file_name.empty() || text.empty()) return false;
    app_services* s = services();
    // A missing services bundle ends as a null file and takes the same path as a failed open.
    std::shared_ptr<bh::fs::i_file> file = s ? s->file_system.open_append_file(file_name) : nullptr;
    if (!file) {
        BH_LOG(bh::logs::warning, bh::logs::unit_encd, "Failed to open file <%s> for writing", file_name);
        return false;
    }
    // A close that fails may lose what was written: it fails the append too.
    if (file->write_buf(text.data(), text.size()) != text.size() || !file->close()) {
        BH_LOG(bh::logs::error, bh::logs::unit_encd, "Cannot write data in file: <%s>", file_name);
        return false;
    }
    return true;
}

}  // namespace util

}  // namespace bh::enc
