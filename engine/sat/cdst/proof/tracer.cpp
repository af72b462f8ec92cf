/*
 * Writes derived clauses to a proof file as VeriPB, FRAT, LRAT or DRAT, the last three in text or
 * binary form. Each record is put together in one output buffer by the small put functions and
 * then written and emptied in a single step. In LRAT, deleted ids are collected and go out as one
 * record ahead of the next addition. The id of the first clauses should be set before any
 * addition, since it starts the id count and, for VeriPB, writes the header.
 */
#include "sat/cdst/proof/tracer.h"

#include <charconv>
#include <utility>

#include "framework/file_system.h"
#include "framework/log.h"

namespace cdst {

namespace {
constexpr uint8_t byte_add = 0x61;     // 'a'
constexpr uint8_t byte_delete = 0x64;  // 'd'
constexpr uint8_t byte_hints = 0x6c;   // 'l'
constexpr uint8_t byte_end = 0x00;

// A clause id inside a hint or deletion list is written like a positive literal.
constexpr uint64_t listed_id(uint32_t id) noexcept { return 2 * static_cast<uint64_t>(id); }
}  // namespace

Tracer::Tracer(std::shared_ptr<bh::fs::i_file> file, std::string file_name, bool binary, bool lrat, bool frat,
               bool veri_pb)
    : file_(std::move(file)),
      file_name_(std::move(file_name)),
      binary_(binary),
      lrat_(lrat),
      frat_(frat),
      veri_pb_(veri_pb) {
    // The buffer is reused for every record and grows past this size when a clause or chain is
    // long.
    out_.reserve(256);
}

Tracer::~Tracer() = default;

bool Tracer::has_file() const noexcept { return file_ && file_->is_open(); }

void Tracer::set_first_id(uint32_t input_clauses) {
    // Set even without a file, and used by a text deletion record that comes before the first
    // addition.
    latest_id_ = input_clauses;
    if (!has_file()) {
        BH_LOG(bh::logs::warning, bh::logs::unit_cdst, "Tracer file for set_first not found. File: <%s>",
               file_name_.c_str());
        return;
    }
    if (veri_pb_) write_veripb_header(input_clauses);
}

// A missing file is logged but still answered with true, so an absent proof file does not count as
// a failed clause.
bool Tracer::add_derived_clause(const raw_clause& clause, const clause_chain& chain) {
    if (!has_file()) {
        BH_LOG(bh::logs::warning, bh::logs::unit_cdst, "Tracer file not found. File: <%s>", file_name_.c_str());
        return true;
    }
    // When several format flags are set, VeriPB wins over FRAT and FRAT over LRAT; DRAT is what
    // remains and drops the chain. VeriPB output is text even when the binary flag is set.
    if (veri_pb_)
        write_veripb_step(clause, chain);
    else if (frat_)
        write_frat_addition(clause, chain);
    else if (lrat_)
        write_lrat_addition(clause, chain);
    else
        write_drat_addition(clause);
    ++added_;
    return true;
}

bool Tracer::add_derived_clause(const raw_clause& clause) {
    // With this empty chain an LRAT or FRAT record keeps its hint section, holding just the
    // terminator.
    static const clause_chain no_chain;
    return add_derived_clause(clause, no_chain);
}

bool Tracer::add_input_clause(const raw_clause&) { return true; }

bool Tracer::delete_clause(const raw_clause& clause) {
    // The id is enough because LRAT deletes by id. The other formats record no deletion here.
    if (lrat_ && !frat_ && !veri_pb_ && has_file()) pending_deleted_ids_.push_back(clause.id);
    return true;
}

bool Tracer::finalize_clause(const raw_clause&) { return false; }

void Tracer::conclude_unsat(uint32_t empty_clause_id) {
    // Only a derived empty clause is concluded, once: "conclusion UNSAT : 0"
    // would claim a refutation that no solve made, and a second conclusion
    // after the first makes the whole proof file invalid.
    if (!has_file() || !veri_pb_ || empty_clause_id == 0 || concluded_) return;
    concluded_ = true;
    put_text("output NONE\nconclusion UNSAT : ");
    put_unsigned(empty_clause_id);
    put_text(" \nend pseudo-Boolean proof\n");
    write_out(false);
}

bool Tracer::write_lrat_addition(const raw_clause& clause, const clause_chain& chain) {
    bool ok = true;
    // Has to run before latest_id_ changes, because a text deletion record opens with the id of
    // the addition that precedes it.
    if (!pending_deleted_ids_.empty()) ok = flush_deleted_ids();
    latest_id_ = clause.id;
    if (binary_) {
        put_byte(byte_add);
        put_number(clause.id);
        // The call stands on the left so that an earlier failure cannot skip writing the literals;
        // the returns below follow the same order.
        ok = put_binary_literals(clause) && ok;
        put_byte(byte_end);
        for (uint32_t id : chain) put_number(listed_id(id));
        put_byte(byte_end);
        return write_out(true) && ok;
    }
    put_unsigned(clause.id);
    put_text("  ");
    clause.append_literals(out_);
    put_text("0\n");
    for (uint32_t id : chain) {
        put_unsigned(id);
        put_text(" ");
    }
    put_text("0\n");
    return write_out(false) && ok;
}

bool Tracer::flush_deleted_ids() {
    bool ok;
    if (binary_) {
        put_byte(byte_delete);
        for (uint32_t id : pending_deleted_ids_) put_number(listed_id(id));
        put_byte(byte_end);
        ok = write_out(true);
    } else {
        // With 9 as the latest id and 3 and 4 pending, the line reads 9  d 3  4  0.
        put_unsigned(latest_id_);
        put_text("  d ");
        for (uint32_t id : pending_deleted_ids_) {
            put_unsigned(id);
            put_text("  ");
        }
        put_text("0\n");
        ok = write_out(false);
    }
    // The ids are dropped even if the write failed, so they are not repeated in a later record.
    pending_deleted_ids_.clear();
    return ok;
}

bool Tracer::write_frat_addition(const raw_clause& clause, const clause_chain& chain) {
    if (binary_) {
        put_byte(byte_add);
        put_number(clause.id);
        const bool ok = put_binary_literals(clause);
        put_byte(byte_end);
        // The hint section is written even for an empty chain and then holds only its end byte.
        put_byte(byte_hints);
        for (uint32_t id : chain) put_number(listed_id(id));
        put_byte(byte_end);
        return write_out(true) && ok;
    }
    put_text("a ");
    put_unsigned(clause.id);
    put_text("  ");
    clause.append_literals(out_);
    put_text("0\n  l ");
    for (uint32_t id : chain) {
        put_unsigned(id);
        put_text("  ");
    }
    put_text("0\n");
    return write_out(false);
}

bool Tracer::write_drat_addition(const raw_clause& clause) {
    if (binary_) {
        put_byte(byte_add);
        const bool ok = put_binary_literals(clause);
        put_byte(byte_end);
        return write_out(true) && ok;
    }
    clause.append_literals(out_);
    put_text("0\n");
    return write_out(false);
}

bool Tracer::write_veripb_step(const raw_clause& clause, const clause_chain& chain) {
    put_text("pol ");
    if (chain.size() > 0) {
        put_unsigned(chain[chain.size() - 1]);
        // Runs from the conflicting clause at the end of the chain back to the front, undoing the
        // propagation order. For the chain 3 5 9 the operands come out as 9, 5, 3, with an
        // addition and a saturation after each one but the first. A chain of one id skips the
        // loop.
        for (size_t i = chain.size() - 1; i-- > 0;) {
            put_text(" ");
            put_unsigned(chain[i]);
            put_text("  + s");
        }
    }
    put_text("\ne -1 ");
    // A clause becomes a sum of literals with coefficient 1 that must reach 1: the literals 4 -7
    // give 1 x4 1 ~x7 >= 1. The empty clause leaves an empty sum, which is a contradiction.
    for (int32_t lit : clause.literals) {
        put_text(lit < 0 ? "1 ~x" : "1 x");
        // Widened before the negation because the smallest 32-bit value has no positive
        // counterpart in 32 bits.
        put_signed(lit < 0 ? -static_cast<int64_t>(lit) : lit);
        put_text(" ");
    }
    put_text(">= 1 ;\n");
    return write_out(false);
}

bool Tracer::write_veripb_header(uint32_t input_clauses) {
    put_text("pseudo-Boolean proof version 2.0\nf ");
    put_unsigned(input_clauses);
    put_text("\n");
    return write_out(false);
}

bool Tracer::put_binary_lit(int32_t lit) {
    if (!binary_ || !has_file()) {
        BH_LOG(bh::logs::warning, bh::logs::unit_cdst,
               "Tracer is not in binary mode or file not found. File: <%s>", file_name_.c_str());
        return false;
    }
    const int64_t l = lit;
    // The sign goes into the lowest bit: 5 becomes 10 and -5 becomes 11. A nonzero literal gives
    // at least 2, so none of its bytes is zero and it cannot be mistaken for the end byte.
    put_number(2 * static_cast<uint64_t>(l < 0 ? -l : l) + (l < 0 ? 1 : 0));
    return true;
}

bool Tracer::put_binary_literals(const raw_clause& clause) {
    bool ok = true;
    for (int32_t lit : clause.literals) ok = put_binary_lit(lit) && ok;
    return ok;
}

// Writes seven bits per byte, lowest first, with the top bit set on all but the last byte. The
// value 300 gives 0xac and then 0x02.
void Tracer::put_number(uint64_t value) {
    while (value >= 0x80) {
        put_byte(static_cast<uint8_t>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    put_byte(static_cast<uint8_t>(value));
}

void Tracer::put_text(const char* text) { out_.append(text); }

void Tracer::put_unsigned(uint64_t value) {
    // The largest 64-bit value has 20 digits, so the conversion cannot run out of room.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, r.ptr);
}

void Tracer::put_signed(int64_t value) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, r.ptr);
}

// Binary records pass true and succeed only if every byte was written; text records pass false and
// succeed once at least one byte was. The buffer is emptied either way, so a failed record is not
// retried. Callers check for an open file first, as the pointer is used unchecked.
bool Tracer::write_out(bool whole) {
    const uint64_t n = out_.size();
    const uint64_t written = n ? file_->write_buf(out_.data(), n) : 0;
    out_.clear();
    return whole ? written == n : written > 0;
}

}  // namespace cdst
