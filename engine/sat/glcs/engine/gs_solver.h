/*
 * Holds the state of a conflict-driven SAT search and declares the steps that work on it. Clauses
 * are records in one arena, named by CRef; watch lists, clause lists and reasons all refer to them
 * that way, so compaction must rewrite these together. Propagation runs along the trail from
 * qhead, analyze turns a conflict into a learnt clause and a level to return to, and cancel_until
 * undoes the trail down to that level. The two value tables, the trail, trail_lim and qhead
 * describe one assignment between them and must change in step.
 */
#pragma once
// gs_solver: the LBD-based CDCL solver behind glcs::i_solver. One thread at
// a time; no operation locks or throws.

#include <cstdint>
#include <memory>
#include <string>

#include "framework/timer.h"
#include "model/cnf_parser.h"
#include "model/witness_data.h"
#include "sat/glcs/engine/i_solver.h"

namespace glcs {

// How a variable got its value. Backtracking leaves the entry as it was, so read it only while the
// variable is assigned. A reason of cref_undef means that no clause implied the value, as for a
// decision.
struct VarData {
    CRef reason;
    int32_t level;
};

// Indices of the statistics table.
namespace st {
inline constexpr size_t trail_sum = 2;
inline constexpr size_t first_met = 4;
inline constexpr size_t level_sum = 5;
inline constexpr size_t to_core = 6;
inline constexpr size_t removed = 7;
inline constexpr size_t bin_minimised = 9;
inline constexpr size_t lbd2 = 10;
inline constexpr size_t learnt_binary = 11;
inline constexpr size_t learnt_unit = 12;
inline constexpr size_t reductions = 13;
inline constexpr size_t random_decisions = 14;
inline constexpr size_t blocked = 15;
inline constexpr size_t blocked_episodes = 16;
inline constexpr size_t last_blocked_start = 17;
inline constexpr size_t decision_vars = 18;
inline constexpr size_t clause_lits = 19;
inline constexpr size_t learnt_lits = 20;
inline constexpr size_t no_decision_conflicts = 23;
inline constexpr size_t vivified = 24;
inline constexpr size_t vivify_shortened = 25;
inline constexpr size_t learnt_size_sum = 26;
// One past the highest index in use, 26; a further slot at 27 needs this raised to 28.
inline constexpr size_t count = 27;
}  // namespace st

// The virtual slots after the interface are extension points with neutral defaults. A Clause
// handed to a hook is a view into the arena, not a copy, so it must not be kept across a
// compaction.
class gs_solver : public i_solver {
public:
    explicit gs_solver(const std::string& name);
    gs_solver(const gs_solver& other);
    gs_solver& operator=(const gs_solver&) = delete;
    ~gs_solver() override;

    // ---- i_solver
    bool init_parameters() override;
    std::shared_ptr<i_solver> clone() override;
    const std::string& get_name() const override { return name; }
    int new_var(bool negative_first, bool decision) override;
    uint32_t get_input_clause_count() const override;
    uint32_t get_unit_clause_count() const override { return static_cast<uint32_t>(unit_clause_count); }
    uint32_t get_satisfied_clause_count() const override { return static_cast<uint32_t>(satisfied_clause_count); }
    int get_var_count() const override { return static_cast<int>(assigns.size()); }
    lbool get_lit_value(const Lit& p) const override { return value(p); }
    bool add_clause(const bh::bh_vector<Lit>& lits) override;
    bool add_empty_clause() override;
    bool add_unit_clause(const Lit& p) override;
    bool add_binary_clause(const Lit& p, const Lit& q) override;
    bool add_ternary_clause(const Lit& p, const Lit& q, const Lit& r) override;
    bool add_clause_internal(bh::bh_vector<Lit>& ps) override;
    bool check_global_timer(const char* phase) override;
    bh::bh_vector<lbool>& get_model() override { return model; }
    const bh::bh_vector<lbool>& get_model() const override { return model; }
    lbool get_model_item(uint64_t index) const override;
    bh::bh_vector<Lit>& get_conflict() override { return conflict; }
    bh::result_status solve(const bh::bh_vector<Lit>& assumps, bool flag_a, bool flag_b) override;
    void set_unused_flag(bool flag) override { caller_flag = flag ? 1 : 0; }
    void reserve_vars(uint64_t n) override;
    void reserve_clauses(uint64_t n) override;
    void set_polarity(int v, bool negative) override;
    void clear_activity(uint64_t v) override;
    bool is_okay() const override { return okay; }
    bool get_timeout_flag() const override { return timed_out; }
    void set_budget(int64_t seconds) override { time_budget = seconds; }
    void clear_budgets() override;
    void set_search_time_limit(double seconds) override { search_time_limit = seconds; }
    double get_search_time_limit() const override { return search_time_limit; }
    void set_verbosity(int level) override { verbosity = level; }
    void clear_user_polarities() override;
    void set_use_phase_hints(bool on) override { use_phase_hints = on; }
    void clear_phase_hints() override { phase_hints.clear(); }
    bh::bh_vector<uint8_t>& get_phase_hints() override { return phase_hints; }
    uint64_t get_solve_count() const override { return solves; }
    uint32_t count_open_literals(const bh::bh_vector<Lit>& lits) const override;
    bool is_clause_falsified(const bh::bh_vector<Lit>& lits) const override;
    bh::result_status solve_(bool flag_a, bool flag_b) override;

    // ---- further slots
    virtual void garbage_collect();
    virtual void on_learnt_clause_used(Clause, CRef) {}
    virtual bool stop_requested() { return false; }
    virtual void on_level_zero() {}
    virtual void on_unit_learnt(const Lit*) {}
    virtual void on_clause_learnt(Clause) {}
    virtual bool stop_after_conflict() { return false; }
    virtual bool keep_reduce_interval() { return false; }
    virtual void reduce_db();
    // A derived class that keeps CRefs of its own has to relocate them here too, since they still
    // point into the old arena afterwards.
    virtual void relocate_clauses(Arena& to);

    // ---- propagation probes, reader and output
    bool propagate_collect(const bh::bh_vector<Lit>& lits, bh::bh_vector<Lit>& out, int phase_mode);
    bool check_propagation(const bh::bh_vector<Lit>& lits, int phase_mode);
    bool parse_dimacs();
    bool print_model(bh::result_status status);
    void printStats();

    // Allocation failure or arena exhaustion met: solving answers 101.
    bool is_failed() const noexcept { return failed; }
    // Luby sequence value y^seq for index x.
    static double luby(double y, int x);

    // ---- state (public for the algorithm object, the wrapper and tests)
    bh::bh_vector<lbool> model;
    bh::bh_vector<Lit> conflict;
    std::string name;
    int32_t verbosity = 0;
    int32_t progress_interval = 10000;
    double k_restart = 0.8;
    double r_restart = 1.4;
    double size_lbd_queue = 50.0;
    double size_trail_queue = 5000.0;
    int32_t first_reduce_db = 2000;
    int32_t inc_reduce_db = 300;
    // Added to reduce_interval by reduce_db once when the median learnt clause has LBD 3 or less
    // and once more when the last has 5 or less; with both, 2000 becomes 4000.
    int32_t spec_inc_reduce_db = 1000;
    // Highest stored LBD at which a clause whose LBD has just improved is spared by the next
    // reduce_db.
    int32_t lbd_frozen_clause = 30;
    // When set, analyze moves clauses of LBD up to core_lbd_limit into core_learnts, which
    // reduce_db does not touch; reduce_db then sorts by activity and vivify_all passes over the
    // learnt clauses.
    bool core_lbd_use = false;
    int32_t core_lbd_limit = 5;
    // Learnt clauses longer than this, or with an LBD above lbd_minim_clause, skip the
    // minimisation with binary clauses.
    int64_t size_minim_clause = 30;
    int32_t lbd_minim_clause = 6;
    bool lcm = false;
    bool lcm_update_lbd = false;
    double var_decay = 0.8;
    double max_var_decay = 0.95;
    double clause_decay = 0.999;
    double rand_var_freq = 0.0;
    // 2 removes literals implied through chains of reasons, 1 looks at the direct reason alone,
    // and other values remove nothing.
    int32_t ccmin_mode = 2;
    // Above 1 cancel_until saves the phase of each literal it undoes, at 1 just those implied in
    // the last level, at 0 none.
    int32_t phase_saving = 2;
    bool random_polarity = false;
    bool rnd_init_act = false;
    bool random_first_descent = false;
    // Share of the arena that may be waste before compaction: of 1000000 words, more than 200000
    // wasted ones trigger it.
    double garbage_frac = 0.2;
    bool use_phase_hints = false;
    bh::bh_vector<uint8_t> phase_hints;
    bh::bh_vector<uint64_t> stats;
    uint64_t solves = 0;
    uint64_t starts = 0;
    uint64_t decisions = 0;
    uint64_t propagations = 0;
    uint64_t conflicts = 0;
    uint64_t lbd_conflicts = 0;
    int32_t reduce_index = 1;
    bool glu_reduction = true;
    int32_t restart_inc = 2;
    bool luby_restart = false;
    bool adapt = true;
    int32_t luby_restart_factor = 100;
    double search_time_limit = 0.0;
    bool rand_phase_restart = false;
    bool fix_rand_phase_restart = false;
    bool new_descent = false;
    uint32_t descent_phases = 0;
    bool force_unsat = true;
    uint8_t caller_flag = 0;
    // Becomes false when a conflict is found at level 0. The clause set is then unsatisfiable, and
    // simplify and vivify_all return false at once.
    bool okay = true;
    bool timed_out = false;
    double clause_inc = 1.0;
    bh::bh_vector<double> activity;
    double var_inc = 1.0;
    uint64_t unit_clause_count = 0;
    uint64_t satisfied_clause_count = 0;
    std::shared_ptr<bh::events::timer> global_timer;
    bh::events::timer solve_timer;
    bh::events::timer search_timer;
    std::shared_ptr<bh::sat::cnf_parser> input_parser;
    std::shared_ptr<bh::wit::witness_data> witness;
    WatchList watches;
    WatchList binary_watches;
    bh::bh_vector<CRef> clauses;
    bh::bh_vector<CRef> learnts;
    bh::bh_vector<CRef> core_learnts;
    bh::bh_vector<lbool> assigns;
    // value(p) per literal index, kept beside `assigns` (an open variable's
    // literals read 2 and 3, as assigns[v] ^ sign does).
    bh::bh_vector<lbool> lit_values;
    bh::bh_vector<uint8_t> polarity;
    // Nonzero keeps cancel_until from overwriting the variable's polarity.
    bh::bh_vector<uint8_t> user_polarity;
    bh::bh_vector<int8_t> unsat_phase;
    bh::bh_vector<uint8_t> decision;
    bh::bh_vector<Lit> trail;
    // Trail length at the start of each level, so entry k is the index of the first literal of
    // level k + 1. With {3, 7}, trail positions 0 to 2 are level 0 and position 7 opens level 2.
    bh::bh_vector<int32_t> trail_lim;
    bh::bh_vector<VarData> var_data;
    int32_t qhead = 0;
    // Trail length at the last simplify. The initial -1 equals no real length, so the first call
    // is not skipped for lack of new assignments.
    int32_t simp_assigns = -1;
    int64_t simp_props = 0;
    bh::bh_vector<Lit> assumptions;
    OrderHeap order_heap;
    bool remove_satisfied_flag = true;
    // Indexed by decision level in compute_lbd and by variable in minimise_with_binaries, so it
    // must be long enough for both.
    bh::bh_vector<uint32_t> level_stamps;
    bh::bh_vector<Lit> last_level_lits;
    Arena arena;
    int32_t reduce_interval = 2000;
    BoundedWindow trail_window;
    BoundedWindow lbd_window;
    double sum_lbd = 0.0;
    bh::bh_vector<uint8_t> seen;
    bh::bh_vector<Lit> analyze_stack;
    // Variables whose seen flag analyze still has to clear, including those that lit_redundant
    // marked on the way.
    bh::bh_vector<Lit> analyze_toclear;
    bh::bh_vector<Lit> add_buffer;
    uint32_t stamp = 0;
    int64_t conflict_budget = -1;
    int64_t propagation_budget = -1;
    int64_t time_budget = -1;
    uint64_t adapt_conflicts = 1000000;
    double last_solve_seconds = 0.0;
    // Trail length when vivify_learnt starts; entries from here on are its trial assignments and
    // are undone at its end.
    int32_t trail_record = 0;
    int32_t vivify_due = 1;
    bh::bh_vector<Lit> vivify_learnt_buffer;
    bh::bh_vector<CRef> vivify_reasons;
    bool failed = false;

    // ---- internals (public for tests)
    lbool value(Lit p) const noexcept { return lit_values[static_cast<size_t>(p)]; }
    lbool value_var(Var v) const noexcept { return assigns[static_cast<size_t>(v)]; }
    int32_t level(Var v) const noexcept { return var_data[static_cast<size_t>(v)].level; }
    CRef reason(Var v) const noexcept { return var_data[static_cast<size_t>(v)].reason; }
    int32_t decision_level() const noexcept { return static_cast<int32_t>(trail_lim.size()); }
    int n_vars() const noexcept { return static_cast<int>(assigns.size()); }

    // Expects p to be open and checks nothing. The level is taken from trail_lim, so a decision
    // needs new_decision_level first.
    void assign(Lit p, CRef from) noexcept {
        const auto v = static_cast<size_t>(var(p));
        set_true(p);
        var_data[v] = VarData{from, decision_level()};
        trail.push_back(p);
    }
    // p true in both value tables; no reason, level or trail entry.
    void set_true(Lit p) noexcept {
        // A literal is twice its variable plus its sign. For p = 7, variable 3 becomes false:
        // assigns[3] is 1, lit_values[7] is l_true and lit_values[6] is l_false.
        assigns[static_cast<size_t>(var(p))] = static_cast<lbool>(p & 1);
        lit_values[static_cast<size_t>(p)] = l_true;
        lit_values[static_cast<size_t>(p ^ 1)] = l_false;
    }
    // Clears the values alone. Trail, reason, saved phase and order heap are left to the caller.
    void set_open(Var x) noexcept {
        assigns[static_cast<size_t>(x)] = l_undef;
        lit_values[2 * static_cast<size_t>(x)] = l_undef;
        lit_values[2 * static_cast<size_t>(x) + 1] = l_undef | l_false;
    }
    // Must come before the decision is pushed, so that the recorded index is that of the decision
    // itself.
    void new_decision_level() { trail_lim.push_back(static_cast<int32_t>(trail.size())); }

    void attach_clause(CRef cr);
    // Strict erases the two watchers now; otherwise the lists are just marked dirty and swept
    // before the next propagation.
    void detach_clause(CRef cr, bool strict);
    void remove_clause(CRef cr);
    bool locked(Clause c) const noexcept;
    CRef propagate();
    void analyze(CRef confl, bh::bh_vector<Lit>& out_learnt, int32_t& out_btlevel, uint32_t& out_lbd);
    // Relies on the seen flags of the clause being built and adds marks to analyze_toclear, so it
    // works only from within analyze.
    bool lit_redundant(Lit p, uint32_t abstract_levels);
    void minimise_with_binaries(bh::bh_vector<Lit>& out);
    void analyze_final(Lit p, bh::bh_vector<Lit>& out);
    void cancel_until(int32_t lvl);
    template <typename It>
    uint32_t compute_lbd(It begin, It end);
    void bump_var(Var v);
    void bump_clause(Clause c);
    void remove_satisfied(bh::bh_vector<CRef>& list);
    bool simplify();
    void rebuild_order_heap();
    bool vivify_all();
    void vivify_learnt(CRef cr);
    void vivify_analyze(CRef confl, bh::bh_vector<Lit>& out, bh::bh_vector<CRef>& reasons, bool true_reason);
    CRef vivify_propagate();
    void check_garbage();
    void relocate(CRef& cr, Arena& to);
    void sort_learnts_lbd();
    void sort_learnts_activity();

    bh::result_status search(int nof_conflicts);
    Lit pick_branch_lit();
    void adapt_solver();
    bool local_limit_reached(bh::events::timer& t);
    bool global_limit_reached() const;
    // Either limit spent, without stopping a timer.
    bool time_spent() const;

private:
    // Probe selects the vivification variant at compile time, so the ordinary propagation loop
    // pays nothing for the distinction.
    template <bool Probe>
    CRef propagate_from();
    void set_decision(Var v, bool on);
    void mark_failed(const char* what);
    void next_stamp();
    bool add_buffer_clause();
    bool add_clause_checked(bh::bh_vector<Lit>& ps);
    bool probe_literals(const bh::bh_vector<Lit>& lits, int phase_mode, bh::bh_vector<Lit>* out);
};

}  // namespace glcs
