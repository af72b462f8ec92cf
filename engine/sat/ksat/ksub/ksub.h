#pragma once
// The embedded CDCL sub-solver of a KSAT instance: a small solver over a
// handful of the instance's clauses, solved under assumptions and a tick
// budget, with model flipping and clausal cores that keep the callers' ids.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/random_generator.h"
#include "model/result_status.h"

namespace kis {

// Counters the sub-solver adds to its owner's statistics.
enum class ksub_counter : uint8_t {
    conflicts,
    decisions,
    flip,
    flipped,
    propagations,
    sat,
    solved,
    ticks,
    unknown,
    unsat,
};

// What the sub-solver needs of the instance that owns it.
class ksub_owner {
public:
    virtual void ksub_count(ksub_counter counter, uint64_t amount) noexcept = 0;
    // The owner's sub-solver tick count (shared by all its sub-solvers).
    virtual uint64_t ksub_tick_count() const noexcept = 0;
    // The owner's termination check with its mode.
    virtual bool ksub_terminate(int mode) noexcept = 0;
    // The owner's random engine; null draws nothing.
    virtual bh::random_engine_type* ksub_random() noexcept = 0;

protected:
    ~ksub_owner() = default;
};

// Receives the clauses of a computed core (external literals).
class i_lemma_extractor {
public:
    virtual ~i_lemma_extractor() = default;
    virtual void on_core_clause(bool learned, uint32_t size, const uint32_t* literals) = 0;
};

// "UNKNOWN", "SAT", ... or "wrong_status".
const char* sat_status_name(int status) noexcept;
// Logs "ksub fatal error: invalid API usage: %s"; the caller goes on.
void invalid_api_usage(const char* message) noexcept;

class ksub {
public:
    static constexpr uint32_t INVALID = 4294967295u;
    static constexpr uint64_t UNLIMITED = ~uint64_t(0);

    struct var_record {
        uint32_t level = 0;
        uint32_t reason = 0;
    };
    struct queue_link {
        uint32_t next = 0;
        uint32_t prev = 0;
        uint64_t stamp = 0;
    };

    ksub();
    ~ksub();
    ksub(const ksub&) = delete;
    ksub& operator=(const ksub&) = delete;

    // A new sub-solver bound to its owner; empty after a logged error.
    static std::shared_ptr<ksub> ksub_create(ksub_owner* owner);

    // ---- interface
    void clear();
    void track_antecedents();
    // An original clause of external literals, all but those equal to except.
    void add_clause_with_id(uint32_t id, size_t size, const uint32_t* literals, uint32_t except = INVALID);
    uint32_t new_reference();
    uint32_t import_literal(uint32_t external);
    void set_ticks_limit(uint64_t delta) noexcept;
    void assume(uint32_t external);
    int solve();
    int value(uint32_t external);
    bool flip_literal(uint32_t external);
    void randomize_phases();
    void shuffle_clauses();
    uint32_t compute_clausal_core(uint64_t* learned_count);
    // Calls f(id) for every original core clause in arena order.
    template <typename F>
    void traverse_core_ids(F&& f) {
        if (!check_status(21)) return;
        uint64_t r = 0;
        while (r < original_end) {
            if (!learned_flag(uint32_t(r)) && (arena[r + 2] & flag_core)) f(arena[r]);
            r += clause_words_at(uint32_t(r));
        }
    }
    void traverse_core_clauses(i_lemma_extractor* extractor);
    void shrink_to_clausal_core();
    void reset_incremental();
    bool check_status(int expected);
    void release_ksub() noexcept;

    // ---- support
    void enlarge_to_literal(uint32_t lit);
    void trace_clause(uint32_t, const char*) noexcept {}

    // ---- read access
    int get_status() const noexcept { return status; }
    bool tracking() const noexcept { return antecedents; }
    bool has_learned() const noexcept { return learned; }
    uint64_t get_ticks_limit() const noexcept { return ticks_limit; }
    uint64_t capacity() const noexcept { return size; }
    uint64_t literal_count() const noexcept { return lits; }
    uint32_t variable_count() const noexcept { return variables; }
    uint32_t inconsistent_clause() const noexcept { return inconsistent; }
    uint32_t failing_clause() const noexcept { return failing; }
    const std::vector<uint32_t>& core_clauses() const noexcept { return core; }
    const std::vector<uint32_t>& clause_words() const noexcept { return arena; }
    const std::vector<queue_link>& queue_links() const noexcept { return links; }
    uint32_t queue_first() const noexcept { return first; }
    uint32_t queue_last() const noexcept { return last; }
    // The owner's tick count, 0 without an owner.
    uint64_t ticks() const noexcept { return owner ? owner->ksub_tick_count() : 0; }

    ksub_owner* owner = nullptr;
    bool tracing = false;

private:
    static constexpr uint32_t flag_core = 1u;
    static constexpr uint32_t flag_learned = 2u;

    // search
    int propagate_units();
    // Propagates the trail; a conflicting clause or INVALID.
    uint32_t propagate_trail();
    uint32_t propagate_literal(uint32_t lit);
    void assign(uint32_t lit, uint32_t reason);
    int decide();
    void analyze(uint32_t conflict);
    void analyze_failing_assumption();
    void register_inconsistent(uint32_t conflict);
    void backtrack_to_root();
    void unassign(uint32_t lit) noexcept;
    uint32_t new_learned_clause();
    void connect_clause(uint32_t ref, uint32_t n);
    void move_to_end(uint32_t var);
    void count(ksub_counter c, uint64_t n) noexcept {
        if (owner) owner->ksub_count(c, n);
    }
    // A uniform number below n (32-bit draws); 0 without a random engine.
    uint32_t random_below(uint32_t n);
    bool learned_flag(uint32_t ref) const noexcept { return (arena[ref + 2] & flag_learned) != 0; }
    const uint32_t* clause_lits(uint32_t ref) const noexcept { return arena.data() + ref + 3; }
    uint32_t* clause_lits(uint32_t ref) noexcept { return arena.data() + ref + 3; }
    uint32_t clause_size(uint32_t ref) const noexcept { return arena[ref + 1]; }
    // Words of the clause at ref, antecedents included.
    uint64_t clause_words_at(uint32_t ref) const noexcept {
        return 3 + uint64_t(arena[ref + 1]) + ((antecedents && learned_flag(ref)) ? arena[ref] : 0);
    }

    uint8_t status = 0;
    bool antecedents = false;
    bool learned = false;
    uint32_t level = 0;
    uint32_t propagated = 0;
    uint32_t unassigned = 0;
    uint32_t inconsistent = INVALID;
    uint32_t failing = INVALID;
    uint64_t lits = 0;
    uint64_t evars = 0;
    uint64_t original_end = 0;
    uint32_t first = INVALID;
    uint32_t last = INVALID;
    uint64_t stamp = 0;
    uint32_t search = INVALID;
    uint64_t size = 0;
    uint32_t variables = 0;
    uint64_t counter = 1;
    uint64_t sentinel_a = ~uint64_t(0);
    uint64_t sentinel_b = ~uint64_t(0);

    std::vector<var_record> vars;
    std::vector<queue_link> links;
    std::vector<uint8_t> marks;
    std::vector<int8_t> values;  // per literal
    std::vector<uint8_t> phases;
    std::vector<uint32_t> import_map;
    std::vector<std::vector<uint32_t>> watches;  // per literal
    std::vector<uint32_t> analyzed;
    std::vector<uint32_t> assumptions;
    std::vector<uint32_t> core;
    std::vector<uint32_t> external_buffer;
    std::vector<uint32_t> export_map;
    std::vector<uint32_t> clause_buffer;
    std::vector<uint32_t> arena;
    std::vector<uint32_t> resolved;
    std::vector<uint32_t> trail;
    std::vector<uint32_t> units;
    // Clauses added unit or false under root values of an earlier solve.
    std::vector<uint32_t> pending;
    uint64_t ticks_limit = UNLIMITED;
};

}  // namespace kis
