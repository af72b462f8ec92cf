// The parallel pre-read of the CPLEX-style LP reader: helper threads cut a
// large objective or constraints section into parts and make records of
// its plain term lines, then look their names up; the reading thread takes
// the records in line order in place of the text.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "framework/memory_check.h"
#include "lp/formats/ibm_lp_preread.h"
#include "lp/formats/ibm_lp_scan.h"

namespace bh::vorn {

using namespace ibm_lp;

namespace {

// Lines of a large objective or constraints section are pre-read by helper
// threads: the text is cut at line feeds into parts, and each part gets the
// records of its lines that hold only plain terms, optionally after a label.
// The helpers read the text only; the reading thread takes the records in
// line order and does every look-up and insert itself.
constexpr size_t pre_read_min_bytes = size_t(8) << 20;
constexpr size_t pre_read_part_bytes = size_t(1) << 20;
std::atomic<size_t> pre_read_threshold{pre_read_min_bytes};
std::atomic<uint64_t> rows_whole{0};

}  // namespace

namespace ibm_lp {

namespace {

// End of the label word that starts at t[p] (before e): the first blank or ':'.
size_t label_end(const char* t, size_t p, size_t e) noexcept {
    while (p < e && !is_blank(t[p]) && t[p] != ':') ++p;
    return p;
}

// Records of the line t[b, e) when it holds only plain terms, after an
// optional label; none for any other line. Keyword lines are told apart by
// the reading thread before it asks for records.
void pre_read_line_terms(const char* t, size_t b, size_t e, text_part& part) {
    size_t p = b;
    while (p < e && is_blank(t[p])) ++p;
    if (p >= e || std::memchr(t + b, '\\', e - b)) return;
    size_t q = p;
    const bool labelled = std::memchr(t + p, ':', e - p) != nullptr;
    if (labelled) {
        size_t w = label_end(t, p, e);
        if (w == p) return;
        while (w < e && is_blank(t[w])) ++w;
        if (w >= e || t[w] != ':') return;
        q = w + 1;
    }
    while (q < e && is_blank(t[q])) ++q;
    if (q >= e) return;
    // A line with a comparison gets the records of the terms before it.
    const size_t c = find_cmp(std::string_view(t + q, e - q), 0);
    const size_t stop = c == npos ? e : q + c;
    const size_t first = part.terms.size();
    size_t pos = q, name = 0, length = 0;
    double coef = 1.0;
    while (true) {
        const int k = read_plain_term(t, stop, pos, coef, name, length);
        if (k == 1) break;
        if (k == 2) {
            part.terms.resize(first);
            return;
        }
        part.terms.push_back({coef, lp::var_name_map::key_hash(std::string_view(t + name, length)),
                              static_cast<uint32_t>(name - part.from), static_cast<uint32_t>(length)});
    }
    // Lines join with a blank between: a last name ending in 'e' stays a
    // name whatever the next line begins with.
    if (part.terms.size() == first) return;
    line_record r;
    r.begin = static_cast<uint32_t>(b - part.from);
    r.content = static_cast<uint32_t>(q - part.from);
    r.end = static_cast<uint32_t>(stop - part.from);
    r.line_end = static_cast<uint32_t>(e - part.from);
    r.first = static_cast<uint32_t>(first);
    r.count = static_cast<uint32_t>(part.terms.size() - first);
    r.cmp = c == npos ? no_cmp : static_cast<uint32_t>(stop - part.from);
    r.sign_first = t[q] == '+' || t[q] == '-';
    r.labelled = labelled;
    part.lines.push_back(r);
}

}  // namespace

// Lines are split as the line walk splits them: at LF, CR and NUL.
void pre_read_part(const char* t, text_part& part) noexcept {
    const size_t bytes = part.to - part.from;
    bool ok = bytes < (size_t(1) << 32);
    if (ok) {
        try {
            const size_t terms = bytes / 12 + 16, lines = bytes / 48 + 4;
            ok = sys::can_reserve(terms * sizeof(term_record) + lines * sizeof(line_record));
            if (ok) {
                part.terms.reserve(terms);
                part.lines.reserve(lines);
                size_t i = part.from;
                while (i < part.to) {
                    while (i < part.to && (t[i] == '\n' || t[i] == '\r' || t[i] == '\0')) ++i;
                    if (i >= part.to) break;
                    const size_t b = i;
                    while (i < part.to && t[i] != '\n' && t[i] != '\r' && t[i] != '\0') ++i;
                    pre_read_line_terms(t, b, i, part);
                }
            }
        } catch (const std::exception&) {
            ok = false;
        }
    }
    if (!ok) {
        part.terms = {};
        part.lines = {};
    }
    part.state.store(ok ? 1 : 2, std::memory_order_release);
}

// Row records of a part whose names are resolved. A row may start at the
// part's first line, at a labelled line and after a comparison line; the
// reading thread takes one only where its own walk begins a row there.
void build_rows(const char* t, text_part& part) {
    const char* base = t + part.from;
    const size_t count = part.lines.size();
    try {
        for (size_t i = 0; i < count; ++i) {
            if (!(i == 0 || part.lines[i].labelled || part.lines[i - 1].cmp != no_cmp)) continue;
            size_t j = i;
            bool ok = true;
            while (ok && part.lines[j].cmp == no_cmp) {
                if (j + 1 >= count) {
                    ok = false;
                    break;
                }
                const line_record& prev = part.lines[j];
                const line_record& next = part.lines[j + 1];
                for (uint32_t k = prev.line_end; ok && k < next.begin; ++k) ok = base[k] == '\n' || base[k] == '\r';
                ok = ok && !next.labelled && next.sign_first;
                ++j;
            }
            if (!ok) continue;
            const line_record& last = part.lines[j];
            const std::string_view tail(base + last.cmp, last.line_end - last.cmp);
            lp::ineq_type type = lp::ineq_type::unknown;
            size_t after = 0;
            std::string run;
            if (!read_comparison(tail, 0, type, after, run) || find_cmp(tail, after) != npos) continue;
            while (after < tail.size() && is_blank(tail[after])) ++after;
            if (after >= tail.size()) continue;
            const size_t o = part.cells.size();
            for (size_t k = i; ok && k <= j; ++k) {
                const line_record& l = part.lines[k];
                for (uint32_t m = l.first; ok && m < l.first + l.count; ++m) {
                    const term_record& u = part.terms[m];
                    ok = (u.length & resolved_bit) != 0;
                    if (ok && !near_zero(u.coef)) part.cells.push_back({u.key, u.coef});
                }
            }
            const auto by_column = [](const cell_entry& a, const cell_entry& b) { return a.col < b.col; };
            if (ok) std::sort(part.cells.begin() + static_cast<ptrdiff_t>(o), part.cells.end(), by_column);
            for (size_t k = o + 1; ok && k < part.cells.size(); ++k) ok = part.cells[k - 1].col != part.cells[k].col;
            if (!ok) {
                part.cells.resize(o);
                continue;
            }
            row_record w;
            w.lines = static_cast<uint32_t>(j - i + 1);
            w.first = static_cast<uint32_t>(o);
            w.cells = static_cast<uint32_t>(part.cells.size() - o);
            w.breaks =
                j > i ? static_cast<uint32_t>(std::count(base + part.lines[i + 1].begin, base + last.line_end, '\n'))
                      : 0;
            w.type = type;
            w.rhs = leading_number(tail.substr(after));
            double whole = 0.0;
            // refused, or said, by the line-by-line read
            if (std::isnan(w.rhs) || !whole_number(tail.substr(after), whole)) {
                part.cells.resize(o);
                continue;
            }
            w.label = 0;
            if (part.lines[i].labelled) {
                const line_record& l = part.lines[i];
                size_t b = l.begin;
                while (is_blank(base[b])) ++b;
                const size_t e = label_end(base, b, l.line_end);
                w.label = lp::var_name_map::key_hash(
                    std::string_view(base + b, std::min<size_t>(e - b, name_string::max_size())));
            }
            part.lines[i].row = static_cast<uint32_t>(part.rows.size());
            part.rows.push_back(w);
        }
    } catch (const std::exception&) {
        // Out of memory: the part keeps no rows, and its lines are read one by one.
        for (line_record& l : part.lines) l.row = no_row;
        part.rows = {};
        part.cells = {};
    }
}

}  // namespace ibm_lp

uint64_t ibm_lp_parser::rows_read_whole() noexcept {
    return rows_whole.load(std::memory_order_relaxed);
}

size_t ibm_lp_parser::set_pre_read_threshold(size_t bytes) noexcept {
    return pre_read_threshold.exchange(bytes, std::memory_order_relaxed);
}

void ibm_lp_parser::start_pre_read() {
    if (pre_) return;
    const size_t from = walk_offset_, to = file_data.size();
    if (from >= to || to - from < pre_read_threshold.load(std::memory_order_relaxed)) return;
    const size_t helpers = reader_helper_count();
    if (helpers == 0) return;
    const char* t = file_data.data();
    const size_t step = std::clamp<size_t>((to - from) / (4 * helpers), 1, pre_read_part_bytes);
    try {
        // Part starts: each after the first line feed a step on.
        std::vector<size_t> starts{from};
        for (size_t b = from; b < to;) {
            const void* lf = b + step < to ? std::memchr(t + b + step, '\n', to - b - step) : nullptr;
            b = lf ? static_cast<size_t>(static_cast<const char*>(lf) - t) + 1 : to;
            starts.push_back(b);
        }
        const size_t count = starts.size() - 1;
        auto pr = std::make_unique<pre_read>();
        pr->parts = std::make_unique<text_part[]>(count);
        pr->count = count;
        for (size_t k = 0; k < count; ++k) {
            pr->parts[k].from = starts[k];
            pr->parts[k].to = starts[k + 1];
        }
        pre_read* raw = pr.get();
        for (size_t k = 0; k < helpers; ++k) {
            auto h = std::make_unique<threads::bhthread>("lp_pre_read", [raw, t] { raw->work(t); });
            if (!h->start()) break;
            pr->helpers.push_back(std::move(h));
        }
        if (pr->helpers.empty()) return;
        pre_ = std::move(pr);
    } catch (const std::exception&) {
        pre_.reset();
    }
}

void ibm_lp_parser::resolve_pre_read() {
    if (!pre_ || pre_->resolved || storage->get_var_map().empty()) return;
    pre_->resolved = true;
    pre_->resolve_from = pre_->at_part;
    pre_->next_resolved.store(pre_->at_part, std::memory_order_relaxed);
    pre_read* raw = pre_.get();
    const char* t = file_data.data();
    const lp::var_name_map* map = &storage->get_var_map();
    // The helpers look up while the reading thread goes on with the rows
    // they have done; it waits for them before it enters a new column.
    try {
        raw->resolvers.reserve(raw->helpers.size());
        for (size_t k = 0; k < raw->helpers.size(); ++k) {
            auto h = std::make_unique<threads::bhthread>("lp_pre_resolve", [raw, t, map] { raw->resolve(t, *map); });
            if (!h->start()) break;
            raw->resolvers.push_back(std::move(h));
        }
    } catch (const std::exception&) {
    }
    if (raw->resolvers.empty()) {
        raw->resolve(t, *map);
        return;
    }
    raw->resolving = true;
}

void ibm_lp_parser::stop_pre_read() noexcept {
    pending_.clear();
    cmp_record_ = false;
    if (!pre_) return;
    // The look-ups end here: the column map may change after. The records
    // of a large text take a while to give back: a helper releases them
    // while the read goes on, and ends before the text goes.
    pre_->finish_resolve();
    retire_.reset();
    pre_read* old = pre_.release();
    try {
        retire_ = std::make_unique<threads::bhthread>("lp_pre_release", [old] { delete old; });
        if (retire_->start()) return;
    } catch (const std::exception&) {
    }
    retire_.reset();
    delete old;
}

bool ibm_lp_parser::take_pre_read(size_t begin, size_t content, size_t cmp) {
    if (!pre_ || !gathered_.empty()) return false;
    uint32_t part = 0, line = 0;
    const line_record* r = pre_->find(begin, part, line);
    if (!r) return false;
    const size_t from = pre_->parts[part].from;
    if ((cmp == npos ? r->cmp != no_cmp : r->cmp == no_cmp || from + r->cmp != cmp) ||
        from + r->content != content || (!pending_.empty() && !r->sign_first))
        return false;
    pending_.push_back({part, line});
    return true;
}

bool ibm_lp_parser::take_pre_read_row(size_t begin, size_t content) {
    if (!pre_ || !pre_->resolved || !gathered_.empty() || !pending_.empty()) return false;
    uint32_t part_index = 0, line_index = 0;
    const line_record* r = pre_->find(begin, part_index, line_index);
    if (!r || r->row == no_row) return false;
    const text_part& part = pre_->parts[part_index];
    if (part.from + r->content != content) return false;
    const row_record& w = part.rows[r->row];
    if (w.lines > 1 && walk_offset_ != part.from + part.lines[line_index + 1].begin) return false;
    // The rows a few on are entered soon: their map buckets are loaded meanwhile.
    if (r->row + 8 < part.rows.size()) row_map_.prefetch(part.rows[r->row + 8].label);
    size_t existing = 0;
    // A repeated row name is left to the line-by-line read, which reports it.
    if (!row_map_.try_insert(pending_name_.view(), storage->get_row_count(), existing)) return false;
    const size_t row = storage->add_row_info(w.type, pending_name_);
    double left = 0.0, right = 0.0;
    row_borders(w.type, w.rhs, left, right);
    storage->set_row_borders(row, left, right);
    for (const cell_entry* c = part.cells.data() + w.first; c != part.cells.data() + w.first + w.cells; ++c)
        storage->add_cell(row, static_cast<size_t>(c->col), c->coef);
    pending_name_.clear();
    // The walk goes on after the row's last line, as line by line.
    if (w.lines > 1) {
        const line_record& last = part.lines[line_index + w.lines - 1];
        const size_t last_begin = part.from + last.begin, last_end = part.from + last.line_end;
        position.line_number += w.breaks;
        skip_line_ends(last_end);
        position.line_begin = last_begin;
        position.pos_in_line = last.content - last.begin;
        set_line_view(last_begin, last_end);
    }
    pre_->release(pre_->at_part);
    rows_whole.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void ibm_lp_parser::pending_text(std::string& out) const {
    for (const pending_line& l : pending_) {
        const text_part& part = pre_->parts[l.part];
        const line_record& r = part.lines[l.line];
        if (!out.empty()) out += ' ';
        out.append(file_data, part.from + r.content, r.end - r.content);
    }
}

void ibm_lp_parser::materialize_pending() {
    if (pending_.empty()) return;
    std::string text;
    pending_text(text);
    if (!gathered_.empty()) text += ' ';
    text += gathered_;
    gathered_.swap(text);
    pending_.clear();
    cmp_record_ = false;
    pre_->release(pre_->at_part);
}

void ibm_lp_parser::gather(std::string_view text) {
    if (text.empty()) return;
    materialize_pending();
    join_line(text);
}

// A line end parts the terms of two lines as a blank does: joined without
// one, "2 x2E" and "-3 y" would read as one term "2 x2E-3 y".
void ibm_lp_parser::join_line(std::string_view text) {
    if (text.empty()) return;
    if (!gathered_.empty()) gathered_ += ' ';
    gathered_.append(text);
}

void ibm_lp_parser::clear_gathered() noexcept {
    gathered_.clear();
    pending_.clear();
    cmp_record_ = false;
}

bool ibm_lp_parser::consume_pending(sink_kind sink, const name_string& row_name) {
    if (pending_.empty()) return true;
    // The map buckets of the terms some way ahead are loaded meanwhile.
    constexpr uint32_t depth = 16;
    const lp::var_name_map& col_map = storage->get_var_map();
    const char* t = file_data.data();
    size_t ahead_line = 0;
    uint32_t ahead_term = 0;
    auto prefetch_next = [&] {
        while (ahead_line < pending_.size()) {
            const text_part& part = pre_->parts[pending_[ahead_line].part];
            const line_record& r = part.lines[pending_[ahead_line].line];
            if (ahead_term < r.count) {
                const term_record& u = part.terms[r.first + ahead_term++];
                if (!(u.length & resolved_bit)) col_map.prefetch(u.key);
                return;
            }
            ++ahead_line;
            ahead_term = 0;
        }
    };
    for (uint32_t k = 0; k < depth; ++k) prefetch_next();
    bool result = true;
    for (const pending_line& l : pending_) {
        const text_part& part = pre_->parts[l.part];
        const line_record& r = part.lines[l.line];
        const term_record* u = part.terms.data() + r.first;
        const char* base = t + part.from;
        for (uint32_t k = 0; k < r.count; ++k, ++u) {
            __builtin_prefetch(u + 24);  // the records stream from memory
            prefetch_next();
            const std::string_view name(base + u->name, u->length & ~resolved_bit);
            bool taken = false;
            if (u->length & resolved_bit)
                taken = sink == sink_kind::objective ? add_objective_at(u->key, name, u->coef)
                                                     : add_cell_at(row_name, u->key, u->coef);
            else
                taken = sink == sink_kind::objective ? add_objective_term(name, u->key, u->coef)
                                                     : add_cell_term(row_name, name, u->key, u->coef);
            result = result && taken;
        }
    }
    pending_.clear();
    pre_->release(pre_->at_part);
    return result;
}

}  // namespace bh::vorn
