#pragma once
// Proof file writer: every derived clause becomes one addition in LRAT,
// FRAT or DRAT form (text or binary) or one VeriPB step. Nothing in the
// engine attaches it; whoever does opens the file and picks the form.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sat/cdst/proof/proof.h"

namespace bh::fs {
class i_file;
}

namespace cdst {

class Tracer final : public Observer {
public:
    // A null or closed file makes a tracer that writes nothing and warns.
    // Form precedence: veri_pb, then frat, then lrat, else DRAT; binary
    // applies to the three clausal forms only.
    Tracer(std::shared_ptr<bh::fs::i_file> file, std::string file_name, bool binary, bool lrat, bool frat,
           bool veri_pb);
    ~Tracer() override;
    Tracer(const Tracer&) = delete;
    Tracer& operator=(const Tracer&) = delete;

    // Number of input clauses; opens the VeriPB proof with its header.
    void set_first_id(uint32_t input_clauses);

    // One derived clause with its antecedent chain.
    bool add_derived_clause(const raw_clause& clause, const clause_chain& chain);
    // A derived clause without chain: written with an empty one.
    bool add_derived_clause(const raw_clause& clause) override;
    // Input clauses are implied by the proof's formula: nothing written.
    bool add_input_clause(const raw_clause& clause) override;
    // In LRAT form the id waits for the next addition's deletion line;
    // other forms carry no deletions.
    bool delete_clause(const raw_clause& clause) override;
    // Keeps no clause list: false, without effect.
    bool finalize_clause(const raw_clause& clause) override;

    // The VeriPB conclusion for the empty clause's id; written once, and
    // only for a derived empty clause (id not 0).
    void conclude_unsat(uint32_t empty_clause_id);

    uint64_t added() const noexcept { return added_; }
    uint32_t latest_id() const noexcept { return latest_id_; }
    const std::vector<uint32_t>& pending_deleted_ids() const noexcept { return pending_deleted_ids_; }
    const std::string& file_name() const noexcept { return file_name_; }

private:
    bool has_file() const noexcept;
    bool write_lrat_addition(const raw_clause& clause, const clause_chain& chain);
    bool write_frat_addition(const raw_clause& clause, const clause_chain& chain);
    bool write_drat_addition(const raw_clause& clause);
    bool write_veripb_step(const raw_clause& clause, const clause_chain& chain);
    bool write_veripb_header(uint32_t input_clauses);
    bool flush_deleted_ids();

    // Binary output goes into out_; write_out hands it to the file.
    bool put_binary_lit(int32_t lit);
    bool put_binary_literals(const raw_clause& clause);
    void put_number(uint64_t value);
    void put_byte(uint8_t byte) { out_.push_back(static_cast<char>(byte)); }
    // Text output.
    void put_text(const char* text);
    void put_unsigned(uint64_t value);
    void put_signed(int64_t value);
    // Writes out_ in one call and empties it; true when every byte went out
    // (binary) or at least one did (text).
    bool write_out(bool whole);

    std::shared_ptr<bh::fs::i_file> file_;
    std::string file_name_;
    bool binary_;
    bool lrat_;
    bool frat_;
    bool veri_pb_;
    bool concluded_ = false;
    uint64_t added_ = 0;
    uint32_t latest_id_ = 0;
    std::vector<uint32_t> pending_deleted_ids_;
    std::string out_;
};

}  // namespace cdst
