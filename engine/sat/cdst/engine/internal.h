#pragma once
// The state of one CDCL search of the CDST engine. It knows only internal
// variables, numbered densely from 1; the mapping to the caller's variables
// lives in the external layer (external.h).

#include <array>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/stop_request.h"
#include "framework/timer.h"
#include "model/result_status.h"
#include "sat/cdst/engine/averages.h"
#include "sat/cdst/engine/literals.h"
#include "sat/cdst/engine/profile.h"
#include "sat/cdst/engine/radix_heap.h"

namespace bh::store {
class i_param_manager;
}

namespace cdst {

class External;
class Proof;
class Checker;
class LratChecker;
class LratBuilder;
class Observer;
class ClauseIterator;
class ExternalPropagator;
struct WalkState;
struct ElimWorkspace;
struct Blocker;
struct CoverState;

// Clause record: a header followed by its literals in the same allocation.
struct Clause {
    // state_bits
    static constexpr uint8_t conditioned_bit = 0x01;
    static constexpr uint8_t cover_tried = 0x02;
    static constexpr uint8_t backward_queued = 0x04;
    static constexpr uint8_t cover_mark = 0x08;
    static constexpr uint8_t garbage_bit = 0x10;
    static constexpr uint8_t gate_bit = 0x20;
    static constexpr uint8_t hyper_bit = 0x40;
    static constexpr uint8_t instantiated_bit = 0x80;
    // kind_bits
    static constexpr uint8_t keep_bit = 0x01;
    static constexpr uint8_t moved_bit = 0x02;
    static constexpr uint8_t reason_bit = 0x04;
    static constexpr uint8_t redundant_bit = 0x08;
    static constexpr uint8_t transred_bit = 0x10;
    static constexpr uint8_t subsume_bit = 0x20;
    static constexpr uint8_t vivify_tried = 0x40;
    static constexpr uint8_t vivify_first = 0x80;

    int32_t id;
    uint8_t state_bits;
    uint8_t kind_bits;
    uint8_t used;
    uint8_t reserved_byte;
    uint32_t glue;
    uint32_t size;
    uint32_t search_pos;
    int32_t literals[];

    bool garbage() const noexcept { return state_bits & garbage_bit; }
    bool hyper() const noexcept { return state_bits & hyper_bit; }
    bool keep() const noexcept { return kind_bits & keep_bit; }
    bool redundant() const noexcept { return kind_bits & redundant_bit; }
    bool moved() const noexcept { return kind_bits & moved_bit; }
    int32_t* begin() noexcept { return literals; }
    int32_t* end() noexcept { return literals + size; }
    const int32_t* begin() const noexcept { return literals; }
    const int32_t* end() const noexcept { return literals + size; }

    // Bytes a clause of n literals counts for: 24 + 4n rounded up to 8.
    static constexpr size_t bytes_for(size_t n) noexcept { return (24 + 4 * n + 7) & ~size_t(7); }
    size_t bytes() const noexcept { return bytes_for(size); }
    // Bytes a clause of n literals takes packed at 4-byte alignment (the
    // block of a bulk load); bytes_for stays its count for the statistics.
    static constexpr size_t packed_bytes(size_t n) noexcept { return sizeof(Clause) + 4 * n; }

    // Allocates a clause with room for n literals (header fields zeroed).
    static Clause* allocate(uint32_t n);
    static void release(Clause* c) noexcept;
};

struct Watch {
    Clause* clause;
    int32_t blocking_literal;
    uint32_t clause_size;
};
using watch_list = std::vector<Watch>;

// Looks past the two watches of c for a literal that is not false, from the
// saved search position round to 2, and remembers where it stopped. Sets k and
// r to that literal and returns its value; -1 when all of them are false.
inline int8_t find_replacement_watch(Clause* c, const int8_t* values, uint32_t& k, int32_t& r) noexcept {
    int32_t* const lits = c->literals;
    const uint32_t size = c->size;
    uint32_t start = c->search_pos;
    if (start < 2 || start > size) start = 2;
    int8_t v = -1;
    for (k = start; k < size; ++k) {
        r = lits[k];
        v = values[r];
        if (v >= 0) break;
    }
    if (k == size) {
        v = -1;
        for (k = 2; k < start; ++k) {
            r = lits[k];
            v = values[r];
            if (v >= 0) break;
        }
        if (k == start) v = -1;
    }
    if (v >= 0) c->search_pos = k;
    return v;
}

struct var_info {
    int32_t level;
    int32_t trail_pos;
    Clause* reason;
};

struct level_frame {
    int32_t decision;
    int32_t trail_start;
    int32_t seen_count;
    int32_t seen_trail;
};

struct queue_link {
    int32_t prev;
    int32_t next;
};

// The four flag bytes of a variable.
struct var_flag_bytes {
    uint8_t analysis;    // seen 0x01, in_clause 0x02, not_implied 0x04, implied 0x08, in_block 0x10, chain_added 0x20
    uint8_t candidates;  // elim 0x01, subsume 0x02, ternary 0x04, block + 0x20, block - 0x40
    uint8_t assume;      // block skip +/- 0x01/0x02, assumed 0x04/0x08, failed 0x10/0x20
    uint8_t status;      // var_status
};

namespace flags {
inline constexpr uint8_t seen = 0x01;
inline constexpr uint8_t in_clause = 0x02;
inline constexpr uint8_t not_implied = 0x04;
inline constexpr uint8_t implied = 0x08;
inline constexpr uint8_t in_block = 0x10;
inline constexpr uint8_t chain_added = 0x20;

inline constexpr uint8_t elim_mark = 0x01;
inline constexpr uint8_t subsume_mark = 0x02;
inline constexpr uint8_t ternary_mark = 0x04;
inline constexpr uint8_t block_pos_mark = 0x20;
inline constexpr uint8_t block_neg_mark = 0x40;
inline constexpr uint8_t new_candidates = 0x67;

inline constexpr uint8_t skip_pos = 0x01;
inline constexpr uint8_t skip_neg = 0x02;
inline constexpr uint8_t assumed_pos = 0x04;
inline constexpr uint8_t assumed_neg = 0x08;
inline constexpr uint8_t failed_pos = 0x10;
inline constexpr uint8_t failed_neg = 0x20;

// The bit of a literal's sign in the assume byte.
constexpr uint8_t block_skip(int32_t lit) noexcept { return lit > 0 ? skip_pos : skip_neg; }
constexpr uint8_t assumed_bits(int32_t lit) noexcept { return lit > 0 ? assumed_pos : assumed_neg; }
constexpr uint8_t failed_bits(int32_t lit) noexcept { return lit > 0 ? failed_pos : failed_neg; }
}  // namespace flags

enum var_status : uint8_t {
    status_unused = 0,
    status_active = 1,
    status_fixed = 2,
    status_eliminated = 3,
    status_substituted = 4,
    status_pure = 5,
};

// mode_bits
namespace modes {
inline constexpr uint32_t block = 0x01;
inline constexpr uint32_t condition = 0x02;
inline constexpr uint32_t cover = 0x04;
inline constexpr uint32_t decompose = 0x08;
inline constexpr uint32_t deduplicate = 0x10;
inline constexpr uint32_t elim = 0x20;
inline constexpr uint32_t probe = 0x80;
inline constexpr uint32_t search = 0x100;
inline constexpr uint32_t simplify = 0x200;
inline constexpr uint32_t subsume = 0x400;
inline constexpr uint32_t ternary = 0x800;
inline constexpr uint32_t transred = 0x1000;
inline constexpr uint32_t walk = 0x4000;
}  // namespace modes

// Binary max-heap of variables on the scores: higher score first, the
// smaller variable on ties. Variables not in the heap have position -1.
class variable_heap {
public:
    explicit variable_heap(const std::vector<double>* scores) : scores_(scores) {}

    bool empty() const noexcept { return heap_.empty(); }
    size_t size() const noexcept { return heap_.size(); }
    bool contains(int32_t v) const noexcept {
        return static_cast<size_t>(v) < pos_.size() && pos_[static_cast<size_t>(v)] >= 0;
    }
    int32_t top() const noexcept { return heap_.front(); }
    void push(int32_t v);
    int32_t pop_top();
    // Restores the order after the score of v grew.
    void update_up(int32_t v);
    void reserve(size_t n) {
        heap_.reserve(n);
        if (pos_.size() < n) pos_.resize(n, -1);
    }
    const std::vector<int32_t>& elements() const noexcept { return heap_; }
    size_t position_slots() const noexcept { return pos_.size(); }
    // Empties the heap, sizes the position table to n without spare room and
    // pushes the variables in the given order.
    void rebuild(const std::vector<int32_t>& order, size_t n);

private:
    bool less(int32_t a, int32_t b) const noexcept;  // a goes below b
    void sift_up(size_t i);
    void sift_down(size_t i);

    const std::vector<double>* scores_;
    std::vector<int32_t> heap_;
    std::vector<int32_t> pos_;
};

// Column of a progress line.
struct progress_column {
    std::string name;
    std::string text;
    int32_t center = 0;
};

class InternalState {
public:
    InternalState();
    ~InternalState();
    InternalState(const InternalState&) = delete;
    InternalState& operator=(const InternalState&) = delete;

    // ---- variables and tables ----
    void init_vars(int32_t new_max);
    void enlarge(int32_t new_max);
    // Bytes of the per-variable tables for a capacity of `capacity` variables.
    static uint64_t var_table_bytes(uint64_t capacity) noexcept;
    int64_t scale(double x) const;
    void push_minimized(int32_t lit) { minimized_literals.push_back(lit); }

    int32_t level() const noexcept { return static_cast<int32_t>(levels.size()) - 1; }
    int8_t val(int32_t lit) const noexcept { return values[lit]; }
    var_info& vinfo(int32_t lit) noexcept { return var_infos[static_cast<size_t>(lit_var(lit))]; }
    const var_info& vinfo(int32_t lit) const noexcept { return var_infos[static_cast<size_t>(lit_var(lit))]; }
    var_flag_bytes& vflags(int32_t lit) noexcept { return var_flags[static_cast<size_t>(lit_var(lit))]; }
    watch_list& watch_of(int32_t lit) noexcept { return watches[lit_index(lit)]; }
    // True when the literal is assigned at level 0 (either value).
    bool fixed_at_root(int32_t lit) const noexcept { return values[lit] != 0 && vinfo(lit).level == 0; }
    // External literal of an internal one.
    int32_t externalize(int32_t ilit) const noexcept { return internal_to_external(ilit, int_to_ext); }
    // LRAT chains are built: lrat_use on and lrat_external_use off.
    bool lrat_chains() const noexcept { return lrat_use && !lrat_external_use; }
    bool scores_in_use() const noexcept { return score && stable_mode; }

    // ---- external layer hand-over ----
    void add_original_literal(int32_t ilit);

    // ---- solve driver ----
    bh::result_status solve(bool preprocess_only);
    bh::result_status already_solved();
    bh::result_status restore_if_needed();
    void init_preprocessing_limits();
    void init_search_limits();
    bh::result_status local_search();
    void produce_failed_assumptions();
    bh::result_status search();
    void finalize();
    bool assignment_complete() const noexcept;

    // ---- limits and termination ----
    bool limit(const char* name, int32_t value);
    bool search_limits_hit();
    bool terminated_asynchronously(uint32_t factor);
    void set_search_time_limit(double seconds) { search_time_limit = seconds; }
    void print_resource_usage();

    // ---- traversal ----
    bool traverse_clauses(ClauseIterator& it);

    // ---- propagation ----
    bool propagate();
    void assign_literal(int32_t lit, Clause* reason);
    void assign_at_level(int32_t lit, Clause* reason, int32_t lit_level, bool external_given);
    void collect_unit_antecedents(int32_t lit, Clause* reason, bool force);
    void record_root_unit(int32_t lit);
    void fix_variable(int32_t lit);
    void backtrack_to_level(int32_t new_level);
    void save_phase_snapshots();

    // ---- conflict analysis ----
    void analyze_conflict();
    int32_t conflict_level_and_forced(int32_t& forced);
    int32_t choose_backtrack_level(int32_t jump);
    Clause* strengthen_reason_on_the_fly(Clause* c, int32_t uip);
    void finish_strengthened_reason(Clause* c, int32_t uip, uint32_t new_size, const std::vector<int32_t>& old_literals);
    void subsume_recent_learned(Clause* c);
    Clause* new_learned_clause(int32_t glue);
    void improve_glue(Clause* c, uint32_t new_glue);
    void learn_empty_clause();
    void clear_analyzed();
    void clear_analyzed_levels();

    // ---- bumping and the decision queue ----
    void bump_analyzed_variables();
    void bump_score(int32_t lit);
    void bump_reason_side_literals();
    void bump_reason_side_recursive(int32_t lit, int32_t depth);
    void init_queue_range(int32_t old_max, int32_t new_max);
    void reorder_queue();
    void sort_by_bump_stamp();
    void sort_clause_by_level();
    void sort_probes_by_occurrences(std::vector<int32_t>& probes);

    // ---- failed assumptions ----
    void compute_failed_assumptions();
    void collect_failing_chain(int32_t lit);
    void clear_assumptions();

    // ---- shrinking and minimization of the learned clause ----
    void shrink_learned_clause();
    void minimize_learned_clause();
    bool literal_is_implied(int32_t lit, int32_t depth);
    int32_t add_to_shrink_block(int32_t lit, int32_t block_level, int32_t max_trail);
    uint32_t shrink_one_block(size_t block_end, size_t block_begin, int32_t block_level, uint32_t& open_count,
                              uint32_t& minimized_count, int32_t placeholder, int32_t max_trail);
    uint32_t replace_block_by_uip(int32_t uip, size_t block_end, size_t block_begin, int32_t placeholder);
    void add_removal_chain(int32_t lit);
    void clear_minimize_marks();
    void sort_clause_by_trail();
    Reap shrink_reap;
    std::vector<int32_t> shrink_original;  // sorted clause before shrinking (chains only)
    uint64_t shrunk_literals = 0;
    uint64_t block_minimized_literals = 0;
    uint64_t minimized_literals_total = 0;
    // ---- end shrinking ----

    // ---- clauses and watches ----
    Clause* new_clause(bool redundant, int32_t glue);
    void watch_clause(Clause* c);
    void mark_added(Clause* c);
    void mark_removed(Clause* c);
    size_t shrink_clause(Clause* c, uint32_t new_size);
    void mark_garbage(Clause* c);
    void add_original_clause(int32_t id);
    void add_original_unit(int32_t id, int32_t lit);
    // Whole-formula intake: new original clauses get their watches in one
    // pass at the end (or before a unit propagates), each list sized once.
    // The lists come out as clause-by-clause attachment would leave them.
    void begin_deferred_watches();
    void attach_pending_watches();
    bool defer_watches = false;
    size_t watch_pending_from = 0;
    // The original clauses of a bulk load share one block of at most bytes,
    // released as a whole (false: no block, each clause is allocated alone).
    bool begin_original_block(size_t bytes, size_t count);
    void end_original_block() noexcept { original_block_open = false; }
    void init_watches();
    void clear_watches();
    void reset_watches();
    void connect_watches(bool irredundant_only);
    void sort_watches();
    bool likely_kept(const Clause* c) const noexcept;
    void mark_elim(int32_t lit);
    void mark_subsume(int32_t lit);
    void mark_ternary(int32_t lit);
    void mark_block(int32_t lit);

    // ---- external propagator ----
    // Reports the trail from propagator_notified on (root literals excepted).
    void notify_new_assignments();
    // Implied literals and clauses of the propagator; false on a conflict.
    bool external_propagate();
    // Reads one clause from the propagator: the reason of propagated_elit
    // (non-zero) or its next external clause (0). Null for a satisfied,
    // empty or unit clause (the unit stays in clause_buffer).
    Clause* add_external_clause(bool as_reason, int32_t propagated_elit);
    // Assigns or records the conflict of an imported clause; true when the
    // trail or the level changed.
    bool handle_external_clause(Clause* c);
    void move_best_literal_to(size_t position);
    // Replaces the external-reason markers the conflict depends on.
    void explain_external_propagations();
    void explain_reason(int32_t skip, Clause* reason, int32_t& open);
    // Model check of a complete assignment; false on a conflict. When a
    // limit or a stop ends its rounds, model_check_stop holds the search's
    // answer (0 at a search limit, 102 on termination).
    bool check_model_with_propagator();
    void unobserve_variable(int32_t ilit);
    // The connected propagator when notices go to it, else null.
    ExternalPropagator* active_propagator() const noexcept;
    struct external_counters {
        uint64_t calls = 0;
        uint64_t propagation_requests = 0;
        uint64_t propagated = 0;
        uint64_t falsified = 0;
        uint64_t reasons = 0;
        uint64_t clause_requests = 0;
        uint64_t clauses = 0;
        uint64_t units = 0;
        uint64_t conflicts = 0;
        uint64_t model_checks = 0;
    } ext_stats;
    std::vector<int32_t> external_clause_literals;  // external literals of the clause being read
    std::vector<int32_t> external_clause_levels;    // glue scratch
    std::vector<int32_t> explain_stack;

    // ---- decisions ----
    int32_t pick_decision_variable();
    int32_t decide();
    int32_t decision_phase(int32_t var, bool use_target) const;

    // ---- averages ----
    void init_averages();
    void exchange_averages();
    moving_average& average(int k) noexcept { return averages_current[k]; }

    // ---- profiling ----
    void start_profiling(profile_module m) { profiles.start_profiling_module(m); }
    void stop_profiling(profile_module m) { profiles.stop_profiling_module(m); }
    void start_simplifying(profile_module m, uint32_t bits);
    void stop_simplifying(profile_module m, uint32_t bits);
    void print_profile() { profiles.print_profile(); }

    // ---- search dynamics: restarts, reduction, collection, phases ----
    bool restart_due();
    int32_t restart_target_level();
    void restart_now();  // "restart" names the cached option
    void switch_mode();
    void reduce();
    void flush_redundant_clauses();
    void drop_useless_redundant_clauses();
    void collect_garbage_clauses();
    void collect_root_satisfied_clauses();
    void remove_root_falsified_literals(Clause* c);
    void pin_reason_clauses();
    void unpin_reason_clauses();
    void free_garbage_clauses();
    void move_clauses_to_arena();
    size_t flush_occurrence_list(int32_t lit);
    void refresh_occurrences_and_watches();
    // True for clauses in the arena or in the original block: their memory
    // goes with the block, never clause by clause.
    bool in_current_arena(const Clause* c) const noexcept {
        const auto* p = reinterpret_cast<const char*>(c);
        return (arena_start && p >= arena_start && p < arena_end) ||
               (original_block && p >= original_block && p < original_block_fill);
    }
    bool in_arena_block(const Clause* c) const noexcept {
        const auto* p = reinterpret_cast<const char*>(c);
        return arena_start && p >= arena_start && p < arena_end;
    }
    // Releases the arena and the original block.
    void release_arena();
    void rephase();
    char random_phases();
    char rephase_walk();
    int32_t walk_round(int64_t limit, bool use_previous);
    int32_t walk_pick_literal(WalkState& ws, Clause* c);
    void walk_flip(WalkState& ws, int32_t lit);
    int32_t lucky_phases();
    int32_t try_all_negative();
    int32_t try_all_positive();
    int32_t try_positive_horn();
    int32_t try_negative_horn();
    void shuffle_variable_scores();
    // Dense renumbering of the active variables (compact.cpp).
    bool compacting() const;
    void compact();
    uint64_t compactions = 0;
    // Globally blocked clause elimination on the current assignment (condition.cpp).
    bool should_condition();
    void condition(bool update_limits);
    int64_t condition_effort() const;
    int64_t condition_round(int64_t effort);
    struct condition_counters {
        uint64_t conditionings = 0, condition_ticks = 0, condition_candidates = 0, condition_removed = 0;
        uint64_t condition_assigned_sum = 0, condition_conditional_sum = 0, condition_autarky_sum = 0;
        uint64_t condition_active_sum = 0;
        uint64_t condition_removed_assigned_sum = 0, condition_removed_conditional_sum = 0;
        uint64_t condition_removed_autarky_sum = 0, condition_removed_initial_sum = 0;
    } cond;

    // ---- root-level simplification between search phases ----
    // Assigns lit at the root with lrat_chain as its antecedents, propagates
    // and learns the empty clause on a conflict; false when inconsistent.
    bool assign_root_unit(int32_t lit);
    // Relative effort (per mille, divided first) times count, clamped.
    static int64_t effort_budget(int32_t rel_eff, int64_t count, int64_t min_eff, int64_t max_eff) noexcept;
    void probe(bool update_limits);
    bool probe_round();
    void collect_probes();
    void filter_probes();
    void count_binary_occurrences();
    void probe_assign(int32_t lit, int32_t parent);
    bool probe_propagate();
    void probe_propagate_binary();
    int32_t implication_dominator(int32_t a, int32_t b);
    int32_t learn_hyper_binary(Clause* c);
    void analyze_failed_probe(int32_t probe_lit);
    void probe_chain_for_clause(int32_t dom, Clause* c);
    bool substitute_equivalent_literals();
    // Rewrites c to clause_buffer where it is (its first two literals stay):
    // a fresh id for the proof, the literals from position 2 on, the shrink.
    // True when c became a binary clause.
    bool rewrite_in_place(Clause* c, bool chains);
    bool hyper_ternary_resolution();
    bool ternary_resolution_round(int64_t& steps, int64_t& additions);
    void resolve_ternary_on_literal(int32_t pivot, int64_t& steps, int64_t& additions);
    bool resolve_ternary_pair(Clause* c, int32_t pivot, Clause* d);
    bool binary_clause_exists(int32_t a, int32_t b);
    bool ternary_clause_exists(int32_t a, int32_t b, int32_t c);
    void remove_duplicate_binaries();
    void subsume_step(bool update_limits);  // the `subsume` step ("subsume" names the cached option)
    bool subsume_round();
    int32_t check_subsumed(Clause* c, std::vector<Clause*>& shrunken);
    void strengthen_clause(Clause* c, int32_t lit);
    void schedule_subsume(bool update_limits);
    void vivification_round(bool redundant_round, int64_t budget);
    void vivify_one_clause(Clause* c, bool redundant_round);
    void drop_duplicate_candidates(std::vector<Clause*>& schedule);
    void assign_for_vivify(int32_t lit, Clause* reason);
    bool propagate_for_vivify();
    void analyze_vivify_conflict(Clause* c, bool& only_binary);
    void build_vivified_clause(Clause* c, int32_t implied);
    void replace_by_vivified_clause(Clause* c);
    void add_vivify_chain(int32_t key, Clause* c);
    void transitive_reduction();
    // bounded variable elimination
    void elim(bool update_limits);
    int64_t elim_round(bool& completed);
    void elim_add_clause(ElimWorkspace& ws, Clause* c);
    void elim_remove_literal(ElimWorkspace& ws, int32_t lit);
    void elim_remove_clause(ElimWorkspace& ws, Clause* c, int32_t except);
    void drop_redundant_with_eliminated();
    void eliminate_variable(ElimWorkspace& ws, int32_t lit);
    bool resolvents_bounded(ElimWorkspace& ws, int32_t pivot);
    void add_resolvents(ElimWorkspace& ws, int32_t pivot);
    void remove_eliminated_clauses(ElimWorkspace& ws, int32_t pivot);
    bool resolve_pair(ElimWorkspace& ws, Clause* c, int32_t pivot, Clause* d, bool propagate_units);
    uint32_t elim_strengthen(ElimWorkspace& ws, Clause* c, int32_t lit);
    void elim_propagate_unit(ElimWorkspace& ws, int32_t unit);
    void backward_simplify_clause(ElimWorkspace& ws, Clause* c);
    // gate detection for elimination
    int32_t effective_binary_partner(ElimWorkspace& ws, Clause* c, int32_t lit);
    Clause* lookup_binary_clause(int32_t a, int32_t b);
    Clause* lookup_ternary_clause(int32_t a, int32_t b, int32_t c);
    void mark_binary_partners(ElimWorkspace& ws, int32_t lit);
    void clear_binary_partner_marks(ElimWorkspace& ws);
    void hyper_unary_chain(Clause* d, int32_t skip1, int32_t skip2, Clause* c, int32_t skip3, int32_t skip4);
    void detect_equivalence_gate(ElimWorkspace& ws, int32_t p);
    void detect_and_gate(ElimWorkspace& ws, int32_t p);
    void detect_ite_gate(ElimWorkspace& ws, int32_t p);
    void detect_xor_gate(ElimWorkspace& ws, int32_t p);
    // blocked clauses and pure literals
    bool blocked_clause_round();
    void build_block_schedule(Blocker& b);
    void eliminate_pure_literal(Blocker& b, int32_t lit);
    void block_literal_with_one_negative_occ(Blocker& b, int32_t lit);
    void block_literal_with_many_negative_occs(Blocker& b, int32_t lit);
    size_t collect_block_candidates(Blocker& b, int32_t lit);
    Clause* find_block_obstacle(Blocker& b, int32_t lit);
    bool clause_blocked_on(Clause* c, int32_t lit);
    void reschedule_block_literals(Blocker& b);
    void block_remove_clause(Blocker& b, Clause* c, int32_t lit);
    // covered clauses
    int64_t covered_clause_round();
    bool elim_cover_step();
    // instantiation
    struct instantiation_candidate {
        int32_t lit;
        Clause* clause;
    };
    void gather_instantiation_candidates(std::vector<instantiation_candidate>& out);
    void instantiation_phase(std::vector<instantiation_candidate>& candidates);
    bool try_instantiation(int32_t lit, Clause* c);
    bool instantiation_propagate();
    void instantiation_assign(int32_t lit);
    void unwatch_clause(Clause* c);
    std::vector<Clause*> instantiation_reasons;
    bool try_cover_clause(Clause* c, CoverState& st);
    bool asymmetric_step(int32_t lit, const Clause* c, CoverState& st);
    bool covered_step(int32_t lit, CoverState& st);
    void add_asymmetric_literal(int32_t lit, CoverState& st);
    void add_covered_literals(int32_t lit, CoverState& st);

    // ---- progress line ----
    void print_progress_line(char tag);
    static progress_column make_column(const char* name, int precision, int width, double value);
    std::vector<progress_column> collect_columns(int32_t external_max_var);
    // The last line and header lines laid out (kept for inspection).
    std::string last_progress_line;
    std::string last_progress_header[3];

    // ================= data =================
    // sizes
    int32_t max_var = 0;
    uint64_t vars_capacity = 0;

    // assignment
    int8_t* values = nullptr;  // centred: values[-v] .. values[v]
    std::vector<int8_t> marks;
    std::vector<var_info> var_infos;
    std::vector<int32_t> trail;
    std::vector<level_frame> levels;

    // propagation positions
    uint64_t propagated = 0;
    uint64_t propagated_binary = 0;
    uint64_t propagator_notified = 0;
    uint64_t best_assigned = 0;
    uint64_t target_assigned = 0;
    uint64_t no_conflict_until = 0;

    // clauses
    std::vector<Clause*> clauses;
    std::vector<watch_list> watches;
    std::vector<std::vector<Clause*>> occurrences;
    std::vector<int64_t> occurrence_counts;
    Clause* conflict = nullptr;
    // Occurrence lists and counts of every literal (2 * vars_capacity
    // entries, empty or zero), kept for one simplification round.
    void allocate_occurrence_lists() { occurrences.assign(2 * static_cast<size_t>(vars_capacity), {}); }
    void allocate_occurrence_counts() { occurrence_counts.assign(2 * static_cast<size_t>(vars_capacity), 0); }
    void release_occurrence_lists() noexcept { std::vector<std::vector<Clause*>>().swap(occurrences); }
    void release_occurrence_counts() noexcept { std::vector<int64_t>().swap(occurrence_counts); }

    // building
    int32_t clause_id = 0;
    std::vector<int32_t> clause_buffer;
    std::vector<int32_t> original;

    // clause ids
    int32_t last_clause_id = 0;
    int32_t next_original_id = 0;
    int32_t reserved_ids = 0;

    // assumptions
    std::vector<int32_t> assumptions;
    bool failed_computed = true;

    // decisions
    std::vector<double> scores;
    double score_increment = 1.0;
    variable_heap score_heap{&scores};
    int32_t queue_first = 0;
    int32_t queue_last = 0;
    int32_t queue_search_var = 0;
    int64_t queue_search_stamp = 0;
    std::vector<queue_link> queue_links;
    std::vector<int64_t> bump_stamps;
    std::vector<int64_t> level_stamps;
    uint64_t bump_counter = 0;
    uint64_t level_stamp_counter = 0;
    uint64_t queue_shuffles = 0;
    std::vector<int8_t> forced_phases;
    std::vector<int8_t> saved_phases;
    std::vector<int8_t> target_phases;
    std::vector<int8_t> best_phases;
    std::vector<int8_t> walk_phases;
    std::vector<int8_t> rephase_phases;
    char last_rephase_kind = 0;
    uint64_t last_rephase_conflicts = 0;  // conflict count at the last rephase

    // per-variable flags, freezing, mapping
    std::vector<var_flag_bytes> var_flags;
    std::vector<int32_t> frozen_counts;
    std::vector<int32_t> observed_counts;
    std::vector<int32_t> int_to_ext;
    std::vector<int32_t> probe_literal_table;  // per literal, -1 when unset
    std::vector<int32_t> variable_table;       // per variable, 0 when unset

    // proof
    std::vector<int32_t> unit_ids;  // per literal index
    std::vector<int32_t> lrat_chain;
    std::vector<int32_t> lrat_chain_temp;
    std::vector<int32_t> lrat_chain_second;
    std::vector<int32_t> unit_chain;
    uint32_t empty_clause_id = 0;

    // proof wiring
    std::shared_ptr<Proof> proof;
    std::shared_ptr<Checker> checker;
    std::shared_ptr<Observer> tracer;
    std::shared_ptr<LratChecker> lrat_checker;
    std::shared_ptr<LratBuilder> lrat_builder;

    // analysis scratch
    std::vector<int32_t> analyzed;
    std::vector<int32_t> analyzed_levels;
    std::vector<int32_t> unit_analyzed;
    std::vector<int32_t> minimized_literals;
    std::vector<int32_t> shrink_block_literals;
    std::vector<int32_t> strengthen_scratch;  // old literals of a strengthened reason
    std::vector<uint64_t> sort_keys;          // radix sort scratch
    std::vector<uint64_t> sort_keys_scratch;
    std::vector<int32_t> sort_scratch;
    std::vector<std::pair<uint64_t, int32_t>> keyed_scratch;  // comparison sorts on precomputed keys

    // averages
    average_set averages_current;
    average_set averages_saved;
    uint64_t average_exchanges = 0;

    // statistics
    uint64_t conflicts = 0;
    uint64_t decisions = 0;
    uint64_t preprocessings = 0;
    uint64_t solve_calls = 0;
    int64_t vars_total = 0;
    int64_t vars_unused = 0;
    int64_t vars_active = 0;
    int64_t vars_inactive = 0;
    int64_t vars_eliminated = 0;
    int64_t vars_substituted = 0;
    int64_t vars_pure = 0;
    int64_t vars_reactivated = 0;
    int64_t clauses_current = 0;
    uint64_t clauses_added = 0;
    int64_t redundant_current = 0;
    uint64_t redundant_added = 0;
    int64_t irredundant_current = 0;
    uint64_t irredundant_added = 0;
    int64_t irredundant_literals = 0;
    uint64_t collected_bytes = 0;
    int64_t garbage_bytes = 0;
    int64_t garbage_clauses = 0;
    int64_t garbage_literals = 0;
    uint64_t last_memory_report = 0;
    uint64_t extensions = 0;
    uint64_t extension_flips = 0;
    uint64_t extension_entries = 0;
    uint64_t extension_literals = 0;
    int64_t walk_minimum = INT_MAX;
    uint64_t input_units = 0;
    uint64_t sections = 0;
    uint64_t restore_calls = 0;
    uint64_t restored_clauses = 0;
    uint64_t restored_literals = 0;

    // counters of propagation, analysis, bumping and decisions
    struct counters {
        uint64_t propagations = 0;
        uint64_t stable_conflicts = 0;
        uint64_t backtracks = 0;
        uint64_t fixed_total = 0;
        int64_t vars_fixed_now = 0;
        uint64_t external_reasons_eager = 0;
        uint64_t learned_literals = 0;
        uint64_t learned_clauses = 0;
        uint64_t learned_units = 0;
        uint64_t learned_binaries = 0;
        uint64_t chrono_backtracks = 0;
        uint64_t otfs_strengthened = 0;
        uint64_t strengthened = 0;
        uint64_t otfs_subsumed = 0;
        uint64_t subsumed = 0;
        uint64_t subsumed_irredundant = 0;
        uint64_t subsumed_redundant = 0;
        uint64_t eager_steps = 0;
        uint64_t eager_subsumed = 0;
        uint64_t glue_improved = 0;
        uint64_t promoted_tier1 = 0;
        uint64_t promoted_tier2 = 0;
        uint64_t rescaled = 0;
        uint64_t queue_search_steps = 0;
        uint64_t suggestions_asked = 0;
        uint64_t block_marks = 0;
        uint64_t elim_marks = 0;
        uint64_t subsume_marks = 0;
        uint64_t ternary_marks = 0;
        uint64_t restarts = 0;
        uint64_t reductions = 0;
        uint64_t probings = 0;
    } stats;

    // scheduling limits
    bool limits_initialized = false;
    int64_t conflict_limit = -1;
    int64_t decision_limit = -1;
    int64_t preprocess_rounds = 0;
    int64_t local_search_rounds = 0;
    int64_t next_compact = 0;
    int64_t next_condition = 0;
    int64_t next_elim = 0;
    int64_t flush_increment = 0;
    int64_t next_flush = 0;
    int64_t next_probe = 0;
    int64_t next_reduce = 0;
    int64_t next_rephase = 0;
    int64_t next_restart = 0;
    int64_t next_mode_switch = 0;
    int64_t mode_switch_increment = 0;
    int64_t next_subsume = 0;
    int64_t keep_size = 0;
    int64_t keep_glue = 0;
    int64_t elim_bound = 0;
    int64_t last_elim_fixed = -1;
    int64_t last_elim_marks = -1;
    uint64_t last_elim_subsume_phases = 0;
    int64_t last_reduce = -1;
    int64_t last_ternary_marks = -1;
    std::array<uint64_t, 2> rephase_counts{};  // rephases of the stable mode, then of the focused mode
    // one-shot limits
    int32_t terminate_countdown = 0;
    int64_t limit_conflicts = -1;
    int64_t limit_decisions = -1;
    int64_t limit_preprocessing = 0;
    int64_t limit_localsearch = 0;

    // timing
    double start_seconds = 0.0;
    bh::events::timer solve_timer;
    std::shared_ptr<bh::events::timer> global_timer;
    // The run's stop request of the manager that runs this solve (null outside one).
    bh::stop_request* run_stop = nullptr;
    double search_time_limit = 86400.0;
    std::atomic<bool> terminate_requested{false};

    // modes
    uint32_t mode_bits = modes::search;
    bool inconsistent = false;
    bool new_unit_learned = false;
    bool in_local_search = false;
    bool in_technique = false;
    bool in_preprocessing = false;
    bool reasons_protected = false;
    bool in_lucky_or_forced = false;
    bool searching_lucky = false;
    bool stable_mode = false;
    bool propagator_connected = false;
    bool propagator_silent = true;
    int32_t model_check_stop = -1;  // see check_model_with_propagator; -1 when not stopped

    // reluctant doubling
    uint64_t reluctant_u = 0;
    uint64_t reluctant_v = 0;
    uint64_t reluctant_limit = 0;
    uint64_t reluctant_period = 0;
    uint64_t reluctant_countdown = 0;
    bool reluctant_trigger = false;
    bool reluctant_limited = false;

    // other
    profile_system profiles;
    std::string comment_prefix = "c ";
    bh::store::i_param_manager* params = nullptr;
    External* external = nullptr;
    bool params_flag = false;
    uint64_t report_countdown = 0;

    // reason markers: compared by address, never watched or deleted
    static Clause* const external_reason;
    static Clause* const forced_reason;
    static bool is_marker(const Clause* c) noexcept { return c == external_reason || c == forced_reason; }

    // ---- search dynamics data ----
    struct dynamics_counters {
        uint64_t restarts_stable = 0;
        uint64_t restart_levels = 0;
        uint64_t reuses = 0;
        uint64_t reuses_stable = 0;
        uint64_t reused_levels = 0;
        uint64_t stable_phases = 0;
        uint64_t flushes = 0;
        uint64_t reduced = 0;
        uint64_t flushed = 0;
        uint64_t flushed_hyper = 0;
        uint64_t collections = 0;
        uint64_t rephase_best = 0;
        uint64_t rephase_flipped = 0;
        uint64_t rephase_inverted = 0;
        uint64_t rephase_original = 0;
        uint64_t rephase_random = 0;
        uint64_t rephase_walk = 0;
        uint64_t walk_rounds = 0;
        uint64_t walk_ticks = 0;
        uint64_t walk_broken_sum = 0;
        uint64_t walk_flips = 0;
        uint64_t lucky_calls = 0;
        uint64_t lucky_successes = 0;
        uint64_t lucky_all_positive = 0;
        uint64_t lucky_all_negative = 0;
        uint64_t lucky_forward_positive = 0;
        uint64_t lucky_forward_negative = 0;
        uint64_t lucky_backward_positive = 0;
        uint64_t lucky_backward_negative = 0;
        uint64_t lucky_positive_horn = 0;
        uint64_t lucky_negative_horn = 0;
        uint64_t shuffles = 0;
    } dyn;
    int64_t last_collect_fixed = 0;
    uint64_t rephase_total = 0;
    // the current clause arena: [arena_start, arena_end) is its used part
    char* arena_start = nullptr;
    char* arena_end = nullptr;
    // the block of a bulk load's original clauses: [original_block, fill) used
    char* original_block = nullptr;
    char* original_block_fill = nullptr;
    char* original_block_limit = nullptr;
    bool original_block_open = false;
    std::vector<Clause*> candidates_scratch;  // reduction candidates
    std::vector<Clause*> sort_clause_scratch;
    std::vector<int8_t> walk_minimum_phases;
    std::vector<int8_t> previous_walk_phases;

    // ---- root-level simplification data ----
    struct simplify_counters {
        uint64_t probings = 0, probe_rounds = 0, probed = 0, failed_literals = 0, probe_successes = 0;
        uint64_t probe_propagations = 0, hbr_attempts = 0, hbr_size_sum = 0, hbrs = 0, hbr_redundant = 0;
        uint64_t hbr_subsuming = 0;
        uint64_t decompose_rounds = 0, substituted = 0;
        uint64_t ternary_calls = 0, ternary_attempts = 0, ternary_added = 0, ternary_binary = 0, ternary_ternary = 0;
        uint64_t dedupe_calls = 0, duplicates = 0, dedupe_units = 0;
        uint64_t subsume_phases = 0, subsume_rounds = 0, subsume_checks = 0, subsume_visits = 0;
        uint64_t subsume_binary_visits = 0, subsumed = 0, subsumed_irredundant = 0, subsumed_redundant = 0;
        uint64_t strengthened = 0, promoted = 0;
        uint64_t vivifications = 0, vivify_checks = 0, vivify_decisions = 0, vivify_reused = 0;
        uint64_t vivify_scheduled = 0, vivify_subsumed = 0, vivify_strengthened = 0, vivify_strengthened_irredundant = 0;
        uint64_t vivify_strengthened_redundant = 0, vivify_implied = 0, vivify_conflicts = 0, vivify_units = 0;
        uint64_t vivify_instantiated = 0, vivify_propagations = 0;
        uint64_t transred_rounds = 0, transred_removed = 0, transred_failed = 0, transred_steps = 0;
        uint64_t elim_phases = 0, elim_rounds = 0, elim_completed = 0, elim_tried = 0, elim_resolutions = 0;
        uint64_t elim_eliminated = 0, elim_strengthened = 0, elim_subsumed = 0, elim_otfs = 0, elim_gc = 0;
        uint64_t elim_gate_eliminated = 0, elim_resolvents = 0, elim_units = 0;
        uint64_t elim_backward_subsumed = 0, elim_backward_strengthened = 0;
        uint64_t gates = 0, gate_equivalences = 0, gate_ands = 0, gate_ites = 0, gate_xors = 0;
        uint64_t block_rounds = 0, blocked_clauses = 0, block_resolutions = 0, block_literals = 0;
        uint64_t pure_literals = 0, pure_removals = 0, pure_variables = 0;
        uint64_t instantiation_rounds = 0, instantiation_tries = 0, instantiations = 0, instantiation_propagations = 0;
        uint64_t cover_rounds = 0, cover_total = 0, cover_asymmetric = 0, cover_blocked = 0, cover_ticks = 0;
    } simp;
    std::vector<int32_t> probes;
    std::vector<int32_t> probe_stamps;   // per literal index
    std::vector<int32_t> probe_parents;  // per variable
    Clause* probe_reason = nullptr;
    int64_t last_probe_propagations = 0;
    int64_t last_probe_reductions = -1;
    int64_t last_vivify_propagations = 0;
    int64_t last_transred_propagations = 0;
    Clause* ignored_clause = nullptr;
    struct binary_occurrence {
        int32_t other;
        int32_t id;
    };
    std::vector<std::vector<binary_occurrence>> binary_occurrences;
    std::vector<int32_t> sorted_literals;
    std::vector<Clause*> reason_stack;
    std::vector<Clause*> vivify_schedule;

    // ---- cached options ----
    // logging
    bool log_sort = false;
    bool logging = true;
    bool quiet = false;
    int32_t verbose_level = 0;
    // bool
    bool report = false;
    bool walk_use = true;
    bool flush_use = false;
    bool restart = true;
    bool restart_reuse_trail = true;
    bool rephasing = true;
    bool force_phase = false;
    bool phase_use = true;
    bool probe_use = true;
    bool elim_use = true;
    bool condition_use = false;
    bool compact_use = true;
    bool bump_use = true;
    bool chrono_use = true;
    bool reducing = true;
    bool subsume = true;
    bool inprocessing = true;
    bool vivify = true;
    bool score = true;
    bool minimize = true;
    bool shrink_reap_use = true;
    bool bump_reason = true;
    bool otfs_use = true;
    bool block_use = false;
    bool cover_use = false;
    bool eager_subsume = true;
    bool chrono_always = false;
    bool chrono_reuse_trail = true;
    bool stabilize = true;
    bool stabilize_only = false;
    bool elim_limited = true;
    bool instantiate = false;
    bool report_all = false;
    bool vivify_instant = true;
    bool lrat_use = false;
    bool lrat_external_use = false;
    bool check_proof_lrat = true;
    bool probe_hbr = true;
    // int
    int32_t shrink_count = 3;
    int32_t bump_reason_depth = 1;
    int32_t reduce_tier1_glue = 2;
    int32_t reduce_tier2_glue = 6;
    int32_t radix_sort_limit = 800;
    int32_t score_factor = 950;
    int32_t chrono_level_limit = 100;
    int32_t minimize_depth = 1000;
    int32_t block_min_clause_limit = 2;
    int32_t block_max_clause_limit = 100000;
    int32_t stabilize_factor = 200;
    int32_t stabilize_interval = 1000;
    int32_t stabilize_max_int = 2000000000;
    int32_t subsume_interval = 10000;
    int32_t eager_subsume_limit = 20;
    int32_t block_occur_limit = 100;
    int32_t elim_prod = 1;
    int32_t elim_sum = 1;
    int32_t elim_clause_limit = 100;
    int32_t elim_occur_limit = 100;
    int32_t elim_min_eff = 10000000;
    int32_t elim_max_eff = 2000000000;
    int32_t elim_rel_eff = 1000;
    int32_t elim_bound_min = 0;
    int32_t elim_bound_max = 16;
    int32_t elim_rounds = 2;
    int32_t elim_interval = 2000;
    int32_t vivify_min_eff = 20000;
    int32_t vivify_max_eff = 20000000;
    int32_t vivify_rel_eff = 20;
    int32_t vivify_redundant_eff = 75;
    int32_t target_mode = 1;
    int32_t walk_min_eff = 100000;
    int32_t walk_max_eff = 10000000;
    int32_t walk_rel_eff = 20;

private:
    void read_options();
    void run_preprocessing_rounds();
    bool propagate_to_conflict_free_root();
    int32_t recount_glue(const Clause* c);
    void open_level(int32_t decision);
    void unlink_queue(int32_t v);
    void append_queue(int32_t v);
    void radix_sort_by_key(std::vector<int32_t>& items, std::vector<uint64_t>& keys);
    void sort_by_key(std::vector<int32_t>& items, std::vector<uint64_t>& keys);
    void remove_watch(int32_t lit, const Clause* c);
    void free_clauses();
};

// Peak memory of the process in bytes (larger of peak committed and peak
// resident); 0 with a warning when the query fails.
uint64_t process_peak_memory();
// Current resident memory in bytes; 0 with a warning when the query fails.
uint64_t process_current_memory();

}  // namespace cdst
