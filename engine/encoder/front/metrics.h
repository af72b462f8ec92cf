#pragma once
// Encoder metrics: per variable block, per constraint (stage times, parse and
// template texts, literal and clause counts), per iteration and comparison,
// and a run summary, written as JSON or as a tab-separated table. Also the
// appending writer behind the encoder's dump files.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/bh_vector.h"
#include "base/static_string.h"
#include "framework/json_box.h"

namespace bh::enc {

using bst_ptree = bh::json_box;

enum metric_level : uint8_t {
    none = 0,
    generation_info = 1,
    generation_detail = 2,
    generation_deep = 3,
    debug = 4,
    deep_debug = 5,
};

class metrics_store;

struct variable_metric {
    variable_metric(const bh::static_string_t<194>& name, const bh::bh_vector<int>& dims);
    int64_t index = 0;
    bh::static_string_t<194> name;
    std::vector<int32_t> dims;
};

struct inequality_metric {
    std::string expr;
    std::string pb_const;
    int32_t added_pb = 0;
};

struct constraint_iteration_metric {
    int64_t id = 0;
    std::vector<std::string> iteration;
    std::unordered_map<bh::static_string_t<194>, int32_t> known_indexes;
    std::map<int32_t, int32_t> clause_counts;
    std::vector<int32_t> var_counters = std::vector<int32_t>(6, 0);

    void add_clause_size(int32_t length);
    void fill_tree(bst_ptree& tree) const;
};

struct constraint_metric {
    constraint_metric(const std::string& constraint, const std::string& foralls, metrics_store* store);

    std::string constraint;
    std::string foralls;
    std::string lexical_ast;
    std::string logical_ast;
    std::string logical_ast_short;
    std::string template_non_simply;
    std::string template_text;
    // Pairs: array elements, Tseytin and PB auxiliaries; the first entry of a
    // pair counts positive uses, the second negative ones.
    std::vector<int32_t> var_counters = std::vector<int32_t>(6, 0);
    std::vector<std::shared_ptr<inequality_metric>> ineqs;
    std::map<int32_t, int32_t> clause_counts;
    std::vector<std::shared_ptr<constraint_iteration_metric>> iterations;
    uint64_t time_generated_ast = 0;
    uint64_t time_check_ast = 0;
    uint64_t time_generated_foralls = 0;
    uint64_t time_generated_templates = 0;
    uint64_t time_generated_offsets = 0;
    uint64_t time_generated_constraints = 0;
    int64_t id = 0;
    metrics_store* store = nullptr;

    void add_iteration(const std::shared_ptr<constraint_iteration_metric>& iteration);
    void fill_tree(bst_ptree& tree) const;
    void fill_csv(std::string& text, const bh::bh_vector<int>& clause_sizes) const;

private:
    uint8_t level() const;
};

class metrics_store {
public:
    int32_t number_of_constraints = 0;
    int32_t number_of_iterations = 0;
    int32_t number_of_clauses = 0;
    int32_t business_vars = 0;
    int32_t used_business_vars = 0;
    int32_t extra_vars = 0;
    int32_t pb_vars = 0;
    int32_t bx_vars = 0;
    int64_t start_us = 0;
    int64_t finish_us = 0;
    std::string start_time;
    std::string finish_time;
    std::vector<int32_t> clauses_sizes;
    std::vector<std::shared_ptr<variable_metric>> variable_metrics;
    std::vector<std::shared_ptr<constraint_metric>> constraint_metrics;
    uint8_t level = none;

    void run_if(uint8_t at_level, std::function<void()> step);
    std::shared_ptr<constraint_metric> get_constraint_metric(size_t index) const;
    void summarize();
    bool save_json(const std::string& file_name);
    bool save_csv(const std::string& file_name);
    void create_header(std::string& text) const;
    // start_us and start_time from now.
    void stamp_start();
};

// The level named by the text of encd.metrics_log_level; false for another text.
bool metric_level_from_text(const std::string& text, uint8_t& level);

namespace util {

// Appends a text to a file (created when missing); false for an empty name
// or text, or when the file cannot be opened or written.
bool append_text_to_file(const std::string& file_name, const std::string& text);

}  // namespace util

}  // namespace bh::enc
