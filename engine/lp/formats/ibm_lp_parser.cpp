// CPLEX-style LP reader: the line walk over the text, its keyword lines and
// sections, and what a section change starts or ends. The rows, terms and
// bounds are read in ibm_lp_grammar.cpp, entered into the store in
// ibm_lp_store.cpp; large sections are pre-read in ibm_lp_preread.cpp.

#include "lp/formats/ibm_lp_parser.h"

#include <algorithm>
#include <string>

#include "framework/clock.h"
#include "framework/convert.h"
#include "framework/log.h"
#include "framework/memory_check.h"
#include "lp/formats/ibm_lp_preread.h"
#include "lp/formats/ibm_lp_scan.h"

namespace bh::vorn {

using namespace ibm_lp;

namespace {

// Reads the text line by line as a state machine whose state is the current section. A
// first-column word found in the table below goes through set_new_data_section, which finishes the
// statement left open and prepares the next section; other lines are content for the section in
// force. Objective and constraint terms may run over several lines, so they collect in gathered_
// as text or in pending_ as references to pre-read records, until a comparison or a section change
// completes them. The objective is parsed first, which fills the column map that the look-ups for
// the constraints depend on.
struct keyword {
    const char* word;
    ibm_lp_parser::lp_data_section section;
    int sense;  // 1 max, 0 min, -1 none
};

// Entries must be lower case and free of blanks, since a line's first word is lowered and compared
// whole. A keyword of two words is listed by its first one, and keyword_line_rest steps over the
// second. A hyphen does not end a word, so "semi-continuous" is one entry.
const keyword keywords[] = {
    {"max", ibm_lp_parser::lp_data_section::objective, 1},
    {"maximize", ibm_lp_parser::lp_data_section::objective, 1},
    {"maximum", ibm_lp_parser::lp_data_section::objective, 1},
    {"min", ibm_lp_parser::lp_data_section::objective, 0},
    {"minimize", ibm_lp_parser::lp_data_section::objective, 0},
    {"minimum", ibm_lp_parser::lp_data_section::objective, 0},
    {"subject", ibm_lp_parser::lp_data_section::constraints, -1},
    {"subj", ibm_lp_parser::lp_data_section::constraints, -1},
    {"such", ibm_lp_parser::lp_data_section::constraints, -1},
    {"s.t.", ibm_lp_parser::lp_data_section::constraints, -1},
    {"st.", ibm_lp_parser::lp_data_section::constraints, -1},
    {"st", ibm_lp_parser::lp_data_section::constraints, -1},
    {"bound", ibm_lp_parser::lp_data_section::bounds, -1},
    {"bounds", ibm_lp_parser::lp_data_section::bounds, -1},
    {"int", ibm_lp_parser::lp_data_section::integers, -1},
    {"integer", ibm_lp_parser::lp_data_section::integers, -1},
    {"integers", ibm_lp_parser::lp_data_section::integers, -1},
    {"gen", ibm_lp_parser::lp_data_section::generals, -1},
    {"general", ibm_lp_parser::lp_data_section::generals, -1},
    {"generals", ibm_lp_parser::lp_data_section::generals, -1},
    {"bin", ibm_lp_parser::lp_data_section::binaries, -1},
    {"binary", ibm_lp_parser::lp_data_section::binaries, -1},
    {"binaries", ibm_lp_parser::lp_data_section::binaries, -1},
    {"semi", ibm_lp_parser::lp_data_section::semi_continuous, -1},
    {"semis", ibm_lp_parser::lp_data_section::semi_continuous, -1},
    {"semi-continuous", ibm_lp_parser::lp_data_section::semi_continuous, -1},
    {"semi-integer", ibm_lp_parser::lp_data_section::semi_integer, -1},
    {"sos", ibm_lp_parser::lp_data_section::sos, -1},
    {"end", ibm_lp_parser::lp_data_section::end, -1},
};

// Start of the text after a keyword's word (from `after`, its first
// character that is no blank): the word "to" of "subject to" and "that" of
// "such that" belong to the keyword, with a ':' after them. The line's size
// when nothing follows.
size_t keyword_line_rest(std::string_view line, const std::string& word, size_t after) {
    // Traced on "subject to: c1: x + y >= 2": after is 8, the word "to" ends at 10, the ':' moves
    // the end to 11 and the blank to 12, where "c1:" begins. If another word follows, after is
    // returned unchanged and that word is content.
    const char* second = word == "subject" || word == "subj" ? "to" : word == "such" ? "that" : nullptr;
    if (second && after < line.size()) {
        size_t e = after;
        while (e < line.size() && !is_blank(line[e]) && line[e] != ':') ++e;
        if (same_lower(line.substr(after, e - after), second)) {
            if (e < line.size() && line[e] == ':') ++e;
            while (e < line.size() && is_blank(line[e])) ++e;
            after = e;
        }
    }
    return after;
}

// One word that is a name (no term, label or operator): after an objective
// keyword it names the model ("maximize profit").
bool bare_word(std::string_view s) noexcept {
    // Trailing blanks are ignored, but s must begin at the word itself, as keyword_line_rest
    // leaves it. An empty or blank text gives false.
    size_t e = s.size();
    while (e > 0 && is_blank(s[e - 1])) --e;
    if (e == 0 || !term_char(s[0], name_start)) return false;
    for (size_t i = 0; i < e; ++i)
        if (!term_char(s[i], name_part)) return false;
    return true;
}

}  // namespace

ibm_lp_parser::ibm_lp_parser() {
    format_name = "CPLX_LP";
    // The walk cuts each line at this character. The pre-read makes no record of a line that holds
    // a backslash, so such a line is always read as text.
    comment_char = '\\';
    current_row_.reserve(4);
}

// Defined here and not in the header because pre_ is a unique_ptr to pre_read, which the header
// only declares; destroying it needs the complete type.
ibm_lp_parser::~ibm_lp_parser() = default;

const char* ibm_lp_parser::get_section_name(lp_data_section section) const noexcept {
    switch (section) {
        case lp_data_section::none:
            return "";
        case lp_data_section::objective:
            // The objective's name follows the direction now in the store, so it can change during
            // a read. Without a store it is "minimize".
            return storage && storage->get_maximization() ? "maximize" : "minimize";
        case lp_data_section::constraints:
            return "subject to";
        case lp_data_section::bounds:
            return "bounds";
        case lp_data_section::integers:
            return "integers";
        case lp_data_section::generals:
            return "generals";
        case lp_data_section::binaries:
            return "binaries";
        case lp_data_section::semi_continuous:
            return "semi-continuous";
        case lp_data_section::semi_integer:
            return "semi-integer";
        case lp_data_section::sos:
            return "sos";
        case lp_data_section::end:
            return "end";
    }
    // Reached only for a value that is none of the enumerators.
    return "";
}

// Returns false at once when the text cannot be loaded. Later errors clear position.ok and the
// loop goes on, so the rest of the text is still read and logged; the result is formed at the end.
// A false result does not empty the store here.
bool ibm_lp_parser::parse_file_data(const std::string& file_name) {
    const int64_t started = now_us();
    if (!load_data(file_name)) return false;
    position.reset();
    position.ok = true;
    // One parser object can read several files, so the state of the last read is cleared before
    // the walk begins. A leftover pending name or comparison would attach itself to the first row
    // of the new file.
    section_ = lp_data_section::none;
    gathered_.clear();
    pending_name_.clear();
    pending_cmp_ = lp::ineq_type::unknown;
    row_map_.clear();
    storage->var_map().clear();
    current_row_.clear();
    current_row_index_ = static_cast<size_t>(-1);
    bounds_ahead_ = 0;
    objective_begin_ = 0;
    // This also empties pending_ and cmp_record_, even when no pre-read exists. Records kept from
    // an earlier read would point into parts that are gone.
    stop_pre_read();
    lazy_line_ = false;
    cut_seen_ = false;
    sos_said_ = false;

    begin_walk();
    size_t begin = 0, end = 0;
    bool stop = false;
    while (!stop && next_line(begin, end)) {
        if (end == begin) continue;
        std::string_view line = set_line_view(begin, end);
        size_t p = 0;
        while (p < line.size() && is_blank(line[p])) ++p;
        if (p >= line.size()) continue;
        position.pos_in_line = p;
        if (line[p] == comment_char) continue;
        const size_t cut = line.find(comment_char, p);
        if (cut != npos) line = set_line_view(begin, begin + cut);
        {
            size_t q = p;
            while (q < line.size() && is_blank(line[q])) ++q;
            if (q >= line.size()) continue;
        }
        // Keyword line or content line.
        bool keyword_rest = false;  // the content line is the rest of a keyword line
        // Keywords count only in the first column. An indented "bounds" is content, while a
        // continuation line that starts in the first column with a listed word changes the
        // section.
        if (!is_blank(line[0])) {
            size_t w = 1;
            while (w < line.size() && line[w] != ':' && !is_blank(line[w])) ++w;
            size_t after = w;
            while (after < line.size() && is_blank(line[after])) ++after;
            // A ':' after the word, with or without blanks between, makes it a label: "st: x + y
            // <= 4" is a line labelled st and not the start of the constraints.
            if (!(after < line.size() && line[after] == ':')) {
                const std::string word = lower_text(std::string_view(line.data(), w));
                const keyword* found = nullptr;
                for (const keyword& k : keywords)
                    if (word == k.word) found = &k;
                if (found) {
                    size_t rest = keyword_line_rest(line, word, after);
                    // Only the objective keywords carry a direction; the others have -1 and leave
                    // the one in the store alone.
                    if (found->sense >= 0) {
                        storage->set_maximization(found->sense == 1);
                        if (rest < line.size() && bare_word(line.substr(rest))) {
                            storage->set_model_name(std::string(line.substr(rest)));
                            if (show_load_info)
                                BH_LOG(logs::info, unit, "Model name from %s file = <%s>", format_name,
                                       storage->get_model_name());
                            // The name is used up here; otherwise it would be gathered as an
                            // objective term as well.
                            rest = line.size();
                        }
                    }
                    // The old section must be closed before the rest of this line is read, because
                    // that rest already belongs to the new one.
                    set_new_data_section(word, found->section);
                    // Text after the keyword is the section's first content
                    // line ("max obj: x + y", "bounds x <= 1"): left unread it
                    // would lose an objective, a row, a bound or a kind.
                    if (rest >= line.size()) continue;
                    p = rest;
                    position.pos_in_line = p;
                    // A pre-read record describes a line from its own start, keyword included, so
                    // text that begins after a keyword is read directly and no record is asked
                    // for.
                    keyword_rest = true;
                }
            }
        }
        // Content line.
        name_string label;
        bool labelled = false;
        // Any ':' from the content's start on makes the line a labelled one. If no word can be
        // read for the label, the whole line is skipped with a warning and position.ok stays as it
        // is.
        if (line.find(':', p) != npos) {
            size_t q = p;
            if (!get_next_word(label, line, q)) {
                BH_LOG(logs::warning, unit, "Line name not found! \t__ Info: %s", info());
                continue;
            }
            labelled = true;
            // The ':' is stepped over also after blanks ("c1 : x + y"): left
            // in the text it would read as a column named ':'.
            size_t r = q;
            while (r < line.size() && is_blank(line[r])) ++r;
            if (r < line.size() && line[r] == ':') q = r + 1;
            p = q;
            position.pos_in_line = p;
            if (has_gathered()) {
                if (section_ == lp_data_section::objective)
                    BH_LOG(logs::warning, unit,
                           "Objective text gathered before line %d is dropped: the label <%s> starts the objective "
                           "again. \t__ Info: %s",
                           static_cast<int>(position.line_number), label, info());
                else if (section_ == lp_data_section::constraints)
                    BH_LOG(logs::warning, unit,
                           "Constraint <%s> has no comparison before line %d: its text so far is dropped. \t__ Info: %s",
                           pending_name_, static_cast<int>(position.line_number), info());
            }
            clear_gathered();
        }
        switch (section_) {
            case lp_data_section::none:
                BH_LOG(logs::warning, unit,
                       "Line %d of %s file comes before any section keyword: it is skipped. \t__ Info: %s",
                       static_cast<int>(position.line_number), format_name, info());
                break;
            // The keyword itself does not end the walk; the next content line does. Blank lines
            // and comments may follow it, and a further keyword line still changes the section.
            case lp_data_section::end:
                stop = true;
                break;
            case lp_data_section::objective: {
                if (labelled) {
                    storage->set_objective_name(label.to_string());
                    if (show_load_info)
                        BH_LOG(logs::info, unit, "   %s file : Objective function name = <%s> in line %d", format_name,
                               label, static_cast<int>(position.line_number));
                }
                // A comparison in the objective is only logged here. The line is still gathered,
                // as text, since take_pre_read turns down a record with a comparison when none is
                // asked for.
                const size_t c = find_cmp(line, p + 1);
                if (c != npos)
                    BH_LOG(logs::warning, unit, "Equal or inequality sign found in pos <%zd>. \t__ Info: %s",
                           static_cast<ptrdiff_t>(c), info());
                size_t q = p;
                while (q < line.size() && is_blank(line[q])) ++q;
                // Set before the line is taken, because has_gathered is true afterwards and later
                // lines must keep the first offset. A line with only the label gathers nothing, so
                // the next line sets it again.
                if (!has_gathered()) objective_begin_ = begin;
                // A line with a fitting record costs only a part and line number in pending_. Once
                // a line has gone in as text, gathered_ is no longer empty and the further lines
                // of the objective are text too.
                if (keyword_rest || !take_pre_read(begin, begin + q)) gather(line.substr(std::min(q, line.size())));
                break;
            }
            case lp_data_section::constraints: {
                // The name is chosen on the row's first line and kept over its continuation lines.
                // Without a label it comes from the row count: with 3 rows stored the next is r_3.
                if (!has_gathered() && pending_name_.size() == 0) {
                    if (labelled)
                        pending_name_ = label;
                    else
                        pending_name_ =
                            format_message("r_%zd", static_cast<ptrdiff_t>(storage->get_row_count())).c_str();
                    // The row is entered when its comparison is read, some lines on.
                    row_map_.prefetch(lp::var_name_map::key_hash(pending_name_.view()));
                }
                size_t q = p;
                while (q < line.size() && is_blank(line[q])) ++q;
                // A label may stand alone on its line: its name is pending by now, and the terms
                // on the next line join it.
                if (q >= line.size()) break;
                // The cheapest way comes first: the whole row from its records, then this line's
                // terms alone, then the text. While a comparison waits for its right-hand side,
                // the line is that value and not terms, so the records must not be used.
                if (pending_cmp_ == lp::ineq_type::unknown && !keyword_rest &&
                    (take_pre_read_row(begin, begin + q) || take_pre_read(begin, begin + q)))
                    break;
                if (!parse_row(line, q)) {
                    position.error_text = "Constraint (row) parsing error";
                    position.ok = false;
                }
                break;
            }
            case lp_data_section::bounds: {
                size_t q = p;
                while (q < line.size() && is_blank(line[q])) ++q;
                if (q >= line.size()) break;
                // Keeps the name look-ups at least 512 bytes ahead of the walk. bounds_ahead_
                // starts at 0, so the first bound line sets it going.
                if (bounds_ahead_ < walk_offset_ + 512) prefetch_bound_names();
                if (!parse_bound(line, q)) {
                    position.error_text = "Bound parsing error";
                    position.ok = false;
                }
                break;
            }
            case lp_data_section::sos:
                // The sets are not read: a model read without them is
                // another model, which the log says once.
                if (!sos_said_) {
                    sos_said_ = true;
                    BH_LOG(logs::warning, unit,
                           "Section <sos> of %s file (line %d): its sets are not read; the model is read without "
                           "them. \t__ Info: %s",
                           format_name, static_cast<int>(current_line()), info());
                }
                break;
            // Takes the integers, generals, binaries, semi_continuous and semi_integer sections.
            // Their lines are read alike, and section_ tells parse_var_type which kind to set.
            default: {
                size_t q = p;
                while (q < line.size() && is_blank(line[q])) ++q;
                if (q >= line.size()) break;
                if (!parse_var_type(section_, line, q)) {
                    position.error_text = format_message("Variable type parsing error: data section <%s>; line: <%s>",
                                                         get_section_name(section_), std::string(line))
                                              .to_string();
                    position.ok = false;
                }
                break;
            }
        }
    }
    // A statement the text ends inside of is not stored.
    if (section_ == lp_data_section::objective && has_gathered())
        BH_LOG(logs::warning, unit,
               "Objective of %s file has no section keyword after it (line %d): it is not read. \t__ Info: %s",
               format_name, static_cast<int>(position.line_number), info());
    else if (section_ == lp_data_section::constraints &&
             (has_gathered() || pending_cmp_ != lp::ineq_type::unknown || pending_name_.size() != 0))
        BH_LOG(logs::warning, unit,
               "Constraint <%s> is cut off at the end of %s file (line %d): it is not stored. \t__ Info: %s",
               pending_name_, format_name, static_cast<int>(position.line_number), info());
    sync_line();
    position.line_begin = file_data.size();
    // Needed when the text ends inside the objective or the constraints, where no later keyword
    // has stopped the pre-read. Its look-ups in the column map end here, before the store is
    // worked on below.
    stop_pre_read();
    prefault_wait();
    if (position.ok && cut_seen_) check_cut_names("+-*^<>=:[]", comment_char);
    const int64_t duration = now_us() - started;
    storage->update_objective_size(storage->get_col_count());
    storage->validate_data();
    const bool names_ok = storage->check_column_infos();
    // The empty name is logged now, but the closing steps still run so that the helpers and the
    // text are released; names_ok enters the result at the end.
    if (!names_ok) BH_LOG(logs::warning, unit, "%s format: invalid column infos (column names are empty)", format_name);
    add_dummy_row();
    // The size is kept for the log line, as the text is released before it is written.
    const size_t text_size = file_data.size();
    // The helper that gives back the pre-read must have ended before release_text, since the
    // pre-read threads work on pointers into that text.
    retire_.reset();
    release_text();
    // A missing end keyword shows only in this message; the result does not depend on it.
    BH_LOG(logs::notice, unit, " %s parser : {%s} parsed <%zd> cells (data size = %zd bytes). Parsing duration = %s",
           format_name, section_ == lp_data_section::end ? "OK" : "no <END>",
           static_cast<ptrdiff_t>(storage->get_cell_count()), static_cast<ptrdiff_t>(text_size),
           format_duration(static_cast<uint64_t>(duration)));
    // Reading every line without an error is not enough: a store with no rows, columns, cells or
    // objective entries also gives false.
    return names_ok && position.ok && storage->get_row_count() != 0 && storage->get_col_count() != 0 &&
           storage->get_cell_count() != 0 && storage->get_objective_count() != 0;
}

// Closes the section in force, then opens the new one. The order matters: the objective must be
// parsed while its pre-read records still exist and before resolve_pre_read looks names up, as
// that does nothing on an empty column map.
void ibm_lp_parser::set_new_data_section(const std::string& word, lp_data_section section) {
    if (show_load_info)
        BH_LOG(logs::info, unit, "   %s file : tag <%s>[code=%d] in line %d", format_name, word,
               static_cast<int>(section), static_cast<int>(position.line_number));
    if (has_gathered() || pending_cmp_ != lp::ineq_type::unknown) {
        if (section_ == lp_data_section::objective && has_gathered()) {
            // Estimates the number of columns: signs are counted in the gathered text, while
            // pending lines give their exact term counts. Three pending lines of 4 terms make 12,
            // which is raised to 32.
            size_t equals = 0, n = 0, text_size = gathered_.size();
            count_signs(gathered_.data(), gathered_.data() + gathered_.size(), equals, n);
            for (const pending_line& l : pending_) {
                const line_record& r = pre_->parts[l.part].lines[l.line];
                n += r.count;
                text_size += r.end - r.content;
            }
            n = std::max<size_t>(n, 32);
            // An estimate out of proportion to the text, or too large for the memory, is not used.
            // The reserves are then skipped, which costs speed but loses no term.
            if (n < text_size + 32 && sys::can_reserve(n * (sizeof(lp::column_info) + 32))) {
                storage->var_map().reserve(2 * n);  // short probe runs: look-ups dominate the read
                storage->reserve_columns(n);
                // The address is taken after the reserve, which may have moved the array.
                prefault({{storage->get_col_infos().data(), n * sizeof(lp::column_info)}});
            }
            const name_string objective_name(storage->get_objective_name());
            // gathered_ can be empty here, with the whole objective still in pending_.
            if (!parse_full_expression(gathered_, objective_name, true)) {
                BH_LOG(logs::error, unit, "Error parsing objective function in %s file. \t__ Info: %s", format_name,
                       info());
                position.error_text = "Objective function parsing error";
                position.ok = false;
            }
        } else if (section_ == lp_data_section::constraints && pending_cmp_ != lp::ineq_type::unknown) {
            BH_LOG(logs::warning, unit, "Row <%s> has no right part before tag <%s>. \t__ Info: %s", pending_name_,
                   word, info());
            pending_cmp_ = lp::ineq_type::unknown;
            pending_name_.clear();
            // A comparison without its value, such as "c1: x + y <=" right before "bounds", makes
            // the read fail. Text that never reached a comparison is only dropped with a warning,
            // in the branch below.
            position.ok = false;
        } else if (section_ == lp_data_section::constraints) {
            BH_LOG(logs::warning, unit,
                   "Constraint <%s> has no comparison before tag <%s> (line %d): its text is dropped. \t__ Info: %s",
                   pending_name_, word, static_cast<int>(position.line_number), info());
        }
        // Must come before stop_pre_read below: the entries of pending_ are indexes into the parts
        // that it gives up.
        clear_gathered();
    }
    // Changed only now, because the steps above and their messages depend on the section being
    // left.
    section_ = section;
    if (section == lp_data_section::objective || section == lp_data_section::constraints) {
        // Does nothing when a pre-read is already under way, so one begun at the objective keyword
        // carries on through the constraints. It also does nothing for a text below the threshold.
        start_pre_read();
        if (section == lp_data_section::constraints) resolve_pre_read();
    } else {
        stop_pre_read();
    }
    if (section == lp_data_section::constraints) {
        const size_t from = walk_offset_;
        // Looks for the bounds keyword without its first letter, so "Bounds" and "bounds" both
        // match. The hit serves only to size the reserves: one inside a name such as "round1"
        // makes them smaller and changes no result.
        size_t to = file_data.find("ound", from);
        size_t n = 8;
        if (to != npos) {
            // Rows by their comparisons; cells by the signs between terms
            // (at most one term more than signs a row).
            size_t equals = 0, signs = 0;
            // Counts from the start of the keyword's own line, since the first row may follow the
            // keyword there.
            count_signs(file_data.data() + position.line_begin, file_data.data() + to, equals, signs);
            n = std::max<size_t>(8, equals);
            // With 2 comparisons and 4 signs, n is raised to 8 and room for 12 cells is asked for,
            // though the rows hold at most 6 terms.
            const size_t cells = signs + n;
            if (sys::can_reserve(cells * sizeof(lp::lp_storage::cell_type))) storage->reserve_cells(cells);
        }
        if (sys::can_reserve(n * (sizeof(lp::row_info) + 32))) {
            row_map_.reserve(n);
            storage->reserve_rows(n);
        }
        // Uses the capacities and not the estimates, because either reserve may have been skipped
        // above.
        prefault({{storage->get_cells().data(), storage->get_cells().capacity() * sizeof(lp::lp_storage::cell_type)},
                  {storage->get_row_infos().data(), storage->get_row_infos().capacity() * sizeof(lp::row_info)}});
    }
}

}  // namespace bh::vorn
