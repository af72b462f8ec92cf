#pragma once
// The parallel pre-read of the CPLEX-style LP reader: the records that
// helper threads make of the term lines of a large objective or
// constraints section, and the state the reader keeps of them.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "lp/formats/ibm_lp_parser.h"

namespace bh::vorn::ibm_lp {

struct term_record {
    double coef;
    uint64_t key;     // key_hash of the name; its column once resolved
    uint32_t name;    // offset of the name from the part's start
    uint32_t length;  // the name's length; with resolved_bit when key is the column
};
inline constexpr uint32_t resolved_bit = 0x80000000u;

inline constexpr uint32_t no_cmp = 0xffffffffu;

inline constexpr uint32_t no_row = 0xffffffffu;

struct line_record {
    uint32_t begin;    // offsets from the part's start: the line,
    uint32_t content;  // its first term (after a label and blanks)
    uint32_t end;      // the end of its terms (the comparison, when there is one)
    uint32_t line_end;  // and the end of the line
    uint32_t first;    // its term records
    uint32_t count;
    uint32_t cmp;      // the comparison that ends the terms, or no_cmp
    uint32_t row = no_row;  // the row record that starts at this line
    bool sign_first;   // the first term begins with a sign
    bool labelled;     // the line begins with a label
};

// A whole row of adjacent lines of a part: its first line, continuation
// lines that begin with a sign, and a line that ends in a comparison and a
// right-hand side, every term of a known column; its cells sorted by
// column, none repeated and none zero.
struct row_record {
    uint32_t lines;  // line records from the first
    uint32_t first;  // the row's entries of text_part::cells
    uint32_t cells;
    uint32_t breaks;  // line feeds from the second line's start to the last line's end
    lp::ineq_type type;
    double rhs;
    uint64_t label;  // key_hash of the first line's label (0 without one): the row map is loaded ahead
};

struct cell_entry {
    uint64_t col;
    double coef;
};

struct text_part {
    size_t from = 0, to = 0;
    std::vector<term_record> terms;
    std::vector<line_record> lines;
    std::vector<row_record> rows;
    std::vector<cell_entry> cells;  // cells of the rows, by column within a row
    std::atomic<int> state{0};  // 0 not read yet, 1 read, 2 left to the serial reader
    std::atomic<bool> resolved{false};  // names looked up and rows built
};

// Records of the lines of a part (its state then 1, or 2 when they cannot
// be made); the helpers run it.
void pre_read_part(const char* t, text_part& part) noexcept;
// Row records of a part whose names are resolved.
void build_rows(const char* t, text_part& part);

}  // namespace bh::vorn::ibm_lp

namespace bh::vorn {

struct ibm_lp_parser::pre_read {
    std::unique_ptr<ibm_lp::text_part[]> parts;
    size_t count = 0;
    std::atomic<size_t> next{0};
    std::atomic<size_t> next_resolved{0};
    std::atomic<bool> stop{false};
    bool resolved = false;   // the look-ups have been started
    bool resolving = false;  // and their helpers may still run
    size_t resolve_from = 0;  // the first part they take
    // Reading thread only: the part and line of the last look-up, and the
    // parts whose records are released.
    size_t at_part = 0, at_line = 0, released = 0;
    std::vector<std::unique_ptr<threads::bhthread>> helpers;    // pre-reading
    std::vector<std::unique_ptr<threads::bhthread>> resolvers;  // looking up

    ~pre_read() {
        stop.store(true, std::memory_order_relaxed);
        resolvers.clear();
        helpers.clear();
    }

    // Waits for the look-ups: the column map may change after.
    void finish_resolve() noexcept {
        resolvers.clear();
        resolving = false;
    }

    // Waits until the part's records may be read.
    void wait_resolved(size_t k) const noexcept {
        if (!resolving || k < resolve_from) return;
        while (!parts[k].resolved.load(std::memory_order_acquire)) std::this_thread::yield();
    }

    void work(const char* t) noexcept {
        while (!stop.load(std::memory_order_relaxed)) {
            const size_t k = next.fetch_add(1, std::memory_order_relaxed);
            if (k >= count) return;
            ibm_lp::pre_read_part(t, parts[k]);
        }
    }

    // Resolves the names of the parts from next_resolved on that are found
    // in the map.
    void resolve(const char* t, const lp::var_name_map& map) noexcept {
        while (!stop.load(std::memory_order_relaxed)) {
            const size_t k = next_resolved.fetch_add(1, std::memory_order_relaxed);
            if (k >= count) return;
            ibm_lp::text_part& part = parts[k];
            int state = part.state.load(std::memory_order_acquire);
            while (state == 0) {
                std::this_thread::yield();
                state = part.state.load(std::memory_order_acquire);
            }
            if (state != 1) {
                part.resolved.store(true, std::memory_order_release);
                continue;
            }
            const char* base = t + part.from;
            constexpr size_t depth = 16;
            const size_t n = part.terms.size();
            for (size_t i = 0; i < n && i < depth; ++i) map.prefetch(part.terms[i].key);
            for (size_t i = 0; i < n; ++i) {
                if (i + depth < n) map.prefetch(part.terms[i + depth].key);
                ibm_lp::term_record& r = part.terms[i];
                const size_t col = map.find(std::string_view(base + r.name, r.length), r.key);
                if (col != lp::no_index && col < ibm_lp::resolved_bit) {
                    r.key = col;
                    r.length |= ibm_lp::resolved_bit;
                }
            }
            ibm_lp::build_rows(t, part);
            part.resolved.store(true, std::memory_order_release);
        }
    }

    // Releases the records of the parts before `keep` that are read.
    void release(size_t keep) noexcept {
        for (; released < keep && parts[released].state.load(std::memory_order_acquire) != 0; ++released) {
            if (resolving && released >= resolve_from && !parts[released].resolved.load(std::memory_order_acquire))
                break;
            parts[released].terms = {};
            parts[released].lines = {};
            parts[released].rows = {};
            parts[released].cells = {};
        }
    }

    // The record of the line that starts at text offset begin, or null; waits
    // for its part.
    const ibm_lp::line_record* find(size_t begin, uint32_t& part_index, uint32_t& line_index) {
        while (at_part < count && begin >= parts[at_part].to) {
            ++at_part;
            at_line = 0;
        }
        if (at_part >= count || begin < parts[at_part].from) return nullptr;
        ibm_lp::text_part& part = parts[at_part];
        int state = part.state.load(std::memory_order_acquire);
        while (state == 0) {
            std::this_thread::yield();
            state = part.state.load(std::memory_order_acquire);
        }
        if (state != 1) return nullptr;
        wait_resolved(at_part);
        const size_t offset = begin - part.from;
        while (at_line < part.lines.size() && part.lines[at_line].begin < offset) ++at_line;
        if (at_line >= part.lines.size() || part.lines[at_line].begin != offset) return nullptr;
        part_index = static_cast<uint32_t>(at_part);
        line_index = static_cast<uint32_t>(at_line);
        return &part.lines[at_line];
    }
};

}  // namespace bh::vorn
