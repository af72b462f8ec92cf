/*
 * Declares encoders that turn a constraint into clauses behind the one Encoder interface. encode
 * reads the constraint and gets the clause database and the source of auxiliary variables by
 * reference; cost_estimate sees the constraint alone and so has no database to write to. The
 * encoders hold their vectors as members and neither method is const, so an object must be treated
 * as carrying state between calls. AMOIncrementalData stands apart: it keeps the literals for
 * bounds that arrive later.
 */
#pragma once
// At-most-one encoders.

#include <cstdint>
#include <memory>
#include <vector>

#include "pbl/encoder.h"

namespace PBL {

// Pairwise.
class Naive_amo_encoder : public Encoder {
public:
    // The shared pointer is taken by value and moved into the base, so a caller that passes a copy
    // shares one config object with the encoder.
    explicit Naive_amo_encoder(std::shared_ptr<PBConfigClass> config) : Encoder(std::move(config)) {}
    ~Naive_amo_encoder() override = default;
    void encode(const SimplePBConstraint& pbconstraint, ClauseDatabase& formula, AuxVarManager& aux) override;
    int64_t cost_estimate(const SimplePBConstraint& pbconstraint) override;

private:
    std::vector<int32_t> literals;
};

// Nested.
class AMO_Encoder : public Encoder {
public:
    explicit AMO_Encoder(std::shared_ptr<PBConfigClass> config) : Encoder(std::move(config)) {}
    ~AMO_Encoder() override = default;
    void encode(const SimplePBConstraint& pbconstraint, ClauseDatabase& formula, AuxVarManager& aux) override;
    int64_t cost_estimate(const SimplePBConstraint& pbconstraint) override;

private:
    // Takes the list by non-const reference, so it may change the caller's vector; do not rely on
    // the contents of lits after a call.
    void encode_intern(std::vector<int32_t>& lits, ClauseDatabase& formula, AuxVarManager& aux);
    std::vector<int32_t> literals;
};

// Sequential ladder.
class BDD_Seq_Amo : public Encoder {
public:
    explicit BDD_Seq_Amo(std::shared_ptr<PBConfigClass> config) : Encoder(std::move(config)) {}
    ~BDD_Seq_Amo() override = default;
    void encode(const SimplePBConstraint& pbconstraint, ClauseDatabase& formula, AuxVarManager& aux) override;
    int64_t cost_estimate(const SimplePBConstraint& pbconstraint) override;

private:
    std::vector<int32_t> literals;
    std::vector<int32_t> ladder;
};

class Bimander_amo_encoding : public Encoder {
public:
    explicit Bimander_amo_encoding(std::shared_ptr<PBConfigClass> config) : Encoder(std::move(config)) {}
    ~Bimander_amo_encoding() override = default;
    void encode(const SimplePBConstraint& pbconstraint, ClauseDatabase& formula, AuxVarManager& aux) override;
    int64_t cost_estimate(const SimplePBConstraint& pbconstraint) override;

private:
    std::vector<int32_t> literals;
    std::vector<std::vector<int32_t>> groups;
    std::vector<int32_t> bits;
    // These integers start at zero because the constructor only forwards config; useful values can
    // come only from a later call.
    int32_t m = 0;
    int32_t nBits = 0;
    int32_t two_pow_nbits = 0;
    int32_t k = 0;
};

class commander_encoding : public Encoder {
public:
    // Defined out of line, unlike the constructors above: the integer member below has no
    // initialiser, so this body must set it before a method reads it.
    explicit commander_encoding(std::shared_ptr<PBConfigClass> config);
    ~commander_encoding() override = default;
    void encode(const SimplePBConstraint& pbconstraint, ClauseDatabase& formula, AuxVarManager& aux) override;
    int64_t cost_estimate(const SimplePBConstraint& pbconstraint) override;

private:
    int32_t k;
    std::vector<int32_t> current_literals;
    std::vector<int32_t> group;
    std::vector<int32_t> next_literals;
};

class k_Product : public Encoder {
public:
    explicit k_Product(std::shared_ptr<PBConfigClass> config);
    ~k_Product() override = default;
    void encode(const SimplePBConstraint& pbconstraint, ClauseDatabase& formula, AuxVarManager& aux) override;
    int64_t cost_estimate(const SimplePBConstraint& pbconstraint) override;

private:
    // The input is const here, unlike in AMO_Encoder::encode_intern, so the caller's list stays as
    // it was.
    void encode_intern(const std::vector<int32_t>& lits, ClauseDatabase& formula, AuxVarManager& aux);
    // Has no default, so like the next field it is indeterminate until the constructor sets it.
    int32_t minimum_lit_count_for_splitting;
    int32_t k;
    std::vector<int32_t> literals;
};

class Binary_AMO_Encoder : public Encoder {
public:
    explicit Binary_AMO_Encoder(std::shared_ptr<PBConfigClass> config) : Encoder(std::move(config)) {}
    ~Binary_AMO_Encoder() override = default;
    void encode(const SimplePBConstraint& pbconstraint, ClauseDatabase& formula, AuxVarManager& aux) override;
    int64_t cost_estimate(const SimplePBConstraint& pbconstraint) override;

private:
    std::vector<int32_t> literals;
    std::vector<int32_t> bits;
    int32_t nBits = 0;
    int32_t two_pow_nbits = 0;
    int32_t k = 0;
};

// Literals of an incremental at-most-one constraint; a new lower bound adds
// the clause of all of them.
class AMOIncrementalData : public IncrementalData {
public:
    // Copies the list, so this object stays valid after the source vector is reused or freed.
    explicit AMOIncrementalData(const std::vector<int32_t>& literals) : literals(literals) {}
    // conditionals come by value, so an implementation can change its copy without touching the
    // caller's.
    void encode_new_geq(int64_t new_geq, ClauseDatabase& formula, AuxVarManager& aux,
                        std::vector<int32_t> conditionals) override;
    void encode_new_leq(int64_t new_leq, ClauseDatabase& formula, AuxVarManager& aux,
                        std::vector<int32_t> conditionals) override;

    std::vector<int32_t> literals;
};

}  // namespace PBL
