#pragma once
// The preprocessing engine: the instance, its trace and technique log, the
// script driver and the technique runners.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/bh_vector.h"
#include "maxsat/preprocessor/core/settings.h"
#include "maxsat/preprocessor/model/problem_instance.h"
#include "maxsat/preprocessor/model/subsumption_index.h"
#include "maxsat/preprocessor/model/technique_log.h"
#include "maxsat/preprocessor/model/trace.h"

namespace bh {
class random_generator_impl;
}
namespace glcs {
class solver_wrapper;
}

namespace mxpr {

// Whether a literal of the sorted list other than e1 and e2 occurs in the
// sorted clause; negative list entries are ignored.
bool intersects_except(const std::vector<int32_t>& list, const std::vector<int32_t>& clause, int32_t e1,
                       int32_t e2);
void insert_sorted(std::vector<int32_t>& list, int32_t value);

struct PreprocessorLabel {
    int32_t literal = 0;
    std::vector<uint64_t> weights;
};

struct PreprocessorOutput {
    std::vector<std::vector<int32_t>> clauses;
    std::vector<std::vector<uint64_t>> weight_vectors;
    std::vector<uint64_t> weights;
    std::vector<PreprocessorLabel> labels;
};

class Preprocessor {
public:
    Preprocessor();
    ~Preprocessor();
    Preprocessor(const Preprocessor&) = delete;
    Preprocessor& operator=(const Preprocessor&) = delete;

    // Loads the instance; false (logged) when the input cannot be taken.
    bool init_instance(const std::vector<std::vector<int32_t>>& clauses, const std::vector<uint64_t>& weights,
                       uint64_t top);
    // The same, taking the clauses' literal lists over.
    bool init_instance(std::vector<std::vector<int32_t>>&& clauses, const std::vector<uint64_t>& weights, uint64_t top);
    void compute_original_statistics();
    void reset_sat_solver();
    std::shared_ptr<glcs::solver_wrapper> make_sat_solver();
    int32_t fix_variable(int32_t var, bool value);
    bool get_instance(PreprocessorOutput& output);
    // Frees the instance's clauses and tables, the SAT solver and the
    // techniques' scratch once the output is read: mapping models back needs
    // the trace only. The variable count stays.
    void release_instance();

    // Driver.
    bool preprocess(const std::string& script, double time_limit, bool definitions, bool prepare, bool share);
    int32_t doPreprocess(const std::string& script, int32_t start, int32_t end, bool release);

    // Fixed steps.
    int32_t propagate_units();
    int32_t propagate_literal(int32_t lit);
    int32_t remove_empty_soft_clauses();
    int32_t remove_duplicate_clauses();
    void merge_unit_soft_clauses();
    void label_soft_clauses();
    int32_t share_labels();

    // Letters.
    int32_t eliminate_variables();
    bool eliminate_variable(int32_t v);
    bool find_definition(int32_t v, std::vector<int32_t>& out);
    bool find_and_definition(int32_t o, int32_t& best, const std::vector<int32_t>& others, std::vector<int32_t>& out);
    bool find_xor_definition(int32_t v, std::vector<int32_t>& out);
    bool find_ite_definition(int32_t v, std::vector<int32_t>& out);
    void clause_signatures(const std::vector<int32_t>& list, int32_t v, int32_t s, std::vector<uint64_t>& out) const;

    int32_t eliminate_subsumed_clauses();
    void subsume_pairwise(const std::vector<int32_t>& list, std::vector<int32_t>& removal);
    void subsume_with_index(const std::vector<int32_t>& list, std::vector<int32_t>& removal);

    int32_t self_subsuming_resolution();
    int32_t self_subsume_variable(int32_t v);
    bool strengthen_pair(int32_t c, int32_t d, int32_t v);
    bool subset_except_variable(int32_t v, int32_t a, int32_t b) const;
    int32_t self_subsume_with_index(int32_t v);

    int32_t eliminate_blocked_clauses();
    int32_t eliminate_blocked_on(int32_t lit);

    int32_t fix_literal_pairs();
    int32_t fix_literal_pair_for(int32_t a);
    uint32_t try_fix_literal_pair(int32_t o, int32_t a);

    int32_t simplify_implication_graph(bool hidden);
    int32_t simplify_implication_component(int32_t start, bool hidden);
    void collect_implication_component(int32_t start, std::vector<int32_t>& out);

    int32_t bounded_variable_addition();
    int32_t bva_on_literal(int32_t lit, std::unordered_map<uint64_t, int32_t>& hashes);
    void bva_hash_clause(int32_t c, std::unordered_map<uint64_t, int32_t>& hashes);
    int32_t differing_literal(int32_t c, int32_t d, int32_t lit) const;

    // Label letters.
    int32_t eliminate_subsumed_labels();
    bool eliminate_label_pair(int32_t a, int32_t b);
    int32_t remove_binary_cores();
    bool remove_binary_core(int32_t b, int32_t e);
    int32_t eliminate_subsumed_labels_generalized();
    bool try_eliminate_label(int32_t a, int32_t j);
    bool find_label_cover(const std::vector<std::vector<int32_t>>& lists, const std::vector<uint64_t>& weights,
                          uint64_t allowance, uint64_t& steps);
    void extend_label_cover(size_t depth, uint64_t allowance, std::vector<int32_t>& selected,
                            const std::vector<uint64_t>& weights, const std::vector<std::vector<int32_t>>& lists,
                            bool& found, uint64_t& steps);
    int32_t doAM1(bool halving, bool use_largest);
    int32_t am1_column(const std::vector<int32_t>& candidates, int32_t j, bool halving, bool use_largest);

    int32_t strengthen_with_label_propagation();
    int32_t propagate_clause_labels(const std::vector<int32_t>& L, int32_t c);
    int32_t extend_labels();
    int32_t extend_label(int32_t l);
    bool is_negated_label_literal(int32_t x) const noexcept;

    // SAT-based letters.
    int32_t doTMS();
    int32_t doBBTMS(int32_t limit);
    int32_t tms_fix_literals(std::vector<int32_t> lits);
    // (soft cost, total cost); keeps the cheapest model satisfying the live hard clauses.
    std::pair<uint64_t, uint64_t> evaluate_model(const std::vector<bool>& model);

    uint64_t get_best_model(std::vector<bool>& model, int32_t asearch_depth, double time_limit, int32_t lsearch_runs,
                            double lsearch_time_limit);
    uint64_t asearch(const std::vector<std::pair<uint64_t, int32_t>>& labels, std::vector<bool>& model, int32_t depth,
                     double reserve);
    void asearch_stratified(const std::vector<std::pair<uint64_t, int32_t>>& labels, size_t count,
                            std::vector<size_t> stages, std::vector<int32_t> assumptions, uint64_t& best,
                            std::vector<bool>& model, int32_t depth, double reserve, bool binary);
    int32_t doHARD();

    // Redundancy.
    std::shared_ptr<glcs::solver_wrapper> make_reduct_solver();
    bool check_redundancy(const std::vector<int32_t>& C, const std::vector<int32_t>& P, const std::vector<int32_t>& Q);
    bool check_filtered_positive_reduct(const std::vector<int32_t>& E, const std::vector<int32_t>& P,
                                        const std::vector<int32_t>& Q);
    int32_t trim_reduct_clause(std::vector<int32_t>& C);
    int32_t doClauseRED();
    bool try_clause_red(int32_t i);
    int32_t doLiteralRED();
    bool try_literal_red(int32_t a);
    int32_t doModelCuttingRED();
    int32_t model_cutting_step(std::vector<int32_t>& B, std::vector<int32_t>& A, std::vector<int32_t>& I, int32_t k,
                               int32_t lit);
    bool is_label_literal(int32_t x) const noexcept;
    struct LabelGroup {
        int32_t seed = -1;
        std::vector<std::pair<uint64_t, int32_t>> pairs;
        std::vector<int32_t> labels;
    };
    int32_t doLabelRED();
    int32_t try_label_red(int32_t a);
    int32_t build_label_groups(int32_t a, int32_t k, std::vector<LabelGroup>& groups, uint64_t v);
    uint64_t column0_label_weight(int32_t var) const;
    int32_t harden_labels();

    // Failed literals, equivalences and two-literal redundancy (letters U, R).
    int32_t doFLE(bool use_rle, bool red_equivalences, bool red_forced, uint32_t target);
    bool fle_variable(int32_t x, bool use_rle, bool red_equivalences, bool red_forced, uint32_t bits);
    bool probe_literal(int32_t d, std::vector<int32_t>& implied, bool use_rle);
    void substitute_equivalents(std::vector<int32_t>& E);
    void substitute_literal(int32_t d, int32_t c);
    bool check_binary_red(int32_t a, int32_t b, const std::vector<int32_t>& Ia, const std::vector<int32_t>& E,
                          uint32_t bits);
    bool check_binary_fpr(int32_t a, int32_t b, const std::vector<int32_t>& Ia, const std::vector<int32_t>& Ib,
                          bool propagate);

    // The steps that may end early (label sharing, duplicate removal) end
    // once the preprocessing time is up; the steps the instance needs whole
    // end only with the run (stopped: its deadline passed or a stop was
    // requested), and preprocess then fails. Both look at the clock on their
    // first call and then once in 1024 (ticks counts the calls); once true
    // they stay true.
    bool out_of_time(uint32_t& ticks);
    bool run_ended(uint32_t& ticks);

    // Caps a solver's search by time: min(sat_time_limit, seconds), at least 1 ms.
    void bound_search_time(glcs::solver_wrapper& w, double seconds) const;

    // The unit soft clause of a label literal, -1 when none.
    int32_t label_clause(int32_t lit) const;
    uint64_t soft_label_weight(int32_t lit, int32_t column) const;
    void sort_by_occurrences(std::vector<int32_t>& vars) const;

    PreprocessorSettings settings;
    ProblemInstance instance;
    Trace trace;
    SubsumptionIndex subsumption_index;
    TechniqueLog technique_log;
    std::vector<uint64_t> original_weight_sums;
    std::vector<uint64_t> weight_sums;
    std::shared_ptr<bh::random_generator_impl> random;
    std::shared_ptr<glcs::solver_wrapper> sat_solver;
    uint32_t original_clauses = 0;
    int32_t original_variables = 0;
    int32_t elimination_growth_limit = 0;
    int32_t elimination_growth_balance = 0;
    int32_t implication_epoch = 1;
    int32_t fle_resume = 0;
    uint32_t fle_mask = 0;
    uint64_t best_model_cost = hard_weight;
    bool hidden_phase_done = false;
    // End of the preprocessing time and of the run (set by the caller) in
    // microseconds of the framework clock, 0 for none.
    int64_t deadline = 0;
    int64_t run_deadline = 0;
    bool time_up = false;
    bool stopped = false;
    bool input_refused = false;
    std::unordered_map<std::string, double> stats;
    std::vector<bool> best_model;
    std::unordered_set<int32_t> tms_seen_true;
    // Cuts letter M has added in this run: a later letter may drop or weaken
    // one, and adding it again would repeat the group without a real change.
    std::set<std::vector<int32_t>> model_cuts;

    // Scratch of the implication graph and variable addition.
    std::vector<int32_t> implication_stamp;
    std::vector<int32_t> implication_mark;
    std::vector<int32_t> implication_position;
    std::vector<uint64_t> bva_suffix;
    std::vector<uint64_t> bva_powers;
    std::unordered_map<uint64_t, int32_t> bva_hashes;
    // Scratch of letters U and R.
    std::vector<int32_t> fle_handled;
    int32_t fle_epoch = 0;
    std::vector<int32_t> fle_positive, fle_negative, fle_equivalents, fle_neighbours, fle_b_implied;
    bh::bh_vector<int32_t> fle_probe, fle_trail, fle_assumptions;

private:
    // Draws a position below n with the preprocessor's generator.
    size_t draw_below(size_t n);
    bool sampling(size_t candidates) const;
    int32_t run_letter(char letter, bool& known);
    // The end of init_instance: an empty instance when the input was refused.
    bool loaded(uint64_t top);
    // Ends a run whose fixed steps could not finish in time: false, logged.
    bool stopped_early();
    void release_step(const std::string& script, int32_t from, int32_t to, int32_t end);
    void clear_label_half(int32_t lit);
};

}  // namespace mxpr
