/*
 * Turns clause changes of a solver into proof lines and writes them to a file in binary or text
 * form. Solver literals are translated to external ones and gathered in the proof's pending line,
 * which write_line encodes, writes and empties. A caller therefore pushes all literals of one
 * clause and closes the line as an addition or a deletion before it starts the next clause.
 */
#include "sat/ksat/proof/proof.h"

#include "framework/app_services.h"
#include "framework/log.h"
#include "sat/ksat/engine/ksat_solver.h"

namespace kis {

bool proof_t::init(const std::string& file_name, bool binary_) {
    bh::app_services* s = bh::services();
    // With no published service bundle there is no file system to ask; that ends like a failed
    // open, with the members left as they were.
    std::shared_ptr<bh::fs::i_file> f = s ? s->file_system.open_write_file(file_name) : nullptr;
    if (!f) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "Failed to open proof file <%s> for writing", file_name);
        return false;
    }
    file = std::move(f);
    binary = binary_;
    return true;
}

namespace {

void append_decimal(std::string& out, int32_t v) {
    char digits[12];
    int n = 0;
    // Negates in unsigned arithmetic, since -v would overflow for the smallest int32_t. Its
    // magnitude 2147483648 has ten digits, so 12 chars suffice.
    uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0) out.push_back('-');
    while (n) out.push_back(digits[--n]);
}

}  // namespace

void proof_t::write_line(bool is_deleted, bool flush) noexcept {
    if (is_deleted) ++deleted;
    else ++added;
    buffer_.clear();
    if (binary) {
        buffer_.push_back(is_deleted ? 'd' : 'a');
        for (const int32_t x : line) {
            const uint32_t mag = x < 0 ? 0u - static_cast<uint32_t>(x) : static_cast<uint32_t>(x);
            // The sign goes into the lowest bit, then seven bits go out per byte, low ones first,
            // with the top bit set while more follow. For -64 the value is 129, written as 0x81
            // 0x01.
            uint64_t u = 2ull * mag + (x < 0 ? 1 : 0);
            while (u > 0x7f) {
                buffer_.push_back(static_cast<char>((u & 0x7f) | 0x80));
                u >>= 7;
            }
            buffer_.push_back(static_cast<char>(u));
        }
        buffer_.push_back('\0');
        ++lines;
        if (file) file->write_buf(buffer_.data(), buffer_.size());
    } else {
        if (is_deleted && file) file->write_buf("d ", 2);
        ++lines;
        for (const int32_t x : line) {
            append_decimal(buffer_, x);
            buffer_.push_back(' ');
        }
        buffer_ += "0\n";
        if (file) file->write_buf(buffer_.data(), buffer_.size());
    }
    // Emptied even with no file open, or the next clause would start with these literals.
    line.clear();
    if (flush && file) file->flush();
}

// ------------------------------------------------------------ instance members

bool ksat_solver::proof_written() const noexcept { return proof && proof->is_open(); }

int32_t ksat_solver::external_of(uint32_t lit) const noexcept {
    const uint32_t v = lit / 2;
    if (v >= export_table.size()) {
        BH_LOG(bh::logs::error, bh::logs::unit_ksat, "invalid vector subscript: literal <%u> has no export entry",
               lit);
        return 0;
    }
    const int32_t e = export_table[v];
    // The low bit is the sign: with export_table[3] = 4, literal 6 gives 4 and literal 7 gives -4.
    return (lit & 1) ? -e : e;
}

void ksat_solver::proof_add_literal(uint32_t lit) noexcept {
    if (!proof) return;
    const int32_t e = external_of(lit);
    if (e == 0) return;
    proof->line.push_back(e);
    ++proof->literals;
}

void ksat_solver::proof_add_literals(size_t count, const uint32_t* lits) noexcept {
    for (size_t i = 0; i < count; ++i) proof_add_literal(lits[i]);
}

void ksat_solver::proof_add_line() noexcept {
    if (proof) proof->write_line(false, debug_mode);
}

void ksat_solver::proof_delete_line() noexcept {
    if (proof) proof->write_line(true, debug_mode);
}

void ksat_solver::proof_add_clause_literals(size_t count, const uint32_t* lits) noexcept {
    if (!proof_written()) return;
    proof_add_literals(count, lits);
    proof_add_line();
}

void ksat_solver::proof_add_unit(uint32_t lit) noexcept {
    if (!proof_written()) return;
    proof_add_literal(lit);
    proof_add_line();
}

// Replaces a clause by its shortened form. With literals 2, 4, 6, removed = 4 and 6 fixed false,
// the added line holds only 2 and the deleted one all three. The addition comes first because a
// checker needs the old clause to derive the new one. The literal kept stays in even when it is
// fixed false.
void ksat_solver::proof_add_clause(const clause* c, uint32_t removed, uint32_t kept) noexcept {
    if (!proof_written() || !c) return;
    for (uint32_t i = 0; i < c->size; ++i) {
        const uint32_t l = c->lit(i);
        if (l == removed) continue;
        if (l != kept && fixed_value(l) < 0) continue;
        proof_add_literal(l);
    }
    proof_add_line();
    for (uint32_t i = 0; i < c->size; ++i) proof_add_literal(c->lit(i));
    proof_delete_line();
}

void ksat_solver::proof_delete_external(size_t count, const int32_t* lits) noexcept {
    if (!proof_written()) return;
    for (size_t i = 0; i < count; ++i) {
        proof->line.push_back(lits[i]);
        ++proof->literals;
    }
    proof_delete_line();
}

void ksat_solver::release_proof() noexcept {
    if (!proof_use || !proof) return;
    proof->line.clear();
    proof->line.shrink_to_fit();
    if (proof->file) proof->file->close();
    proof.reset();
}

void ksat_solver::print_proof_statistics() const noexcept {
    if (quiet || !proof) return;
    print_section("proof");
    const proof_t& p = *proof;
    const uint64_t bytes = p.file ? p.file->get_file_size() : 0;
    statistics.print_stat_param("proof_added", p.added, p.lines, "%", "per line");
    statistics.print_stat_param("proof_bytes", bytes, 104857600ull, "MB", "");
    statistics.print_stat_param("proof_deleted", p.deleted, p.lines, "%", "per line");
    statistics.print_stat_param("proof_lines", p.lines, 100, "%", "");
    statistics.print_stat_param("proof_literals", p.literals, 100 * p.lines, "", "per line");
}

}  // namespace kis
