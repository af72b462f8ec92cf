#pragma once
// The CDST solver facade: one instance of the CDCL engine (its external
// literal layer and its internal state) behind a state-checked API of
// DIMACS literals. An operation called in a state that does not allow it
// logs an error naming the state and returns false or 0.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/result_status.h"
#include "sat/cdst/external/iterators.h"

namespace bh::sat {
class cnf_parser;
}
namespace bh::wit {
class witness_data;
}

namespace cdst {

class External;
class InternalState;
class ExternalPropagator;

// One bit per state; READY, VALID and INVALID are masks, never a state.
enum class main_state : int32_t {
    INITIALIZING = 1,
    CONFIGURING = 2,
    UNKNOWN = 4,
    ADDING = 8,
    SOLVING = 16,
    SATISFIED = 32,
    UNSATISFIED = 64,
    DELETING = 128,
    READY = 102,
    VALID = 110,
    INVALID = 129,
};

// The state names above; "wrong_main_state" for any other value.
const char* main_state_name(int32_t value) noexcept;

// Counts clauses and their largest variable.
class ClauseCounter final : public ClauseIterator {
public:
    bool clause(const std::vector<int>& literals) override;
    int largest_variable = 0;
    uint64_t count = 0;
};

// Appends each clause as "<lit> ... 0\n".
class ClauseStringWriter final : public ClauseIterator {
public:
    explicit ClauseStringWriter(std::string& out) : text(out) {}
    bool clause(const std::vector<int>& literals) override;
    std::string& text;
};

// Appends each pair as "<clause lits> 0 <witness lits> 0\n".
class WitnessStringWriter final : public WitnessIterator {
public:
    explicit WitnessStringWriter(std::string& out) : text(out) {}
    bool witness(const std::vector<int>& clause, const std::vector<int>& witness) override;
    std::string& text;
    uint64_t count = 0;
};

class cd_solver {
public:
    // All fields empty, state 0; then the engine objects and the witness
    // record are made. Call reset before any other operation.
    cd_solver();
    ~cd_solver();
    cd_solver(const cd_solver&) = delete;
    cd_solver& operator=(const cd_solver&) = delete;

    // INITIALIZING, clears the witness, reads cdst.check_internal and
    // cdst.check_proof, then CONFIGURING. Always true.
    bool reset();
    // Leaves the current state for UNKNOWN (wiring the proof checkers on
    // the first exit from CONFIGURING, dropping the assumptions after a
    // result).
    void enter_unknown_state();
    // UNKNOWN and external variables up to max_var. False when the tables
    // cannot be reserved.
    bool reserve_vars(int max_var);
    // A one-shot limit of the next solve: "terminate", "conflicts",
    // "decisions", "preprocessing", "localsearch".
    void limit(const char* name, int value);
    // One literal of the open clause; 0 ends it. The engine's answer, or
    // false when refused.
    bool add(int lit);
    // Whole clauses, each ending in 0, as by add for every literal; a
    // formula loaded at once gets its watches in one pass. released runs
    // once lits is no longer read.
    bool add_clauses(const std::vector<int32_t>& lits, const std::function<void()>& released = nullptr);
    // An add failed for memory: the clauses are incomplete until reset.
    bool memory_failed() const noexcept { return memory_failed_; }
    // An assumption for the next solve.
    bool assume(int lit);
    // 10, 20 or 0 (also 0 when refused); 101 after an add failed for memory.
    int solve();
    // solve without the check for an open clause.
    int solve_and_set_state();
    // Whether lit belongs to the failing assumptions (UNSATISFIED only).
    bool failed(int lit);
    // lit when true in the model, -lit when false (SATISFIED only; 0 when
    // refused).
    int literal_value(int lit);
    // Largest external variable (0 when neither valid nor solving).
    int variable_count();
    // Phase hints of lit's variable.
    void set_phase(int lit);
    void clear_phase(int lit);
    bool connect_external_propagator(std::shared_ptr<ExternalPropagator> propagator);

    // Reading, writing and reporting.
    // Reads the reader record's CNF file into its clause store (CONFIGURING
    // only).
    bool read_dimacs();
    // Reads a solution file and checks it against the input clauses: 10,
    // 20, or 101 on a wrong state or a file that does not parse.
    bh::result_status read_solution(const std::string& file_name);
    // Fills the witness record from the model and prints it.
    bool print_witness(bh::result_status status);
    // The current clause set as DIMACS; the header states at least
    // least_max_var variables.
    bool write_dimacs(const std::string& path, int least_max_var);
    // The extension stack as "<clause> 0 <witness> 0" lines.
    bool write_extension(const std::string& path);
    void print_statistics();
    // "----- -------------------- [SECTION = <title>] ---..." at info level.
    void section(const char* title);

    // State checks; each logs its error when it fails.
    bool require_valid_state() const;
    bool require_ready_state() const;
    bool require_valid_or_solving_state() const;
    bool require_valid_lit(int lit) const;
    // Stores a value with exactly one bit set; any other value is refused
    // with a warning and leaves the state unchanged.
    bool set_state(main_state state);

    int32_t get_state() const noexcept { return state_; }
    bool is_adding() const noexcept { return adding_; }
    const std::string& get_name() const noexcept { return name_; }
    void set_name(const std::string& name) { name_ = name; }
    // Path of the input file, empty for a clause store handed in.
    const std::string& get_input_path() const noexcept { return input_path_; }
    void set_input_path(const std::string& path) { input_path_ = path; }
    const std::shared_ptr<bh::sat::cnf_parser>& get_reader() const noexcept { return reader_; }
    void set_reader(std::shared_ptr<bh::sat::cnf_parser> reader) { reader_ = std::move(reader); }
    const std::shared_ptr<bh::wit::witness_data>& get_witness() const noexcept { return witness_; }
    const std::shared_ptr<InternalState>& get_internal() const noexcept { return internal_; }
    const std::shared_ptr<External>& get_external() const noexcept { return external_; }
    bool get_check_internal() const noexcept { return check_internal_; }
    bool get_check_proof() const noexcept { return check_proof_; }
    bool has_cubes() const noexcept { return has_cubes_; }
    void set_has_cubes(bool value) noexcept { has_cubes_ = value; }
    // Cube literals, each cube closed by a 0.
    std::vector<int32_t>& cubes() noexcept { return cubes_; }

private:
    bool init_memory();
    void clear_witness();
    void drop_assumptions();

    std::string name_;
    std::string input_path_;
    bool adding_ = false;
    bool memory_failed_ = false;
    int32_t state_ = 0;
    std::shared_ptr<bh::sat::cnf_parser> reader_;
    std::shared_ptr<bh::wit::witness_data> witness_;
    std::shared_ptr<InternalState> internal_;
    std::shared_ptr<External> external_;
    bool check_internal_ = false;
    bool check_proof_ = false;
    bool has_cubes_ = false;
    std::vector<int32_t> cubes_;
};

}  // namespace cdst
