#pragma once
// One KSAT instance: its parameter snapshot, statistics, profile, clause
// arena, watch store, proof writer and checker, and the engine state these
// components read.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/param_generator.h"
#include "base/checked_format.h"
#include "base/message_ring.h"
#include "framework/log.h"
#include "framework/param_manager.h"
#include "framework/random_generator.h"
#include "framework/timer.h"
#include "model/cnf_parser.h"
#include "model/result_status.h"
#include "model/witness_data.h"
#include "sat/ksat/engine/clause_arena.h"
#include "sat/ksat/engine/ksat_types.h"
#include "sat/ksat/engine/profile.h"
#include "sat/ksat/engine/search_types.h"
#include "sat/ksat/engine/statistics.h"
#include "sat/ksat/engine/watch_store.h"
#include "sat/ksat/ksub/ksub.h"

namespace kis {

class proof_t;
class checker_t;
struct bucket_t;
struct walker;

// Case-insensitive mode name; none after a warning for an empty or unknown text.
configuration_mode parse_configuration_mode(const std::string& text);
// "none" ... "user", or "wrong_mode".
const char* configuration_mode_name(uint8_t mode) noexcept;

struct instance_settings_t {
    std::string proof_file_name;
    uint32_t proof_format = 0;  // binary when read as a signed number >= 0
    bool settings_flag = false;
    int32_t first = 0;
    int32_t second = 0;
    uint32_t third = 0;
    bool witness = false;
};

class ksat_solver : public ksub_owner {
public:
    ksat_solver();
    ~ksat_solver();
    ksat_solver(const ksat_solver&) = delete;
    ksat_solver& operator=(const ksat_solver&) = delete;

    // ---- options and configuration modes
    bool apply_params();
    bool set_params_from_configuration();
    void set_search_time_limit(double seconds) noexcept { search_time_limit = seconds; }
    // Snapshot reads; false, 0, 0.0 or an empty text without a snapshot.
    bool param_bool(bh::store::param id) const;
    int64_t param_int(bh::store::param id) const;
    double param_double(bh::store::param id) const;
    std::string param_string(bh::store::param id) const;

    // ---- clause arena and references
    clause* ksat_unchecked_dereference_clause(uint32_t ref) noexcept;
    const clause* ksat_unchecked_dereference_clause_const(uint32_t ref) const noexcept;
    clause* ksat_dereference_clause(uint32_t ref) noexcept;
    const clause* ksat_dereference_clause(uint32_t ref) const noexcept;
    uint32_t reference_of(const clause* c) const noexcept { return arena.reference_of(c); }
    bool ksat_require_valid_external_internal(int32_t lit) const noexcept;
    uint32_t literal_level(uint32_t lit) const noexcept;
    // The literal's value when its variable is assigned at level 0, else 0.
    int8_t fixed_value(uint32_t lit) const noexcept;

    // ---- watch store
    bool ksat_enlarge_vector(watch_block& block) noexcept;
    bool ksat_resize_vector(watch_block& block, uint64_t new_size) noexcept;
    bool ksat_remove_from_vector(watch_block& block, const watch_unit& unit) noexcept;
    bool ksat_check_vector(const watch_block& block) const noexcept;
    bool ksat_check_vectors() const noexcept;
    // The watch blocks checked (ksat_check_vectors) in debug mode only; no
    // effect on results.
    void debug_check_watches() const noexcept {
        if (debug_mode) (void)ksat_check_vectors();
    }
    void ksat_defrag_vectors(uint64_t blocks) noexcept;

    // ---- proof
    void proof_add_literal(uint32_t lit) noexcept;
    void proof_add_literals(size_t count, const uint32_t* lits) noexcept;
    void proof_add_line() noexcept;
    void proof_delete_line() noexcept;
    void proof_add_clause_literals(size_t count, const uint32_t* lits) noexcept;
    void proof_add_unit(uint32_t lit) noexcept;
    void proof_add_clause(const clause* c, uint32_t removed, uint32_t kept) noexcept;
    void proof_delete_external(size_t count, const int32_t* lits) noexcept;
    void release_proof() noexcept;
    void print_proof_statistics() const noexcept;
    // A writer exists and its file is open.
    bool proof_written() const noexcept;

    // ---- checker
    void checker_init();
    void checker_release() noexcept;
    bool checker_enabled() const noexcept { return debug_mode && check_enabled && checker; }
    bool checker_add_binary(uint32_t a, uint32_t b);
    bool checker_add_unit(uint32_t a);
    bool checker_add_empty();
    bool checker_add_literals(size_t count, const uint32_t* lits);
    bool checker_add_clause(const clause* c, uint32_t removed, uint32_t kept);
    bool checker_remove_clause(const clause* c);
    bool checker_remove_literals(size_t count, const uint32_t* lits);
    bool checker_remove_external(size_t count, const int32_t* lits);
    // An original clause, stored without a check.
    void checker_add_original(size_t count, const int32_t* lits);
    // A derived clause whose derivation the checker was not given (the
    // sub-solver's lemmas below check level 2), stored without a check.
    void checker_add_unchecked(size_t count, const uint32_t* lits);
    bool import_external_literals(size_t count, const int32_t* lits);
    bool checker_import_literals(size_t count, const uint32_t* lits);
    bool checker_import_binary(uint32_t a, uint32_t b);
    void checker_sort_line();
    bool checker_line_is_trivial();
    void checker_insert_line(uint32_t hash);
    bool check_line();
    bool bucket_redundant(size_t n);
    bool remove_line(size_t n);
    bool checker_propagate();
    void checker_resize(uint32_t vars_needed);
    void checker_print_statistics(bool verbose) const noexcept;
    bool ksat_check_satisfying_assignment();

    // ---- messages, profile and termination
    void print_section(const char* name) const noexcept;
    template <typename... Args>
    void ksat_phase(const char* name, stat_id id, bh::format_string<Args...> format, const Args&... args) noexcept {
        if (!phase_enabled()) return;
        const uint64_t v = statistics.get(id);
        BH_LOG(bh::logs::info, bh::logs::unit_ksat, "phase [%10s_%zd] : %s", name,
               static_cast<int64_t>(v == ~uint64_t(0) ? 0 : v), bh::format_message_cstr(format, args...));
    }
    // The verbosity rule: effective verbosity >= threshold and not quiet.
    bool verbose_enough(int threshold) noexcept;
    void report() noexcept;
    void report_if_verbose(bool only_verbose) noexcept;
    bool check_terminate(int terminate_mode) noexcept;
    // Sets the profile from ksat.profile_level of the registry and starts total.
    void init_profile() noexcept;
    bool stop_simplifying(kis_profile_module module) noexcept;


    // ---- instance life
    bool application_start();
    bool run_application();
    bool init_solver();
    bool init_input();
    bool write_proof();
    bool ksat_reserve(uint32_t variables);
    bh::result_status ksat_solve();
    int32_t value_of_external_literal(int32_t lit);
    bool print_witness(bh::result_status status, int32_t variables);
    void ksat_print_statistics() noexcept;
    void release() noexcept;
    // Shared count of portfolio instances still loading the store.
    std::shared_ptr<std::atomic<int32_t>> loading_count;
    bool loading_counted = false;

    // ---- clause input
    bool ksat_add(int32_t lit);
    uint32_t import_literal(int32_t lit);

    // ---- state
    bool activate_literal(uint32_t lit);
    void deactivate_variable(uint32_t idx) noexcept;
    void mark_eliminated(uint32_t idx) noexcept;
    // A variable substituted by its equivalent: marked as eliminated is.
    void mark_substituted(uint32_t idx) noexcept { mark_eliminated(idx); }
    void enqueue(uint32_t idx) noexcept;
    void dequeue(uint32_t idx) noexcept;
    void mark_added_literal(uint32_t lit) noexcept;
    void mark_removed_literal(uint32_t lit) noexcept;
    bool is_valid_index(uint32_t lit) const noexcept;
    bool ksat_increase_size(uint32_t n);
    // Cuts every per-variable and per-literal table to `vars` and releases
    // their spare room (after the compaction renumbered the variables).
    void decrease_size();
    void increase_phases(uint32_t n);
    void init_averages(averages& block) noexcept;
    void init_reluctant() noexcept;
    void tick_reluctant() noexcept;
    const char* describe_literal(uint32_t lit) const noexcept;

    // ---- assignment and propagation
    void assign_literal(bool probing_now, uint32_t lvl, bool binary, bool redundant, uint32_t lit, uint32_t reason);
    // A root unit; unchecked, the checker stores it without a check.
    void assign_unit(uint32_t lit, bool checked = true);
    void assign_with_binary_reason(bool redundant, uint32_t lit, uint32_t other);
    void assign_with_clause_reason(uint32_t lit, uint32_t ref, const clause* c);
    // Names the clause input uses for the two.
    void assign_binary(bool redundant, uint32_t lit, uint32_t other) {
        assign_with_binary_reason(redundant, lit, other);
    }
    void assign_reference(uint32_t lit, uint32_t ref, const clause* c) { assign_with_clause_reason(lit, ref, c); }
    uint32_t ksat_assignment_level(uint32_t lit, const clause* c) const noexcept;
    clause* propagate_literal_full(const clause* ignore, uint32_t lit, propagation_type type);
    void ksat_watch_large_delayed();
    clause* propagate_trail();
    clause* probing_propagate(const clause* ignore, bool flush);
    bool backtrack_unassign(uint32_t lit) noexcept;
    void backtrack_to_level(uint32_t n);
    void update_target_and_best() noexcept;
    // Saves the phases, backtracks to the root and propagates there again.
    void return_to_root();
    // The empty clause: checker, proof line, inconsistent.
    void derive_empty_clause();
    void extend_solution();

    // ---- clauses and watches
    // Appends a unit to a literal's block, moving the block when it is full.
    bool ksat_push_vectors(watch_block& b, watch_unit u);
    bool push_vectors_full_stack(watch_block& b, const watch_unit& u);
    // Defragments the watch store when it is large and mostly free.
    void defrag_check() noexcept;
    bool ksat_push_binary_watch(uint32_t lit, uint32_t other, bool redundant);
    // The two units of a large-clause watch: blocking literal, then reference.
    bool ksat_push_blocking_watch(watch_block& block, uint32_t blocking, uint32_t ref);
    bool ksat_watch_blocking(uint32_t lit, uint32_t blocking, uint32_t ref) {
        return ksat_push_blocking_watch(watches[lit], blocking, ref);
    }
    // ---- watch maintenance
    bool ksat_unwatch_blocking(uint32_t lit, uint32_t ref);
    bool ksat_remove_blocking_watch(watch_block& block, uint32_t ref);
    bool ksat_substitute_large_watch(watch_block& block, const watch_unit& src, const watch_unit& dst);
    // Keeps only the binary watches; check_size first cuts blocks whose size
    // passed their capacity, with a warning.
    void ksat_flush_large_watches(bool check_size = true);
    void watch_large_clauses();
    // Watches the clause's first two literals after moving the best there.
    void watch_large_clause(clause* c, uint32_t ref);
    // Calls visit(l) for the unassigned literals of c in order; true, and
    // stopped there, at the first true literal.
    template <typename F>
    bool visit_open_literals(const clause* c, F&& visit) const {
        for (uint32_t k = 0; k < c->size; ++k) {
            const uint32_t l = c->lit(k);
            const int8_t v = values[l];
            if (v > 0) return true;
            if (v == 0) visit(l);
        }
        return false;
    }
    void connect_irredundant_large_clauses();
    void ksat_disconnect_binary(uint32_t lit, uint32_t other);
    void delete_binary(bool redundant, uint32_t a, uint32_t b);
    // Moves the best literal from start on to start: unassigned, then true by
    // increasing level, then false by decreasing level. Its value, or 101.
    int move_smallest_literal_to_front(bool satisfied_is_enough, uint32_t start, uint32_t n, clause* c);
    // The same on literals outside the arena (a clause being added).
    int move_smallest_literal_to_front(bool satisfied_is_enough, uint32_t start, uint32_t n, uint32_t* lits);
    template <typename Lits>
    int move_smallest_literal_to_front(bool satisfied_is_enough, uint32_t start, uint32_t n, Lits& lits);
    bool ksat_remove_binary_watch(uint32_t lit, uint32_t other);
    // Stores a clause of n literals (binary ones only as watches), then
    // defragments the watch store when needed; its reference, INVALID_LIT for
    // a binary one, or false on failure.
    bool new_clause_with_defrag_check(bool original, bool redundant, uint32_t glue, uint32_t n, const uint32_t* lits,
                                      uint32_t& ref);
    bool new_binary_clause(bool original, bool redundant, uint32_t a, uint32_t b);
    // Allocates, fills and watches (in dense mode lists) a large clause.
    bool new_large_clause(bool original, bool redundant, uint32_t glue, uint32_t n, const uint32_t* lits,
                          uint32_t& ref);
    // The clause counters and the added marks of a new clause.
    void count_new_clause(bool original, bool redundant, uint32_t n, const uint32_t* lits) noexcept;
    void mark_clause_as_garbage(clause* c);
    void mark_reason_clauses(uint32_t start);
    bool ksat_promote_clause(clause* c, uint32_t new_glue);
    // Arena words for a clause of n literals, growing the arena by doubling;
    // INVALID_LIT (and a stop request) when it cannot grow.
    uint32_t ksat_allocate_clause(uint32_t n);
    // Shrinks the arena's capacity when it is at most a quarter filled.
    void shrink_arena();
    void report_arena(const char* label, const arena_word* old_storage, uint64_t old_capacity) noexcept;
    // Accounts for a garbage clause leaving the arena; the word after it.
    arena_word* delete_garbage_clause(clause* c) noexcept;
    // The clause's text for messages.
    const char* describe_clause(const clause* c) const noexcept;
    // Arena capacity in words past which it is full (tests lower it).
    uint64_t arena_word_limit = clause_arena::max_words;

    // ---- analysis
    bh::result_status analyze_conflict(clause* conflict);
    bool one_literal_on_conflict_level(clause* conflict, uint32_t& conflict_level);
    void learn_level_one_units(clause* conflict);
    // The first-UIP clause into clause_stack (null returned); a reason it
    // strengthened on the fly, to analyze again; status -111 on an
    // inconsistency (null returned).
    clause* ksat_deduce_first_uip_clause(clause* conflict, int& status);
    // Bumps the analyzed variables (outside probing) and clears their marks.
    void end_analysis_pass();
    bool analyze_literal(uint32_t lit);
    // Removes the first occurrence of lit (debug mode: the resolvent's literals).
    bool remove_resolvent_stack(std::vector<uint32_t>& stack, uint32_t lit);
    void mark_clause_as_used(clause* c);
    void sort_deduced_clause();
    // Orders clause_levels by increasing level.
    void sort_clause_levels();
    void ksat_minimize_clause();
    void shrink_clause();
    void minimize_and_shrink_block(size_t begin, size_t end, uint32_t block_level, uint32_t max_trail,
                                   uint64_t& removed, uint64_t& minimized);
    size_t next_block(size_t begin, size_t end, uint32_t& block_level, uint32_t& max_trail);
    uint32_t shrink_block(size_t begin, size_t end, uint32_t block_level, uint32_t max_trail);
    uint32_t shrink_along_reason(uint32_t block_level, uint32_t lit, bool allow_large, bool& failed);
    uint32_t shrink_along_large(uint32_t block_level, uint32_t lit, uint32_t ref, bool& failed);
    uint32_t shrink_block_to_uip(size_t begin, size_t end, uint32_t uip);
    bool literal_is_minimizable(bool minimizing, uint32_t lit, uint32_t depth);
    int minimize_quick_check(bool minimizing, uint32_t lit, uint32_t depth) const noexcept;
    bool minimize_along_large(bool minimizing, uint32_t ref, uint32_t lit, uint32_t depth);
    bool minimize_along_binary_chain(bool minimizing, uint32_t lit, uint32_t depth);
    void mark_poisoned(uint32_t idx);
    void mark_removable(uint32_t idx);
    void clear_poisoned() noexcept;
    void clear_removable() noexcept;
    // Empties shrinkable_stack; with to_removable the variables become removable.
    void clear_shrinkable(bool to_removable);
    // Checked dereference of a reason met by minimisation, counting a tick.
    const clause* minimize_reason(uint32_t ref) noexcept;
    uint32_t recompute_glue_with_limit(const clause* c, uint32_t limit);
    clause* on_the_fly_strengthen(clause* c, uint32_t lit);
    clause* on_the_fly_strengthen_ternary(clause* c, uint32_t lit);
    void on_the_fly_subsume(clause* c, clause* d);
    void bump_reason_side_literals();
    bool learn_clause();
    bool learn_binary_clause();
    bool learn_large_clause(uint32_t glue);
    // Backtracks to the learned clause's jump level and stores it as redundant.
    bool store_learned_clause(uint32_t glue, uint32_t& ref);
    void update_learned_statistics(uint32_t glue, uint32_t size) noexcept;
    void bump_variables();
    void bump_queue();
    // Orders ranks by increasing rank.
    void sort_ranks();
    void rescale_scores() noexcept;
    void backtrack_after_conflict(uint32_t lvl);
    uint32_t jump_level(uint32_t jump) noexcept;

    // ---- sub-solver owner
    void ksub_count(ksub_counter counter, uint64_t amount) noexcept override;
    uint64_t ksub_tick_count() const noexcept override { return statistics.get(stat_id::ksub_ticks); }
    bool ksub_terminate(int mode) noexcept override { return check_terminate(mode); }
    bh::random_engine_type* ksub_random() noexcept override { return random ? &random->engine : nullptr; }

    // ---- definitions and sweeping
    // A definition (gate clauses of both sides) or a unit for lit, through the sub-solver.
    bool find_definition(uint32_t lit);
    // SAT sweeping for backbones and equivalences at the root.
    void sweep();
    // Fills the sub-solver slot for an elimination round (definitions on) and empties it.
    void install_definition_ksub();
    void release_definition_ksub();

    // ---- search
    bh::result_status ksat_search();
    // The search's time limit (microseconds from start_us, 0 for none): true,
    // with a stop request, once it has passed.
    bool search_tick(int64_t start_us, int64_t limit_us);
    void start_search();
    void stop_search();
    bh::result_status ksat_reduce();
    bool collect_reducibles(std::vector<reducible>& candidates, uint32_t start);
    bool sort_reducibles(std::vector<reducible>& candidates);
    void reduce_reducibles(std::vector<reducible>& candidates);
    bool sparse_collect(bool compact, uint32_t start);
    void flush_watches_of_literal(uint32_t lit, bool compact, uint32_t start);
    uint32_t sparse_sweep_garbage_clauses(bool compact, uint32_t start);
    void move_redundant_clauses_to_the_end(uint32_t ref);
    void update_large_reason(uint32_t forced, const clause* c);
    void rewatch_clauses(uint32_t start);
    void dense_sweep_garbage_clauses();
    void update_conflict_limit(bh::store::param option, stat_id counter, double (*growth)(uint64_t), bool scale,
                               uint64_t& limit);
    uint64_t scale_delta(uint64_t delta) const noexcept;
    void init_limits();
    void update_restart_limit();
    void init_mode_limit();
    // Restarts the mode timer when the verbosity asks for mode reports.
    void restart_mode_timer() noexcept;
    // Running, total 0, start and stop at the current time.
    void start_mode_timer() noexcept;
    bool switching_search_mode() const noexcept;
    void update_mode_limit();
    void switch_to_focused_mode();
    void switch_to_stable_mode();
    void push_active_variables_into_heap();
    char reset_phases();
    char apply_rephase_kind(uint32_t kind);
    uint32_t last_enqueued_unassigned_variable();
    bool decide();
    // Reads the hot options from the snapshot.
    void load_search_options() noexcept;

    // ---- elimination and dense mode
    struct binary_pair {
        uint32_t lit, other;
    };
    struct binary_triple {
        uint32_t lit, other;
        uint16_t flags;
    };
    bh::result_status ksat_eliminate();
    bh::result_status ksat_probe();
    void run_elimination();
    void eliminate_variables();
    void set_next_elimination_bound(bool complete);
    void add_resolvents();
    void weaken_and_remove_clauses(uint32_t pivot);
    void flush_units_while_connected();
    void run_probing();
    uint64_t effort_limit(bh::store::param option, stat_id start, uint64_t extra);
    // Garbage flag, checker and proof deletion and the arena_garbage share.
    void discard_large_clause(clause* c);
    bool dense_propagate();
    bool dense_propagate_literal(uint32_t lit);
    void dense_collect();
    bool try_eliminate_variable(uint32_t idx, uint32_t& pivot);
    uint32_t flush_occurrences(uint32_t lit, bool& changed);
    bool resolve_occurrences(uint32_t pivot, const std::vector<watch_unit>& first, const std::vector<watch_unit>& second,
                             uint64_t& count, uint64_t bound);
    void split_gate_clauses(uint32_t lit, uint32_t side);
    void push_witness_clause(uint32_t lit, const clause* c);
    void push_witness_binary(uint32_t lit, uint32_t other);
    // Marks the other literal of every binary watch of lit (the number newly
    // marked), and clears those marks.
    uint32_t mark_binary_partners(uint32_t lit);
    void unmark_binary_partners(uint32_t lit);
    // The same two, by the names gate extraction uses.
    uint32_t mark_binaries(uint32_t lit) { return mark_binary_partners(lit); }
    void unmark_binaries(uint32_t lit) { unmark_binary_partners(lit); }
    void remove_duplicated_binaries();
    uint64_t deduplicate_literal(uint32_t lit);
    bool forward_subsume_round();
    void schedule_forward_candidates(std::vector<uint32_t>& candidates);
    bool sort_by_size(std::vector<uint32_t>& candidates);
    bool forward_subsume_clause(clause* c, bool& strengthened, std::vector<binary_pair>& new_binaries);
    bool forward_check_occurrences(uint32_t lit, bool binaries, uint32_t& remove, uint64_t limit);
    bool find_equivalence_gate(uint32_t lit);
    bool find_and_gate(uint32_t lit, uint32_t side);
    bool find_if_then_else_gate(uint32_t lit, uint32_t side);
    uint64_t find_ternary_clause(uint64_t& budget, uint32_t lit, uint32_t a, uint32_t b);
    void disconnect_and_collect_binaries(std::vector<binary_pair>* irredundant, std::vector<binary_triple>* redundant);
    void flush_large_watches_to_lists(std::vector<binary_pair>* irredundant, std::vector<binary_triple>* redundant) {
        disconnect_and_collect_binaries(irredundant, redundant);
    }
    void reconnect_large_clauses();
    // Watches a binary clause collected by the disconnection again, with its flags.
    void push_saved_binary(const binary_triple& t);
    // The whole trail again, with the probing propagation while probing.
    void propagate_from_start();
    // Names the sweeping side uses for the dense-mode steps.
    void occur_irredundant_clauses() { connect_irredundant_large_clauses(); }
    void flush_large_occurrences() { ksat_flush_large_watches(); }
    bool propagate_dense() { return dense_propagate(); }
    void rewatch_large_clauses() { watch_large_clauses(); }
    // Names the inprocessing side and the analysis use for search routines.
    clause* propagate_ignoring(const clause* ignore, bool flush) { return probing_propagate(ignore, flush); }
    void discard_clause(clause* c) { mark_clause_as_garbage(c); }
    void progress_report() noexcept { report(); }
    void maybe_progress_report(bool only_verbose) noexcept { report_if_verbose(only_verbose); }
    clause* strengthen_clause(clause* c, uint32_t lit) { return on_the_fly_strengthen(c, lit); }
    clause* strengthen_to_binary(clause* c, uint32_t lit) { return on_the_fly_strengthen_ternary(c, lit); }

    // ---- compacting collection
    // The new variable count; first_fixed the literal of the shared fixed
    // variable, or -1.
    uint32_t compact_literals(int64_t& first_fixed);
    void finalize_compacting(uint32_t n, int64_t first_fixed);
    // Every per-variable and per-literal table, walked by the compaction.
    struct compact_table {
        const char* name;
        bool per_literal;
        // Moves entry from -> to (to <= from) and cuts the table to n entries.
        void (*move)(ksat_solver& s, uint32_t from, uint32_t to);
        void (*cut)(ksat_solver& s, uint32_t n);
    };
    static const std::vector<compact_table>& compact_tables();
    // At the root: compact_literals, the clause and watch rewrite, then
    // finalize_compacting. False when the root propagation failed.
    bool compact_variables();
    // Back to the root and propagated there; false when that fails.
    bool settle_at_root();
    // Old variable -> new literal of its positive literal (INVALID_LIT: none),
    // and the old variables in new index order.
    std::vector<uint32_t> compact_map;
    std::vector<uint32_t> compact_owners;

    uint32_t elimination_bound = 0;
    uint64_t max_bound_completed = 0;
    uint64_t eliminate_reductions_limit = 0;
    uint64_t eliminate_added_limit = 0;
    uint64_t eliminate_removed_limit = 0;
    uint64_t probe_reductions_limit = 0;
    std::vector<uint32_t> resolvents;
    std::vector<watch_unit> gate_clauses[2];
    std::vector<watch_unit> other_clauses[2];
    stat_id gate_statistic = stat_id::common;
    bool resolve_gate_clauses = false;
    std::vector<uint32_t> pending_units;
    // Binary clauses the compacting sweep made, watched once the numbering is final.
    std::vector<binary_triple> collected_binaries;
    // A failed dereference in dense mode: the search ends with an error.
    bool dense_failed = false;

    // ---- probing: equivalent literals, binary backbone, vivification
    void substitute_equivalent_literals();
    void substitute();
    bool substitute_round(uint32_t round);
    void determine_representatives(std::vector<uint32_t>& repr, std::vector<uint32_t>& unit_list);
    void substitute_binaries(const std::vector<uint32_t>& repr, std::vector<uint32_t>& unit_list);
    void substitute_clauses(const std::vector<uint32_t>& repr);
    void assign_and_propagate_units(std::vector<uint32_t>& unit_list);
    void weaken_binary(uint32_t a, uint32_t b);
    void binary_clause_backbone();
    void backbone();
    uint64_t compute_backbone();
    clause* backbone_propagate_literal(bool binaries_first, uint32_t lit, uint64_t& step_ticks);
    clause* backbone_propagate();
    uint32_t backbone_analyze(const clause* conflict);
    void backbone_assign(uint32_t lit, bool redundant, uint32_t reason);
    void backbone_backtrack(uint32_t trail_length, uint32_t lvl);
    void vivify_clauses();
    void vivify();
    void vivify_tier_round(bool tier2, uint64_t budget, double share);
    void schedule_vivify_candidates(const char* name, std::vector<uint32_t>& schedule, std::vector<uint32_t>& counts,
                                    bool tier2);
    bool simplify_vivification_candidate(clause* c);
    void sort_vivify_schedule(std::vector<uint32_t>& schedule, const std::vector<uint32_t>& counts);
    static void sort_by_occurrences(size_t n, uint32_t* lits, const std::vector<uint32_t>& counts);
    bool vivify_candidate(clause* c, std::vector<uint32_t>& sorted, const std::vector<uint32_t>& counts);
    bool analyze_vivify_conflict(clause* c, const clause* conflict, bool& irredundant);
    bool strengthen_vivified_clause(clause* c, uint32_t non_false, bool irredundant);

    // ---- local search walker and warm-up
    void warm_up();
    void run_walker();
    void walk_round();
    void setup_walker(walker& w);
    void import_phases_for_walk();
    uint32_t connect_walk_binaries(walker& w);
    // The unit of a clause slot in the walker's occurrence list of lit.
    void push_walk_unit(uint32_t lit, uint32_t slot);
    void connect_walk_large_clauses(walker& w, uint32_t first_slot);
    void build_score_table(walker& w);
    void walking_loop(walker& w);
    uint32_t pick_literal(walker& w);
    void make_walk_clauses(walker& w, uint32_t lit);
    void break_walk_clauses(walker& w, uint32_t lit);
    void apply_flip_trail(walker& w, bool drop);
    void record_walk_minimum(walker& w);
    void save_walk_phases(walker& w);
    void release_walker(walker& w);
    // Every watch block holds its binary watches before its large ones.
    bool binary_first = false;
    // Literals met by the conflict analysis of vivification.
    std::vector<uint32_t> vivify_analyzed;
    // Binary clauses substitution deletes once every clause is rewritten.
    std::vector<binary_triple> substitute_deleted;
    // A binary clause (a b) is watched (stored once under a).
    bool has_binary(uint32_t a, uint32_t b) const noexcept;

    // ---- members
    uint32_t id = 0;
    instance_settings_t instance_settings;
    kis::configuration_mode configuration_mode = kis::configuration_mode::none;
    std::vector<bh::result_unit> parameter_set;
    std::shared_ptr<bh::sat::cnf_parser> parser;
    std::shared_ptr<bh::wit::witness_data> witness;
    std::string thread_name = "ksat_solving_thread";
    std::atomic<uint8_t> status{0};
    std::atomic<uint8_t> stop_requested{0};
    std::shared_ptr<bh::store::param_store> params;

    // Engine flags.
    bool inconsistent = false;
    bool iterating = false;
    bool probing = false;
    bool stable = false;
    bool watching = false;
    bool extended = false;
    bool compacting = false;
    bool clause_satisfied = false;
    bool clause_shrunken = false;
    bool clause_trivial = false;

    // Option copies.
    bool debug_mode = false;
    bool quiet = false;
    bool metrics = false;
    bool proof_use = false;
    bool check_enabled = false;
    bool minimize_use = true;
    int32_t shrink = 3;
    int32_t input_lits_counter = 0;
    int32_t tick_report_interval = 0;

    // Counts.
    uint32_t vars = 0;
    uint32_t size = 0;
    uint32_t level = 0;

    // Engine tables read by these components.
    std::vector<int8_t> values;              // per literal
    std::vector<int8_t> marks;               // per literal
    std::vector<assigned> assigned_records;  // per variable
    std::vector<uint8_t> flags;              // per variable
    std::vector<uint32_t> trail;
    std::vector<frame> frames;
    std::vector<uint32_t> import_table;      // per external variable
    std::vector<int32_t> export_table;       // per internal variable
    std::vector<int8_t> eliminated_values;
    std::vector<int32_t> extension_stack;
    std::vector<uint32_t> clause_stack;
    // Within one first-UIP deduction: the non-root literals of the reason
    // being resolved, and of the resolvent.
    uint32_t antecedent_size = 0;
    uint32_t resolvent_size = 0;
    // Debug mode: the literals of the current resolvent of first-UIP deduction.
    std::vector<uint32_t> resolvent_stack;

    binary_clause_record static_binary_conflict{};
    clause_arena arena;
    kis::watch_store watch_store;
    std::vector<watch_block> watches;  // per literal
    uint32_t first_reducible = 0;
    uint32_t last_irredundant = 0;

    std::shared_ptr<bh::random_generator_impl> random;
    std::vector<int32_t> original_literals;
    uint64_t original_committed = 0;

    profile_system profile;
    statistic_store statistics;
    // The sub-solver of the current elimination round or sweep.
    std::shared_ptr<ksub> sub_solver;
    // Variables still to be swept, in queue order.
    std::vector<uint32_t> sweep_schedule;
    // Lemmas of a definition unit: length, then literals.
    std::vector<uint32_t> lemma_buffer;
    std::shared_ptr<checker_t> checker;
    std::shared_ptr<proof_t> proof;


    // Engine state.
    uint32_t active = 0;
    uint32_t unassigned = 0;
    uint32_t unflushed = 0;
    uint64_t propagated = 0;
    uint64_t ticks = 0;
    double score_increment = 1.0;
    uint32_t best_assigned = 0;
    uint32_t target_assigned = 0;
    std::vector<queue_link> queue_links;
    std::vector<int8_t> saved_phases;
    std::vector<int8_t> target_phases;
    std::vector<int8_t> best_phases;
    int32_t queue_first = -1;
    int32_t queue_last = -1;
    uint32_t queue_stamp = 0;
    int32_t search_cursor = -1;
    uint32_t search_cursor_stamp = 0;
    std::shared_ptr<heap_t> heap;
    averages averages_blocks[2];
    kis::reluctant reluctant_state;
    std::vector<int32_t> units;
    std::vector<uint32_t> extended_positions;
    std::vector<watch_unit> delayed_watches;
    std::vector<uint32_t> analyzed_stack;
    std::vector<uint32_t> clause_levels;
    std::vector<uint32_t> level_buffer;
    std::vector<uint32_t> sorted_clause;
    std::vector<uint32_t> removable_stack;
    std::vector<uint32_t> poisoned_stack;
    std::vector<uint32_t> minimize_stack;
    std::vector<uint32_t> shrinkable_stack;
    std::vector<uint32_t> marked_levels;
    std::vector<data_rank> ranks;
    std::vector<data_rank> rank_buffer;
    uint32_t bump_reasons_delay = 0;
    uint32_t bump_reasons_skip = 0;
    bool eliminate_enabled = false;
    bool probe_enabled = false;
    bool backbone_computing = false;
    bool vivifying = false;
    uint64_t reduce_limit = 0;
    uint64_t rephase_limit = 0;
    uint64_t restart_limit = 0;
    uint64_t eliminate_limit = 0;
    uint64_t probe_limit = 0;
    uint64_t mode_ticks_limit = 0;
    uint64_t mode_conflicts_limit = 0;
    uint64_t mode_start_ticks = 0;
    uint64_t mode_base_ticks = 0;
    uint64_t last_eliminate_ticks = 0;
    uint64_t last_probe_ticks = 0;
    // Search start on the steady clock, for the time limit.
    double solve_start_steady = -1.0;  // steady seconds at the solve start; negative before
    // Steady time of the status publish, for latency figures.
    std::atomic<int64_t> published_us{0};
    // Test hook: when set, the run publishes this status without searching.
    uint8_t test_forced_status = 0;
    uint32_t test_forced_delay_ms = 0;

    // Options read once per search.
    struct search_options {
        bool reduce_use = true, restart_use = true, rephase_use = true, bump_use = true;
        bool bump_reasons_use = true, chrono_use = true, minimize_use = true, promote_use = true;
        bool phase_use = true, phase_saving_use = true, force_phase_use = false;
        int64_t restart_margin = 10, stable_mode = 1, target_mode = 1, chrono_levels = 100;
        int64_t bump_reasons_limit = 10, bump_reasons_rate = 10, decay = 50, tier1 = 2, tier2 = 6;
        int64_t minimize_depth = 1000, reduce_fraction = 75, minimize_ticks = 1;
        bool on_fly_strengthen_use = true;
        int64_t defrag_size = 262144, defrag_lim = 75;
    } opt;
    std::atomic<uint8_t> terminate_requested{0};
    double search_time_limit = 0.0;
    uint32_t solve_start_seconds = 0;
    int32_t log_level = 0;
    // Start, stop and total (microseconds since the process start) of the
    // time spent in the current mode, with the conflicts (and, with metrics,
    // propagations) when it began; for progress reports only.
    bool mode_timer_running = false;
    uint64_t mode_timer_start = 0;
    uint64_t mode_timer_stop = 0;
    uint64_t mode_timer_total = 0;
    uint64_t mode_start_conflicts = 0;
    uint64_t mode_start_propagations = 0;

private:
    bool phase_enabled() noexcept;
    bool checker_on() const noexcept;
    // The checker literal of an internal literal; false (reported) when the
    // variable has no export entry.
    bool checker_literal_of(uint32_t lit, uint32_t& out) const noexcept;
    // The external literal of an internal literal; 0 (reported) without an entry.
    int32_t external_of(uint32_t lit) const noexcept;
    // The add and remove steps shared by the hooks.
    bool checker_add_step(bool check);
    bool checker_remove_step();
    void unwatch_checker_literal(uint32_t bucket_hash, uint32_t lit);
    // The stored bucket equal to the line, or null.
    std::shared_ptr<bucket_t> checker_find_line(size_t n);
    void write_proof_line(bool deleted) noexcept;
    const char* line_text(const std::vector<uint32_t>& line) const noexcept;
    // Value of a DIMACS literal under the current assignment: e true, -e false, 0 unknown.
    int32_t external_value(int32_t e) const noexcept;
    int32_t checker_print_literal(uint32_t l) const noexcept {
        return (l & 1 ? -1 : 1) * static_cast<int32_t>(l / 2 + 1);
    }

    friend class statistic_store;
};

}  // namespace kis
