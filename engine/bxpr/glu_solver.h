// Small CDCL SAT solver behind the satisfiability check of expressions:
// LBD-rated learnt clauses, dynamic restarts with blocking, a halving
// reduction schedule and a compacting 32-bit clause arena.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace glu {

using Var = int32_t;
using Lit = int32_t;  // 2 * var + sign, sign 1 = negated
constexpr Lit lit_Undef = -2;

using lbool = uint8_t;
constexpr lbool l_True = 0;
constexpr lbool l_False = 1;
constexpr lbool l_Undef = 2;

using CRef = uint32_t;
constexpr CRef CRef_Undef = 0xFFFFFFFFu;

inline Lit mk_lit(Var v, bool sign = false) { return v + v + (sign ? 1 : 0); }
inline Var lit_var(Lit p) { return p >> 1; }
inline bool lit_sign(Lit p) { return (p & 1) != 0; }

// Selection sort up to 15 elements, above that quicksort around the middle
// element with two inward scans: ties fall where this order puts them, which
// decides which of the equally useful learnt clauses a reduction drops.
template <typename T, typename Less>
void solver_sort(T* a, size_t n, Less less) {
    while (n > 15) {
        const T pivot = a[n / 2];
        size_t i = 0, j = n - 1;
        for (;;) {
            while (less(a[i], pivot)) ++i;
            while (less(pivot, a[j])) --j;
            if (i >= j) break;
            std::swap(a[i], a[j]);
            ++i;
            --j;
        }
        solver_sort(a, i, less);
        a += i;
        n -= i;
    }
    for (size_t i = 0; i + 1 < n; ++i) {
        size_t best = i;
        for (size_t j = i + 1; j < n; ++j)
            if (less(a[j], a[best])) best = j;
        std::swap(a[i], a[best]);
    }
}

// Growable array of 32-bit words holding the clauses.
//   word 0: mark (2 bits: 0 live, 1 deleted), learnt (1), can-be-deleted (1),
//           extra-word count (2)
//   word 1: size (21 bits), seen-in-conflict (1), relocated (1)
//   word 2: LBD (13 bits, values of 4096 or more stored as 4096)
//   word 3: reserved
//   literals, then for learnt clauses the activity (float)
class ClauseArena {
public:
    static constexpr uint32_t header_words = 4;
    static constexpr uint32_t max_lbd = 4096;

    ClauseArena();
    ~ClauseArena();
    ClauseArena(const ClauseArena&) = delete;
    ClauseArena& operator=(const ClauseArena&) = delete;

    void reserve_words(uint32_t words);  // capacity grown by the arena's rule
    CRef alloc(const Lit* lits, uint32_t n, bool learnt);
    void free_clause(CRef c);  // counts the clause's words as wasted
    void move_to(ClauseArena& to);  // adopt to's storage; to becomes empty

    uint32_t size() const { return size_; }
    uint32_t capacity() const { return cap_; }
    uint32_t wasted() const { return wasted_; }

    uint32_t* base(CRef c) { return mem_ + c; }
    const uint32_t* base(CRef c) const { return mem_ + c; }

    // Accessors of the clause at c.
    uint32_t csize(CRef c) const { return mem_[c + 1] & 0x1FFFFFu; }
    void set_csize(CRef c, uint32_t n) { mem_[c + 1] = (mem_[c + 1] & ~0x1FFFFFu) | (n & 0x1FFFFFu); }
    Lit* lits(CRef c) { return reinterpret_cast<Lit*>(mem_ + c + header_words); }
    const Lit* lits(CRef c) const { return reinterpret_cast<const Lit*>(mem_ + c + header_words); }
    uint32_t mark(CRef c) const { return mem_[c] & 3u; }
    void set_mark(CRef c, uint32_t m) { mem_[c] = (mem_[c] & ~3u) | (m & 3u); }
    bool learnt(CRef c) const { return (mem_[c] >> 2) & 1u; }
    bool can_be_del(CRef c) const { return (mem_[c] >> 3) & 1u; }
    void set_can_be_del(CRef c, bool b) { mem_[c] = b ? (mem_[c] | 8u) : (mem_[c] & ~8u); }
    uint32_t extra(CRef c) const { return (mem_[c] >> 4) & 3u; }
    bool seen(CRef c) const { return (mem_[c + 1] >> 21) & 1u; }
    void set_seen(CRef c, bool b) { mem_[c + 1] = b ? (mem_[c + 1] | (1u << 21)) : (mem_[c + 1] & ~(1u << 21)); }
    bool reloced(CRef c) const { return (mem_[c + 1] >> 22) & 1u; }
    CRef relocation(CRef c) const { return mem_[c + header_words]; }
    void set_relocation(CRef c, CRef to) {
        mem_[c + 1] |= (1u << 22);
        mem_[c + header_words] = to;
    }
    uint32_t lbd(CRef c) const { return mem_[c + 2] & 0x1FFFu; }
    void set_lbd(CRef c, uint32_t v) { mem_[c + 2] = (mem_[c + 2] & ~0x1FFFu) | (v >= max_lbd ? max_lbd : v); }
    float& activity(CRef c) { return *reinterpret_cast<float*>(mem_ + c + header_words + csize(c)); }
    float activity(CRef c) const { return *reinterpret_cast<const float*>(mem_ + c + header_words + csize(c)); }
    uint32_t words(CRef c) const { return header_words + csize(c) + extra(c); }

private:
    void grow_to(uint64_t min_cap);
    uint32_t* mem_ = nullptr;
    uint32_t size_ = 0;
    uint32_t cap_ = 0;
    uint32_t wasted_ = 0;
};

class Solver {
public:
    Solver();
    virtual ~Solver();
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;

    // sign: initial saved phase (true: first decided false); dvar: decision
    // variable. Returns the new variable's index.
    virtual Var new_var(bool sign = true, bool dvar = true);
    // Adds a clause at level 0; sorts and rewrites lits. False when the
    // solver is, or becomes, unsatisfiable.
    virtual bool add_clause(std::vector<Lit>& lits);
    virtual void garbage_collect();
    // l_True (model filled) or l_False. Leaves the solver at level 0.
    virtual lbool solve();
    virtual void reduce_db();
    virtual void relocate_all(ClauseArena& to);

    int32_t num_vars() const { return static_cast<int32_t>(assigns_.size()); }
    const std::vector<lbool>& model() const { return model_; }
    bool okay() const { return ok_; }
    uint64_t conflicts() const { return conflicts_; }
    uint64_t propagations() const { return propagations_; }
    uint64_t num_learnts() const { return learnts_.size(); }
    const ClauseArena& arena() const { return ca_; }

private:
    struct Watcher {
        CRef cref;
        Lit blocker;
    };
    struct VarData {
        CRef reason;
        int32_t level;
    };
    struct BoundedQueue {
        std::vector<uint32_t> elems;
        uint32_t first = 0;
        uint32_t last = 0;
        uint32_t max_size = 0;
        uint32_t count = 0;
        uint64_t sum = 0;
        void init(uint32_t n);
        void push(uint32_t x);
        bool full() const { return count == max_size; }
        uint32_t avg() const { return count ? static_cast<uint32_t>(sum / count) : 0; }
        void clear();
    };

    lbool value_var(Var v) const { return assigns_[v]; }
    lbool value(Lit p) const { return static_cast<lbool>(assigns_[p >> 1] ^ (p & 1)); }
    bool is_true(Lit p) const { return value(p) == l_True; }
    bool is_false(Lit p) const { return value(p) == l_False; }
    int32_t level(Var v) const { return vardata_[v].level; }
    CRef reason(Var v) const { return vardata_[v].reason; }
    int32_t decision_level() const { return static_cast<int32_t>(trail_lim_.size()); }

    void unchecked_enqueue(Lit p, CRef from);
    CRef propagate();
    void analyze(CRef confl, std::vector<Lit>& out_learnt, int32_t& out_btlevel, uint32_t& out_lbd);
    bool lit_redundant(Lit p, uint32_t abstract_levels);
    void minimise_with_binaries(std::vector<Lit>& out_learnt);
    uint32_t compute_lbd(const Lit* lits, uint32_t n);
    void cancel_until(int32_t level);
    lbool search();
    bool simplify();
    Lit pick_branch_lit();

    void attach_clause(CRef c);
    void detach_clause(CRef c);
    void remove_clause(CRef c);
    bool locked(CRef c) const;
    bool satisfied(CRef c) const;
    void remove_satisfied(std::vector<CRef>& cs);
    void clean_watches();
    void check_garbage();
    void reloc(CRef& cr, ClauseArena& to);

    void var_bump(Var v);
    void var_bump(Var v, double inc);
    void cla_bump(CRef c);
    void var_decay() { var_inc_ /= var_decay_; }
    void cla_decay() { cla_inc_ /= clause_decay_; }

    // heap
    bool heap_contains(Var v) const { return heap_index_[v] >= 0; }
    void heap_insert(Var v);
    Var heap_remove_max();
    void heap_up(int32_t i);
    void heap_down(int32_t i);
    void heap_rebuild();
    bool heap_less(Var a, Var b) const { return activity_[a] > activity_[b]; }

    // constants
    const double K_ = 0.8;
    const double R_ = 1.4;
    const double size_lbd_queue_ = 50;
    const double size_trail_queue_ = 5000;
    const uint64_t lower_bound_for_blocking_restart_ = 10000;
    const uint32_t first_reduce_db_ = 2000;
    const uint32_t inc_reduce_db_ = 300;
    const uint32_t special_inc_reduce_db_ = 1000;
    const uint32_t lb_lbd_frozen_clause_ = 30;
    const uint32_t lb_size_minimizing_clause_ = 30;
    const uint32_t lb_lbd_minimizing_clause_ = 6;
    const double max_var_decay_ = 0.95;
    const double clause_decay_ = 0.999;
    const double garbage_frac_ = 0.2;

    // per variable
    std::vector<lbool> assigns_;
    std::vector<VarData> vardata_;
    std::vector<double> activity_;
    std::vector<uint8_t> polarity_;
    std::vector<uint8_t> decision_;
    std::vector<uint8_t> seen_;
    std::vector<uint32_t> stamp_;
    std::vector<int32_t> heap_index_;
    std::vector<Var> heap_;

    // per literal
    std::vector<std::vector<Watcher>> watches_;
    std::vector<std::vector<Watcher>> watches_bin_;
    std::vector<uint8_t> dirty_;
    std::vector<uint8_t> dirty_bin_;
    std::vector<Lit> dirties_;
    std::vector<Lit> dirties_bin_;

    std::vector<Lit> trail_;  // one slot per variable; trail_size_ in use
    int32_t trail_size_ = 0;
    std::vector<int32_t> trail_lim_;
    int32_t qhead_ = 0;

    std::vector<CRef> clauses_;
    std::vector<CRef> learnts_;
    ClauseArena ca_;

    bool ok_ = true;
    std::vector<lbool> model_;
    double var_inc_ = 1.0;
    double cla_inc_ = 1.0;
    double var_decay_ = 0.8;
    uint64_t conflicts_ = 0;
    uint64_t propagations_ = 0;
    float sum_lbd_ = 0;
    uint32_t nb_clauses_before_reduce_;
    uint32_t cur_restart_ = 1;
    int32_t simp_db_assigns_ = -1;
    int64_t simp_db_props_ = 0;
    uint64_t clauses_literals_ = 0;
    uint64_t learnts_literals_ = 0;
    uint32_t stamp_counter_ = 0;
    BoundedQueue lbd_queue_;
    BoundedQueue trail_queue_;

    // scratch
    std::vector<Lit> add_tmp_;
    std::vector<Lit> learnt_clause_;
    std::vector<Lit> analyze_stack_;
    std::vector<Lit> analyze_toclear_;
    std::vector<Var> last_decision_level_;
    std::vector<uint32_t> perm_;
};

}  // namespace glu
