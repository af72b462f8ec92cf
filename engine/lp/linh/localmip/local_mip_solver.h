#pragma once
// Local MIP search: weighted local search over the at-most constraints of a
// MIP, one variable change per step. Repairs a simple starting assignment,
// then improves it while it stays feasible; the best checked solution is
// handed back in the MIP's columns. One object serves one run.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "framework/random_generator.h"
#include "framework/timer.h"
#include "lp/linh/localmip/local_mip_model.h"

namespace bh::linhg {

// Outcome of a run, numbered as the solver backend numbers model statuses.
enum class local_mip_status : int { not_set = 0, load_error = 1, time_limit = 13 };

struct local_mip_params {
    double feasTol = 1e-6;
    double objStep = 1e-4;
    double verifyObjTol = 1e-3;
    double relTimeout = 1.0;
    double absTimeout = 60.0;
    double speedLb = 0.05;
    size_t smoothProbability = 3;
    size_t tabuBase = 3;
    size_t tabuVariation = 10;
    size_t sampleUnsat = 12;
    size_t bmsUnsatInfeas = 2000;
    size_t bmsUnsatFeas = 3000;
    size_t sampleSat = 20;
    size_t bmsSat = 190;
    size_t bmsFlip = 20;
    size_t bmsRandom = 150;
};

// Where the info and warning texts of a run go; by default the engine log
// under the unit linh.
struct local_mip_log {
    void (*info)(const char* text) = nullptr;
    void (*warning)(const char* text) = nullptr;
};
void local_mip_default_info(const char* text);
void local_mip_default_warning(const char* text);

// Window of the latest recorded objectives: their average improvement speed
// in percent per second.
struct local_mip_progress {
    size_t windowSize = 10;
    double speedLb = 0.0;
    double speedSum = 0.0;
    double avgSpeed = 0.0;
    std::deque<std::pair<double, double>> points;  // objective, seconds
    bool dropFirst = true;

    // Appends a point unless the newest one has the same time (with more
    // than one point held); then update.
    void add_point(double objective, double seconds);
    void update();
    // Detail lines into the message ring.
    void report() const;
    static double speed(const std::pair<double, double>& p, const std::pair<double, double>& q);
};

struct local_mip_variable_state {
    double nowValue = 0.0;
    double bestValue = 0.0;
    size_t allowIncStep = 0;
    size_t allowDecStep = 0;
    size_t lastIncStep = 0;
    size_t lastDecStep = 0;
};

struct local_mip_constraint_state {
    size_t weight = 1;
    size_t posInUnsatConIdxs = 0;
    double RHS = 0.0;
    double LHS = 0.0;
    double feasTol = 0.0;
};

class local_mip_solver {
public:
    explicit local_mip_solver(const local_mip_params& params, local_mip_log log = {});

    // Builds the model, searches with seed 2823 and no target; a checked
    // solution (one entry per column) and its objective in the model's own
    // sense are written only with not_set.
    static local_mip_status run(const local_mip_params& params, const local_mip_lp& lp, std::vector<double>& solution,
                                double& objective, local_mip_log log = {});

    // --- model ---
    bool load_model(const local_mip_lp& lp);
    void add_term(size_t con, double coeff, size_t col);
    bool eliminate_fixed_variables();
    bool classify_variables();
    void clear_model();

    // --- search ---
    bool search(int seed, double target);
    void init_search(int seed);
    void init_state();
    void record_solution();
    bool verify_solution();
    void report_solution(std::vector<double>& solution);

    // --- moves ---
    void apply_move(size_t v, double d);
    int64_t score_move(const local_mip_variable& var, double d);
    bool lift_move();
    bool tight_move_unsat();
    bool tight_move_sat(std::vector<bool>& bits, std::vector<size_t>& marked);
    bool flip_move(std::vector<bool>& bits, std::vector<size_t>& marked);
    void random_move();
    // r(n): a signed 32-bit draw, sign-extended, taken modulo n.
    uint64_t random_index(uint64_t n);

    // The change of v that brings constraint c (coefficient a) to its bound;
    // on_satisfied picks the bound rule of satisfied constraints.
    double tight_delta(size_t v, size_t c, double a, bool on_satisfied) const;
    bool is_violated(size_t c) const noexcept {
        return conState[c].LHS >= conState[c].RHS + conState[c].feasTol;
    }
    // Objective of the best solution in the model's own sense (offset excluded).
    double best_objective() const noexcept { return (bestOBJ + varTable.objBias) * conTable.MIN; }

    // A feasible assignment is recorded when none was, or when its objective
    // is at least objStep below the best.
    bool improves_best() const noexcept { return !isFoundFeasible || conState[0].RHS >= conState[0].LHS; }

    // Test hook: while set, every applied move is appended.
    std::vector<std::pair<size_t, double>>* moveTrace = nullptr;
    // Number of scored candidates.
    size_t scoreCount = 0;

    // Model.
    local_mip_constraint_table conTable;
    local_mip_variable_table varTable;
    std::vector<size_t> fixedIdxs;

    // Move state.
    std::vector<local_mip_variable_state> varState;
    std::vector<local_mip_constraint_state> conState;
    std::vector<size_t> unsatConIdxs;
    std::vector<size_t> tempUnsatConIdxs;
    std::vector<size_t> tempSatConIdxs;
    std::vector<uint8_t> sampleSet;  // membership by constraint, cleared over tempSatConIdxs
    std::vector<size_t> tempVarIdxs;
    std::vector<double> tempDeltas;
    std::vector<double> lowerDeltaInLiftMove;
    std::vector<double> upperDeltaInLifiMove;
    std::vector<bool> scoreTable;
    std::vector<size_t> scoreMarked;
    std::vector<size_t> binaryIdx;
    std::vector<size_t> affectedVar;      // members, in the order met
    std::vector<uint8_t> affectedMark;    // membership by variable
    size_t curStep = 0;
    bool isFoundFeasible = false;
    bool isKeepFeas = false;
    int64_t subscore = 0;

    // Search state.
    double bestOBJ = 0.0;
    double lastImproveTime = 0.0;
    bool isVerified = false;
    bool isBest = false;
    size_t iterations = 0;
    size_t solutionsFound = 0;
    events::timer timer;
    local_mip_progress progress;

    local_mip_params params;
    local_mip_log log;
    std::shared_ptr<random_generator_impl> rng;

private:
    // The constraint's sum at the current or the best values.
    double sum_at(const local_mip_constraint& con, double local_mip_variable_state::*value) const noexcept {
        double sum = 0.0;
        for (size_t k = 0; k < con.coeffSet.size(); ++k) sum += con.coeffSet[k] * (varState[con.varIdxSet[k]].*value);
        return sum;
    }
    // Appends the tight changes of c's terms that pass the tabu filter.
    void propose(size_t c, bool on_satisfied);
    void lift_range(size_t term);
    void partial_shuffle(size_t cap);
    // Best candidate of the list's first n entries; bits skip binaries met before.
    size_t pick_best(size_t n, int64_t start, std::vector<bool>* bits, std::vector<size_t>* marked, int64_t& best);
    bool stop_check(const char* place);
    void set_bound_from_single_term(local_mip_constraint& con);
    void info(const char* text) const;
    void warning(const char* text) const;
};

}  // namespace bh::linhg
