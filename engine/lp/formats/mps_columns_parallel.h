#pragma once
// The parallel COLUMNS reading of the MPS reader: what the helpers are given,
// the records they make of a part of the section, and the run that holds
// them while the reading thread stores the parts in order.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "lp/formats/mps_parser.h"

namespace bh::vorn::mps {

// A COLUMNS line read by a helper: where it is, the line feeds up to the
// next line, its kind and its first word.
struct columns_line {
    uint32_t begin;  // from the part's start
    uint32_t lines;  // line feeds from the part's start to the next line
    uint16_t length;
    uint8_t column_at;  // first word: offset in the line, length
    uint8_t column_length;
    uint8_t kind;
};

}  // namespace bh::vorn::mps

namespace bh::vorn {

struct mps_parser::columns_context {
    const char* text;
    size_t size;
    const lp::var_name_map* rows;
    const std::vector<name_string>* ignored;
    std::string_view objective;
    char comment_char;
    bool verbose;
    const std::atomic<bool>* quit;
};

struct mps_parser::columns_part {
    size_t from = 0;
    size_t to = 0;
    size_t capacity = 0;  // lines; pairs twice as many
    std::unique_ptr<mps::columns_line[]> lines;
    std::unique_ptr<uint32_t[]> rows;  // per pair: row index, objective_mark or ignored_mark
    std::unique_ptr<double[]> values;
    std::unique_ptr<uint64_t[]> hashes;  // per new column line
    size_t line_count = 0;
    size_t hash_count = 0;
    size_t done_at = 0;    // walk offset where the helper ended
    bool stopped = false;  // at a line that ends the section's walk
    // part_free, part_helper (a helper reads it), part_read (records ready)
    // or part_serial (the reading thread reads it itself).
    std::atomic<uint8_t> state{0};
};

struct mps_parser::columns_run {
    std::atomic<bool> quit{false};
    std::atomic<size_t> next{1};
    columns_context context{};
    size_t parts = 0;
    std::vector<size_t> starts;
    std::unique_ptr<columns_part[]> part;
    std::unique_ptr<threads::bhthread> thread[8];
    // Stops the helpers before the parts go.
    ~columns_run() {
        quit.store(true, std::memory_order_relaxed);
        for (auto& t : thread) t.reset();
    }
};

}  // namespace bh::vorn
