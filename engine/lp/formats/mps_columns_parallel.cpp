// The parallel COLUMNS reading of the MPS reader: a large COLUMNS section
// is cut into parts at line starts; helper threads split their lines and look
// the rows up into records, and the reading thread stores the records part by
// part in line order, reading itself the lines and parts no record holds.

#include <algorithm>
#include <atomic>
#include <thread>

#include "framework/log.h"
#include "framework/memory_check.h"
#include "framework/thread_pool.h"
#include "lp/formats/mps_columns_parallel.h"
#include "lp/formats/mps_scan.h"

namespace bh::vorn {

using namespace mps;

namespace {

std::atomic<size_t> parallel_columns_setting{0};
std::atomic<size_t> parallel_columns_count{0};

constexpr uint8_t line_skipped = 0;    // blank or comment line
constexpr uint8_t line_general = 1;    // read by read_columns_line
constexpr uint8_t line_one_pair = 2;   // one (row, value) pair recorded
constexpr uint8_t line_two_pairs = 3;  // two pairs recorded
constexpr uint8_t line_new_column = 4;  // first word differs from the data line before; its hash recorded
constexpr uint8_t part_free = 0, part_helper = 1, part_read = 2, part_serial = 3;
constexpr uint32_t objective_mark = UINT32_MAX;
constexpr uint32_t ignored_mark = UINT32_MAX - 1;

}  // namespace

void mps_parser::set_parallel_columns_bytes(size_t bytes) noexcept {
    parallel_columns_setting.store(bytes, std::memory_order_relaxed);
}

size_t mps_parser::parallel_columns_reads() noexcept {
    return parallel_columns_count.load(std::memory_order_relaxed);
}

void mps_parser::read_columns_part(const columns_context& c, columns_part& part) noexcept {
    const char* text = c.text;
    constexpr size_t longest = name_string::max_size();
    // The row of a pair as add_new_cell finds it; false when the line has to
    // be read by read_columns_line (a message, or a zero cell's message).
    auto row_of = [&c](std::string_view row, uint64_t h, double value, uint32_t& out) {
        if (near_zero(value)) {
            out = 0;
            return !c.verbose;
        }
        if (same_text(row, c.objective)) {
            out = objective_mark;
            return true;
        }
        const size_t i = c.rows->find(row, h);
        if (i != lp::no_index) {
            out = static_cast<uint32_t>(i);
            return i < ignored_mark;
        }
        for (const name_string& n : *c.ignored)
            if (n.view() == row) {
                out = ignored_mark;
                return true;
            }
        return false;
    };
    // Lines are split a batch at a time, and the map buckets of their rows
    // loaded meanwhile.
    constexpr size_t batch = 16;
    scanned_line scanned[batch];
    size_t at = part.from;
    uint64_t line_number = 0;
    size_t n = 0, pairs = 0, hashes = 0;
    std::string_view previous;
    for (bool more = true; more;) {
        size_t m = 0;
        for (; m < batch; ++m) {
            if (at >= part.to) {
                more = false;
                break;
            }
            if (byte_kind(text[at]) != 1) {
                part.stopped = true;
                more = false;
                break;
            }
            if (n + m == part.capacity || ((n & 1023) == 0 && c.quit->load(std::memory_order_relaxed))) {
                more = false;
                break;
            }
            scanned_line& s = scanned[m];
            const size_t line_at = at;
            const uint64_t lines_before = line_number;
            split_columns_line(text, c.size, s, at, line_number);
            if (s.end - s.begin > UINT16_MAX) {
                at = line_at;
                line_number = lines_before;
                more = false;
                break;
            }
            if (s.words >= 2) {
                s.hash[1] = lp::var_name_map::key_hash(
                    std::string_view(text + s.word_begin[1], s.word_end[1] - s.word_begin[1]));
                c.rows->prefetch(s.hash[1]);
            }
            if (s.words >= 4) {
                s.hash[2] = lp::var_name_map::key_hash(
                    std::string_view(text + s.word_begin[3], s.word_end[3] - s.word_begin[3]));
                c.rows->prefetch(s.hash[2]);
            }
        }
        for (size_t j = 0; j < m; ++j) {
            const scanned_line& s = scanned[j];
            columns_line& r = part.lines[n++];
            r.begin = static_cast<uint32_t>(s.begin - part.from);
            r.lines = static_cast<uint32_t>(s.line_number);
            r.length = static_cast<uint16_t>(s.end - s.begin);
            r.column_at = 0;
            r.column_length = 0;
            r.kind = line_general;
            if (s.words == 0) {
                r.kind = line_skipped;
                continue;
            }
            const char* first = text + s.word_begin[0];
            if (*first == '*' || (*first == '/' && s.word_begin[0] + 1 < s.end && first[1] == '/')) {
                r.kind = line_skipped;
                continue;
            }
            const uint32_t words = s.words;
            if (words < 3 || words == 4 || s.word_begin[0] - s.begin > UINT8_MAX) continue;
            auto word = [&](int k) {
                return std::string_view(text + s.word_begin[k], s.word_end[k] - s.word_begin[k]);
            };
            const std::string_view column = word(0), row = word(1);
            if (column.size() > longest || row.size() > longest || row[0] == '\'') continue;
            double value = 0.0, second = 0.0;
            uint32_t row0 = 0, row1 = 0;
            if (!plain_number(word(2), c.comment_char, value)) continue;
            if (words >= 5) {
                const std::string_view second_row = word(3);
                if (second_row.size() > longest || !plain_number(word(4), c.comment_char, second) ||
                    !row_of(second_row, s.hash[2], second, row1))
                    continue;
            }
            if (!row_of(row, s.hash[1], value, row0)) continue;
            part.rows[pairs] = row0;
            part.values[pairs++] = value;
            if (words >= 5) {
                part.rows[pairs] = row1;
                part.values[pairs++] = second;
            }
            r.kind = words >= 5 ? line_two_pairs : line_one_pair;
            r.column_at = static_cast<uint8_t>(s.word_begin[0] - s.begin);
            r.column_length = static_cast<uint8_t>(column.size());
            if (!same_text(column, previous)) {
                r.kind |= line_new_column;
                part.hashes[hashes++] = lp::var_name_map::key_hash(column);
                previous = column;
            }
        }
    }
    part.line_count = n;
    part.hash_count = hashes;
    part.done_at = at;
}

void mps_parser::store_columns_part(const columns_part& part) {
    const uint64_t base = position.line_number;
    const lp::var_name_map& columns = storage->get_var_map();
    constexpr size_t hash_ahead = 8;
    for (size_t k = 0; k < hash_ahead && k < part.hash_count; ++k) columns.prefetch(part.hashes[k]);
    size_t pair = 0, hash = 0;
    // The column of the last line stored here while no general line came
    // after it: a line of the same column takes it without a look-up, as
    // get_new_var would.
    size_t col = no_row;
    for (size_t k = 0; k < part.line_count; ++k) {
        const columns_line& r = part.lines[k];
        if (k + 32 < part.line_count) {
            __builtin_prefetch(&part.lines[k + 32]);
            __builtin_prefetch(&part.rows[std::min(pair + 64, 2 * part.capacity - 1)]);
            __builtin_prefetch(&part.values[std::min(pair + 64, 2 * part.capacity - 1)]);
        }
        const size_t b = part.from + r.begin;
        // The line walk's state after this line, as next_line leaves it.
        position.line_number = base + r.lines;
        position.line_begin = b;
        position.pos_in_line = 0;
        const std::string_view line = set_line_view(b, b + r.length);
        if (r.kind == line_skipped) continue;
        if (r.kind == line_general) {
            col = no_row;
            walk_offset_ = b + r.length;
            size_t first = 0;
            while (first < line.size() && is_blank(line[first])) ++first;
            read_columns_line(line, first);
            if (stop_) return;  // a refused value: the walk ends at this line
            continue;
        }
        const std::string_view column(line.data() + r.column_at, r.column_length);
        const bool hashed = (r.kind & line_new_column) != 0;
        uint64_t h = 0;
        if (hashed) {
            h = part.hashes[hash++];
            if (hash + hash_ahead <= part.hash_count) columns.prefetch(part.hashes[hash + hash_ahead - 1]);
        }
        if (hashed || col == no_row) {
            bool existed = false;
            col = get_new_var(column, h, hashed, integer_mode_, existed);
        }
        const int count = (r.kind & 3) == line_two_pairs ? 2 : 1;
        for (int p = 0; p < count; ++p) {
            const double value = part.values[pair];
            const uint32_t row = part.rows[pair++];
            if (near_zero(value)) {
                ++zero_cell_count_;
                continue;
            }
            const bool stored = row == objective_mark ? storage->add_objective_item(col, value)
                                                      : (row == ignored_mark || storage->add_cell(row, col, value));
            if (stored)
                ++stored_records_;
            else {
                // The pair's row: word 1 or 3 of the line.
                std::string_view row_name;
                size_t at = 0;
                for (int w = 0; w <= (p == 0 ? 1 : 3); ++w) next_word(row_name, line, at);
                report_unstored_pair(row_name, column, value, p);
            }
        }
    }
    walk_offset_ = part.done_at;
    if (part.line_count != 0) position.line_number = base + part.lines[part.line_count - 1].lines;
}

void mps_parser::start_columns_parallel(size_t from, size_t to) {
    columns_run_.reset();
    size_t threshold = parallel_columns_setting.load(std::memory_order_relaxed);
    if (threshold == 0) threshold = parallel_columns_bytes;
    const char* text = file_data.c_str();
    const size_t size = file_data.size();
    // The range ends at a line start: the walk reaches it unless it stops
    // before.
    to = std::min(to, size);
    while (to > from && text[to - 1] != '\n') --to;
    if (to <= from || to - from < threshold || text[to] == '\r' || text[to] == '\n') return;
    const size_t helpers = reader_helper_count();
    if (helpers == 0) return;
    // Parts of about equal size, a few per helper, so that the first parts
    // are ready early and the helpers stay ahead of the stores. Part k > 0
    // starts after a line feed, at a byte that is no line end, so that the
    // walk of part k - 1 ends there unless it stops.
    const size_t parts = 4 * helpers + 1;
    std::vector<size_t> starts(parts + 1);
    starts[0] = from;
    starts[parts] = to;
    for (size_t k = 1; k < parts; ++k) {
        size_t p = std::max(starts[k - 1], from + (to - from) / parts * k);
        size_t b = to;
        while (p < to) {
            const size_t lf = find_line_feed(text, p, to);
            if (lf >= to) break;
            if (text[lf + 1] != '\r' && text[lf + 1] != '\n') {
                b = lf + 1;
                break;
            }
            p = lf + 1;
        }
        starts[k] = b;
    }
    constexpr size_t line_bytes = 24;  // records are sized for lines of this length on average
    size_t bytes = 0;
    for (size_t k = 1; k < parts; ++k) {
        const size_t length = starts[k + 1] - starts[k];
        if (length >= UINT32_MAX) return;
        bytes += (length / line_bytes + 64) *
                 (sizeof(columns_line) + 2 * (sizeof(uint32_t) + sizeof(double)) + sizeof(uint64_t));
    }
    if (!sys::can_reserve(bytes)) return;
    std::unique_ptr<columns_run> run;
    try {
        run = std::make_unique<columns_run>();
        run->parts = parts;
        run->starts = std::move(starts);
        run->part = std::make_unique<columns_part[]>(parts);
        for (size_t k = 1; k < parts; ++k) {
            columns_part& q = run->part[k];
            q.from = run->starts[k];
            q.to = run->starts[k + 1];
            q.capacity = (q.to - q.from) / line_bytes + 64;
            q.lines = std::make_unique_for_overwrite<columns_line[]>(q.capacity);
            q.rows = std::make_unique_for_overwrite<uint32_t[]>(2 * q.capacity);
            q.values = std::make_unique_for_overwrite<double[]>(2 * q.capacity);
            q.hashes = std::make_unique_for_overwrite<uint64_t[]>(q.capacity);
        }
    } catch (const std::bad_alloc&) {
        return;
    }
    run->context = columns_context{text,         size,         &row_map_, &ignored_rows_, storage->get_objective_name(),
                                   comment_char, verbose_mode, &run->quit};
    // Each helper takes the next free part until none is left.
    auto work = [r = run.get()] {
        for (;;) {
            const size_t k = r->next.fetch_add(1, std::memory_order_relaxed);
            if (k >= r->parts || r->quit.load(std::memory_order_relaxed)) return;
            columns_part& q = r->part[k];
            uint8_t expected = part_free;
            if (!q.state.compare_exchange_strong(expected, part_helper, std::memory_order_acq_rel)) continue;
            read_columns_part(r->context, q);
            q.state.store(part_read, std::memory_order_release);
        }
    };
    for (size_t k = 0; k < helpers; ++k) {
        try {
            run->thread[k] = std::make_unique<threads::bhthread>("mps_columns", work);
            if (!run->thread[k]->start()) run->thread[k].reset();
        } catch (const std::exception&) {
            run->thread[k].reset();
        }
    }
    columns_run_ = std::move(run);
}

bool mps_parser::read_columns_parallel(columns_run& run) {
    const std::vector<size_t>& starts = run.starts;
    if (walk_offset_ != starts[0]) return false;
    parallel_columns_count.fetch_add(1, std::memory_order_relaxed);
    read_columns_lines(starts[1]);
    if (stop_ || walk_offset_ != starts[1]) return true;
    for (size_t k = 1; k < run.parts; ++k) {
        columns_part& q = run.part[k];
        uint8_t expected = part_free;
        if (!q.state.compare_exchange_strong(expected, part_serial, std::memory_order_acq_rel)) {
            while (q.state.load(std::memory_order_acquire) != part_read) std::this_thread::yield();
            store_columns_part(q);
            if (stop_ || q.stopped) return true;
        }
        // A part that no helper took, or the rest of one whose records ran
        // out.
        read_columns_lines(q.to);
        if (stop_ || walk_offset_ != q.to) return true;
    }
    return false;
}

}  // namespace bh::vorn
