/*
 * Holds what the readers and writers of the LP formats share: loading a text, walking its lines,
 * converting numbers, and checking names and rows before a save. load_data makes a fresh store and
 * then reads the whole file into file_data; the line walk and the name check work directly on that
 * buffer, so it must stay unchanged while they run. Number conversion tries a quick exact path
 * first and falls back to slower ones. Failures are logged and returned as false, and many of them
 * also mark the shared position as not ok. Helper threads may touch large blocks of memory ahead
 * of the read, and they are waited for before a new load begins.
 */
#include "lp/formats/lp_parser_base.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "base/lp_number_text.h"
#include "base/random_access_block.h"
#include "base/scan_chars.h"
#include "framework/app_services.h"
#include "framework/clock.h"
#include "framework/convert.h"
#include "framework/framework_params.h"
#include "framework/log.h"
#include "framework/memory_check.h"
#include "framework/path_utils.h"

namespace bh::vorn {

namespace {
constexpr auto unit = logs::unit_vorn;

}  // namespace

const char* parser_type_to_string(parser_type type) noexcept {
    switch (type) {
        case parser_type::mtx:
            return "mtx";
        case parser_type::mps:
            return "mps";
        case parser_type::mpsc:
            return "mpsc";
        case parser_type::lp:
            return "lp";
        case parser_type::bhlp:
            return "bhlp";
        default:
            return "(unknown_LP_parser)";
    }
}

bool read_bool_param(uint32_t id, bool fallback) noexcept {
    // The fallback covers both a process without services and a parameter that holds no bool, so
    // get_bool is called only when a value of the right type is there.
    app_services* s = services();
    if (!s || !s->param_manager.has_value(id, store::type_bool)) return fallback;
    return s->param_manager.get_bool(id);
}

num_string& number_text(num_string& out, double x) noexcept {
    out.clear();
    if (x == lp::lp_inf) {
        out = "+inf";
        return out;
    }
    if (x == -lp::lp_inf) {
        out = "-inf";
        return out;
    }
    if (lp::is_integral(x)) {
        out.set_int64(static_cast<int64_t>(x));
        return out;
    }
    char buffer[64];
    for (int p = 6; p <= 17; ++p) {
        const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, p);
        if (r.ec != std::errc()) break;
        double back = 0.0;
        const std::from_chars_result b = std::from_chars(buffer, r.ptr, back);
        // Precision 17 is accepted without a match, since 17 significant digits are enough to
        // identify any double, so the loop ends with a text at the latest there.
        if (p == 17 || (b.ec == std::errc() && b.ptr == r.ptr && back == x)) {
            out.setn(buffer, static_cast<uint32_t>(r.ptr - buffer));
            return out;
        }
    }
    return out;
}

void append_format(std::string& out, const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so a second pass over the same arguments needs its own
    // copy, taken before that call.
    va_copy(again, args);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // The result n leaves out the closing NUL, so 511 characters still fit the buffer and 512 take
    // the longer way. A negative n, which is a formatting error, appends nothing.
    if (n > 0 && static_cast<size_t>(n) < sizeof buffer) {
        out.append(buffer, static_cast<size_t>(n));
    } else if (n > 0) {
        const size_t old = out.size();
        // One extra character is made for the NUL that vsnprintf writes, and the second resize
        // takes it off again.
        out.resize(old + static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data() + old, static_cast<size_t>(n) + 1, format, again);
        out.resize(old + static_cast<size_t>(n));
    }
    va_end(again);
}

// Makes a name usable as one part of a file name: separators become underscores, then leading dots
// are cut. "../a:b" turns into ".._a_b" and then "_a_b". A name made up of dots alone comes out
// empty.
std::string safe_name_part(const std::string& name) {
    std::string base = name;
    for (char& c : base)
        if (c == '/' || c == '\\' || c == ':' || c == '\0') c = '_';
    const size_t first = base.find_first_not_of('.');
    return first == std::string::npos ? std::string() : base.substr(first);
}

lp_parser_base::lp_parser_base() {
    line_buffer_.reserve(256);
    // The position refers to the buffer object and not to its characters, so the pointer stays
    // valid when the buffer grows or is refilled.
    position.line_data = &line_buffer_;
}

lp_parser_base::~lp_parser_base() {
    storage.reset();
    position.line_data = nullptr;
}

bool lp_parser_base::may_reserve(size_t bytes) noexcept {
    return sys::can_reserve(bytes);
}

size_t lp_parser_base::reader_helper_count() noexcept {
    // hardware_concurrency may return 0 when the number is unknown, which gives no helpers, just
    // like a single core. Otherwise one core is left for the reader: 4 cores give 3 helpers, 16
    // give 8.
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 1 ? std::min<size_t>(8, hardware - 1) : 0;
}

// Asks the kernel to make the pages of large blocks present before the read reaches them. It is
// only a speed-up: where it is not supported or no thread starts, the pages are faulted in on
// first use. On other systems it does nothing.
void lp_parser_base::prefault(std::initializer_list<std::pair<const void*, size_t>> blocks) {
#if defined(__linux__)
    static const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    constexpr size_t worth = size_t(8) << 20;  // smaller blocks fault in quickly enough
    constexpr int madv_populate_write = 23;     // MADV_POPULATE_WRITE, Linux 5.14
    std::vector<std::pair<uintptr_t, uintptr_t>> ranges;
    size_t total = 0;
    for (const auto& [data, bytes] : blocks) {
        if (bytes >= worth) bh::advise_huge_pages(data, bytes);
        // The start is rounded up and the end down, so that only pages lying wholly inside the
        // block are touched. With pages of 4096 bytes, a block of 10000 bytes at address 5000
        // gives the range 8192 to 12288.
        const uintptr_t b = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
        const uintptr_t e = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
        if (data && e > b) {
            ranges.emplace_back(b, e);
            total += e - b;
        }
    }
    // Judged on the sum of the blocks, so several smaller ones can be worth the threads together.
    if (total < worth) return;
    // The blocks are sized from estimates: a text that only looks large
    // makes no more than four times its size present.
    const size_t cap = 4 * file_data.size();
    // When the blocks exceed the cap, each range is shortened in the same proportion: 800 MB of
    // blocks for a 100 MB text have a cap of 400 MB, so each is halved. The product is formed in
    // 128 bits because two large sizes multiplied can exceed 64.
    if (total > cap) {
        for (auto& [b, e] : ranges)
            e = b + (static_cast<uintptr_t>(static_cast<unsigned __int128>(e - b) * cap / total) & ~(page - 1));
    }
    // Helpers of an earlier call are finished before new ones are added to the same list.
    prefault_wait();
    // The blocks fill side by side from their starts, in chunks of 2 MB
    // (a huge page) taken in turn by a few helpers: the chunk the read
    // reaches next is the one made present next.
    constexpr uintptr_t chunk = uintptr_t(2) << 20;
    // The list is shared by pointer, and each helper's copy of the lambda holds a reference, so it
    // lives on after this function returns.
    struct chunk_list {
        std::vector<std::pair<uintptr_t, uintptr_t>> chunks;
        std::atomic<size_t> next{0};
    };
    auto list = std::make_shared<chunk_list>();
    {
        std::vector<uintptr_t> at;
        at.reserve(ranges.size());
        for (const auto& r : ranges) at.push_back(r.first);
        // Each range can add a partial chunk at its start and another at its end, hence the two
        // extra places for each.
        list->chunks.reserve(total / chunk + 2 * ranges.size());
        // Each pass takes one chunk from every range that still has some, which gives the
        // interleaved order. The loop ends after a pass in which no range has anything left.
        for (bool more = true; more;) {
            more = false;
            for (size_t i = 0; i < ranges.size(); ++i) {
                const uintptr_t from = at[i], e = ranges[i].second;
                if (from >= e) continue;
                // Chunks end on 2 MB boundaries, so only the first and last of a range can be
                // shorter. A range that starts at 3 MB has its first chunk end at 4 MB.
                const uintptr_t to = std::min(e, (from + chunk) & ~(chunk - 1));
                list->chunks.emplace_back(from, to);
                at[i] = to;
                more = more || to < e;
            }
        }
    }
    auto work = [list] {
        for (;;) {
            // Relaxed order is enough: the counter only has to hand each index to one helper, and
            // the chunks themselves are complete before the threads start.
            const size_t k = list->next.fetch_add(1, std::memory_order_relaxed);
            if (k >= list->chunks.size()) return;
            const auto [from, to] = list->chunks[k];
            // Populating a page for writing leaves its contents as they are, so this can run
            // beside a reader that is already filling the block. After a failure the counter is
            // set to the end, which stops the other helpers at their next turn too.
            if (::madvise(reinterpret_cast<void*>(from), to - from, madv_populate_write) != 0) {
                // Not supported, or the block is gone: the read faults the pages itself.
                list->next.store(list->chunks.size(), std::memory_order_relaxed);
                return;
            }
        }
    };
    // One helper for every 32 MB, at least one and at most half of the reader's helpers: 200 MB
    // with 8 reader helpers would ask for 6 and gets 4. The inner max keeps the upper limit from
    // falling below the lower one, which clamp does not allow.
    const size_t helpers =
        std::clamp<size_t>(total / (size_t(32) << 20), 1, std::max<size_t>(1, reader_helper_count() / 2));
    try {
        for (size_t k = 0; k < helpers; ++k) {
            auto h = std::make_unique<threads::bhthread>("lp_prefault", work);
            // A thread that does not start is no error, as those already running go on through the
            // shared list by themselves.
            if (!h->start()) break;
            prefault_.push_back(std::move(h));
        }
    } catch (const std::exception&) {
        prefault_wait();
    }
#else
    (void)blocks;
#endif
}

void lp_parser_base::prefault_wait() noexcept {
    // Waiting is done by destroying the thread objects, so it rests on their destructor ending the
    // thread first. Detaching there instead would let helpers run on into blocks that are about to
    // be replaced.
    prefault_.clear();
}

bool lp_parser_base::new_storage(const std::string& file_name) {
    std::shared_ptr<lp::lp_storage> fresh;
    try {
        // The new store is built in a local pointer, so when memory runs out the member keeps its
        // old store.
        fresh = std::make_shared<lp::lp_storage>();
    } catch (const std::bad_alloc&) {
    }
    if (!fresh) {
        BH_LOG(logs::error, unit, "Unable to create LP storage from file <%s>", file_name);
        return false;
    }
    storage = std::move(fresh);
    storage->set_file_name(file_name);
    std::string model;
    if (get_file_name(file_name, model)) {
        remove_file_extension(model);
        if (!model.empty()) storage->set_model_name(model);
    }
    // The size is known here only when a text is already held; load_data sets it again after its
    // own reading.
    if (!file_data.empty()) storage->set_file_size(file_data.size());
    return true;
}

bool lp_parser_base::load_data(const std::string& file_name) {
    // Must come first: helpers of the previous read may still be working on memory that the new
    // store and the new text are about to replace.
    prefault_wait();
    if (file_name.empty()) {
        BH_LOG(logs::warning, unit, "File name is empty");
        return false;
    }
    verbose_mode = read_bool_param(format_params::linear_parser_verbose_mode, false);
    show_load_info = read_bool_param(params::show_file_load_info, true);
    if (!new_storage(file_name)) return false;
    if (verbose_mode) BH_LOG(logs::info, unit, "LP storage name = <%s>", storage->get_model_name());

    fs::file_system own;
    app_services* s = services();
    // Without services a local file system does the work. It is declared outside the choice so
    // that it outlives the reference and the open file.
    fs::i_file_system& files = s ? static_cast<fs::i_file_system&>(s->file_system) : own;
    std::shared_ptr<fs::i_file> file = files.open_read_file(file_name);
    const uint64_t size = file ? file->get_file_size() : 0;
    // An empty file is treated like one that cannot be opened, so the code below can count on a
    // size above zero.
    if (!file || size == 0) {
        BH_LOG(logs::warning, unit, "Unable to open and read file: <%s>", file_name);
        return false;
    }
    file_data.clear();
    bool complete = false;
    // The extra byte is for the string's closing NUL. The size is checked first because it comes
    // from the file and may be more than memory can hold.
    if (may_reserve(static_cast<size_t>(size) + 1)) {
        try {
            // Reserving comes before resize because resize writes to every page: the advice on
            // huge pages helps only if it is given before those first writes.
            file_data.reserve(static_cast<size_t>(size));
            if (size >= (uint64_t(8) << 20)) bh::advise_huge_pages(file_data.data(), static_cast<size_t>(size));
            file_data.resize(static_cast<size_t>(size));
            // A short read counts as a failure, so a partly filled text is never parsed.
            complete = file->read_buf(file_data.data(), size) == size;
        } catch (const std::bad_alloc&) {
            complete = false;
        }
    }
    file->close();
    if (!complete || file_data.empty()) {
        // The partial text is given up before the messages, and the position is marked as failed.
        // The earlier returns of false leave the position as it was.
        release_text();
        BH_LOG(logs::warning, unit, "Unable to read all data from file: <%s>", file_name);
        position.ok = false;
        position.error_text = "Unable to read all data from file";
        return false;
    }
    std::string shown;
    get_file_name(file_name, shown);
    BH_LOG(logs::info, unit, " data from file : <%s>. File size = %zd bytes. Begin data:\n%s", shown,
           static_cast<ptrdiff_t>(file_data.size()), std::string(file_data, 0, 256));
    storage->set_file_size(file_data.size());
    return true;
}

bool lp_parser_base::basic_saving_to_file(std::string& file_name, const std::string& extension) const {
    // A model needs at least one row, column, cell and objective entry to be saved. A missing
    // store is tested first, as the other tests go through it.
    if (!storage || storage->get_row_count() == 0 || storage->get_col_count() == 0 || storage->get_cell_count() == 0 ||
        storage->get_objective_count() == 0) {
        BH_LOG(logs::error, unit, "LP storage for <%s> file is empty! (saving to file: <%s>)", extension, file_name);
        return false;
    }
    if (!file_name.empty()) {
        if (verbose_mode) BH_LOG(logs::info, unit, "Parser: full path to save file: <%s>", file_name);
        return true;
    }
    app_services* s = services();
    const std::string log_name = s ? s->log_manager.get_log_file_name() : std::string();
    if (log_name.empty()) {
        BH_LOG(logs::warning, unit, "Log file name is empty! Unable to create file name for <%s>.", extension);
        return false;
    }
    const std::string model = safe_name_part(storage->get_model_name());
    if (model.empty()) BH_LOG(logs::warning, unit, "Model name from <%s> saving is empty!", extension);
    // The caller's file_name is filled in for the write that follows. The log name "run.log",
    // model "diet" and extension "lp" give "run.log_(diet)_out.lp"; an empty model name leaves the
    // brackets empty after a warning.
    file_name = log_name + "_(" + model + ")_out." + extension;
    if (verbose_mode) BH_LOG(logs::info, unit, "Parser: generated full path to save file: <%s>", file_name);
    return true;
}

// Gives a model that has columns but no cells one row with a single cell on column 0. Both borders
// are infinite, so the row restricts nothing. Call it after the rows are complete, since it judges
// by the final cell count.
bool lp_parser_base::add_dummy_row() {
    // Rows without cells (constants only) leave the model without cells as well.
    if (!storage || storage->get_col_count() == 0 || storage->get_cell_count() != 0) return true;
    const size_t row = storage->add_row_info(lp::ineq_type::less_equal, name_string("dummy_row"));
    storage->set_row_borders(row, -lp::lp_inf, lp::lp_inf);
    storage->add_cell(row, 0, 1.0);
    return true;
}

namespace {

// Token bounds from pos: false at the line's end or at a comment.
bool token_bounds(std::string_view line, size_t& pos, char comment, size_t& first, size_t& last) {
    const size_t n = line.size();
    if (pos >= n) return false;
    size_t i = pos;
    while (i < n && is_blank(line[i])) ++i;
    // The comment character ends the line only where a token would begin; inside a token it is an
    // ordinary character. When false is returned, pos has not moved.
    if (i >= n || line[i] == comment) return false;
    first = i;
    while (i < n && !is_blank(line[i])) ++i;
    last = i;
    pos = i;
    return true;
}

}  // namespace

// Converts short decimals exactly without the library. A whole number up to 2^53 and a power of
// ten up to 1e22 are both exact doubles, so the single multiplication or division rounds only
// once. "-12.5e3" gives m = 125 and scale = -1 + 3 = 2, thus -12500. On false, out is untouched
// and the caller must use another way.
bool quick_decimal(const char* p, const char* e, double& out) noexcept {
    static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const bool negative = p < e && *p == '-';
    if (negative) ++p;
    uint64_t m = 0;
    int digits = 0, scale = 0;
    // The cast to unsigned turns characters below '0' into large values, so one comparison tests
    // both ends of the digit range.
    while (p < e && static_cast<unsigned char>(*p - '0') < 10) {
        m = m * 10 + static_cast<uint64_t>(*p++ - '0');
        ++digits;
    }
    if (p < e && *p == '.') {
        ++p;
        while (p < e && static_cast<unsigned char>(*p - '0') < 10) {
            m = m * 10 + static_cast<uint64_t>(*p++ - '0');
            ++digits;
            --scale;
        }
    }
    // Nineteen digits fit into 64 bits, whereas twenty may wrap around. The test can wait until
    // after the loops because unsigned wrapping is defined and such an m is then thrown away.
    // Leading zeros count as digits too.
    if (digits == 0 || digits > 19) return false;
    if (p < e && (*p == 'e' || *p == 'E')) {
        ++p;
        bool down = false;
        if (p < e && (*p == '+' || *p == '-')) down = *p++ == '-';
        int x = 0, xdigits = 0;
        // Reading stops after four exponent digits, which keeps x small. A fifth digit leaves p
        // short of e, and the text is refused below.
        while (p < e && static_cast<unsigned char>(*p - '0') < 10 && xdigits < 4) {
            x = x * 10 + (*p++ - '0');
            ++xdigits;
        }
        if (xdigits == 0) return false;
        scale += down ? -x : x;
    }
    if (p != e || m > (uint64_t(1) << 53) || scale < -22 || scale > 22) return false;
    double v = static_cast<double>(m);
    v = scale < 0 ? v / powers[-scale] : v * powers[scale];
    out = negative ? -v : v;
    return true;
}

// Reads a whole text as a number and tells apart finite, infinite and not a number. Overflow
// counts as infinite and underflow as a signed zero, so neither is reported as unreadable.
number_read read_number_text(std::string_view t, double& value) noexcept {
    constexpr double inf = lp::lp_inf;
    value = 0.0;
    const size_t n = t.size();
    size_t i = 0;
    bool negative = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    // The lambda copies i at this point, after the sign has been passed, so it compares only the
    // word itself. The words given to it must be in lower case.
    auto is_word = [&t, i](const char* word) {
        const size_t m = std::strlen(word);
        if (t.size() - i != m) return false;
        for (size_t k = 0; k < m; ++k) {
            const char c = t[i + k];
            if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != word[k]) return false;
        }
        return true;
    };
    if (is_word("inf") || is_word("infinity")) {
        value = negative ? -inf : inf;
        return number_read::infinite;
    }
    // The decimal form, with the power of ten of the first non-zero digit.
    auto digit = [&t](size_t k) { return t[k] >= '0' && t[k] <= '9'; };
    size_t k = i, digits = 0;
    bool nonzero = false;
    int64_t lead = 0;
    size_t whole = 0;
    for (; k < n && digit(k); ++k, ++digits, ++whole)
        if (!nonzero && t[k] != '0') {
            nonzero = true;
            lead = static_cast<int64_t>(whole);  // index, made a power below
        }
    // The index of the first non-zero digit becomes its power of ten: in "0012.5" there are 4
    // whole digits and the index is 2, so lead = 4 - 1 - 2 = 1. For "0.003" the loop over the
    // fraction gives -3.
    if (nonzero) lead = static_cast<int64_t>(whole) - 1 - lead;
    if (k < n && t[k] == '.') {
        ++k;
        for (int64_t place = -1; k < n && digit(k); ++k, ++digits, --place)
            if (!nonzero && t[k] != '0') {
                nonzero = true;
                lead = place;
            }
    }
    if (digits == 0) return number_read::none;
    int64_t exponent = 0;
    if (k < n && (t[k] == 'e' || t[k] == 'E')) {
        ++k;
        bool down = false;
        if (k < n && (t[k] == '+' || t[k] == '-')) down = t[k++] == '-';
        // Digits past the limit are still consumed but no longer added, so a very long exponent
        // cannot overflow and keeps its sign and its great size.
        size_t exponent_digits = 0;
        for (; k < n && digit(k); ++k, ++exponent_digits)
            if (exponent < (int64_t(1) << 40)) exponent = exponent * 10 + (t[k] - '0');
        if (exponent_digits == 0) return number_read::none;
        if (down) exponent = -exponent;
    }
    if (k != n) return number_read::none;
    double x = 0.0;
    // The conversion starts after the sign because from_chars does not accept a leading '+'. The
    // sign is put back by hand.
    const std::from_chars_result r = std::from_chars(t.data() + i, t.data() + n, x, std::chars_format::general);
    if (r.ec == std::errc() && r.ptr == t.data() + n) {
        value = negative ? -x : x;
        return number_read::finite;
    }
    if (r.ec != std::errc::result_out_of_range) return number_read::none;
    // from_chars reports overflow and underflow with the same error, so the size of the number
    // decides. "1e400" has 0 + 400 and is infinite; "0.001e-400" has -3 - 400 and becomes zero.
    if (nonzero && lead + exponent >= 0) {
        value = negative ? -inf : inf;
        return number_read::infinite;
    }
    value = negative ? -0.0 : 0.0;
    return number_read::finite;
}

// A return of false has two meanings, told apart by error: no token left on the line, or a token
// that is not an integer. Only the second marks the position as failed.
bool lp_parser_base::read_int64_token(int64_t& result, std::string_view line, size_t& pos, bool& error) {
    result = 0;
    error = false;
    size_t first = 0, last = 0;
    if (!token_bounds(line, pos, comment_char, first, last)) return false;
    // The parser takes the index of the last character, not the one past it, hence the - 1.
    result = parse_integer_reverse(line.data(), static_cast<int>(first), static_cast<int>(last) - 1, error);
    if (error) {
        position.error_text = "Integer parsing error";
        position.pos_in_line = first;
        position.ok = false;
        return false;
    }
    return true;
}

bool lp_parser_base::read_double_token(double& result, std::string_view line, size_t& pos, bool& error) {
    result = 0.0;
    error = false;
    size_t first = 0, last = 0;
    if (!token_bounds(line, pos, comment_char, first, last)) return false;
    size_t start = first;
    // One leading '+' is dropped, but a '+' standing alone is kept, so that it fails as a number
    // and is not taken for empty text.
    if (line[start] == '+' && last - start > 1) ++start;
    const char* b = line.data() + start;
    const char* e = line.data() + last;
    // Most tokens take the quick conversion; a zero without '.' or an
    // exponent is the integer 0 (no sign), as the integer reading gives it.
    if (quick_decimal(b, e, result)) {
        // The token "-0" comes out of the quick conversion as minus zero and is set to plain zero
        // here, while "-0.0" keeps its sign.
        if (result == 0.0 && std::find_if(b, e, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == e)
            result = 0.0;
        return true;
    }
    bool plain = true;
    for (size_t i = start; i < last; ++i) {
        const char c = line[i];
        if (c == '.' || c == ',' || c == 'e' || c == 'E') {
            plain = false;
            break;
        }
    }
    // Whole numbers that the quick way refuses come here, such as 9007199254740993, which is 2^53
    // + 1. The cast to double may round them. A comma sends the token to the other branch, where
    // it fails.
    if (plain) {
        result = static_cast<double>(
            parse_integer_reverse(line.data(), static_cast<int>(start), static_cast<int>(last) - 1, error));
    } else {
        // A leading '.' or "-." is accepted by the decimal conversion, which
        // drops one further '+' as well ("++2.5" reads 2.5).
        const char* from = b < e && *b == '+' ? b + 1 : b;
        const std::from_chars_result r = std::from_chars(from, e, result);
        // Stopping early is an error as well: for "1,5" the conversion itself succeeds with 1, but
        // ends at the comma.
        error = r.ec != std::errc() || r.ptr != e;
    }
    if (error) {
        result = 0.0;
        position.error_text = "Double parsing error in '" + std::string(line.substr(start, last - start)) + "' ";
        position.pos_in_line = first;
        position.ok = false;
        return false;
    }
    return true;
}

uint64_t lp_parser_base::line_at(size_t offset) const noexcept {
    // Counted when asked (for a message): the walk's own count runs ahead
    // of the line by the line ends after it. The count goes on from the
    // offset asked before, so that messages down a text cost one pass.
    const size_t end = std::min(offset, file_data.size());
    // The kept count serves only offsets at or after the last one. A smaller offset, or a text
    // that has become shorter, starts the count again from the top.
    if (end < counted_offset_ || counted_offset_ > file_data.size()) {
        counted_offset_ = 0;
        counted_lines_ = 0;
    }
    counted_lines_ += static_cast<uint64_t>(std::count(file_data.data() + counted_offset_, file_data.data() + end, '\n'));
    counted_offset_ = end;
    return counted_lines_ + 1;
}

void lp_parser_base::report_unreadable_value(std::string_view value, const char* where, uint64_t line) {
    const name_string shown(value);
    position.error_text = "Value <" + shown.to_string() + "> cannot be read as a number";
    position.ok = false;
    // A line of 0 stands for the current one. A caller that knows the number better passes it in.
    BH_LOG(logs::error, unit,
           "%s file: value <%s> (%s) in line %d cannot be read as a number: the file is not read. \t__ Info: %s",
           format_name, shown, where, static_cast<int>(line != 0 ? line : current_line()), info());
}

// Looks for names that are different in the text but equal once cut to what name_string holds, as
// these would silently become one row or column. If the limit were 4, "abcd" and "abcde" would
// share the key "abcd" and the check would fail.
bool lp_parser_base::check_cut_names(std::string_view delimiters, char line_comment) {
    cut_seen_ = false;
    constexpr size_t longest = name_string::max_size();
    struct first_seen {
        std::string_view full;
        uint64_t line;
    };
    // Keys and values are views into file_data, so nothing is copied, but the text must not change
    // during the check.
    std::unordered_map<std::string_view, first_seen> cut_names;
    const std::string_view text(file_data);
    const size_t n = text.size();
    auto delimits = [&](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0' ||
               delimiters.find(c) != std::string_view::npos;
    };
    auto numeric = [](std::string_view t) {
        return t.find_first_not_of("0123456789+-.eE") == std::string_view::npos;
    };
    uint64_t line = 1;
    for (size_t i = 0; i < n;) {
        const size_t lf = text.find('\n', i);
        const size_t end = lf == std::string_view::npos ? n : lf;
        // line_comment counts only as the first character of a line and skips all of it, whereas
        // comment_char cuts off the rest of a line wherever it stands.
        if (end > i && text[i] != line_comment) {
            size_t stop = text.find(comment_char, i);
            if (stop == std::string_view::npos || stop > end) stop = end;
            for (size_t k = i; k < stop;) {
                while (k < stop && delimits(text[k])) ++k;
                const size_t b = k;
                while (k < stop && !delimits(text[k])) ++k;
                const std::string_view token = text.substr(b, k - b);
                // A token of exactly the longest length must be kept, since a longer one may be
                // cut down to it. Long tokens made only of number characters are passed over.
                if (token.size() < longest || numeric(token)) continue;
                const auto [it, added] = cut_names.try_emplace(token.substr(0, longest), first_seen{token, line});
                // The same full name may appear as often as it likes; only a different name under
                // the same key is a clash.
                if (added || it->second.full == token) continue;
                const name_string cut(token.substr(0, longest));
                position.error_text = "Names that differ after character " + std::to_string(longest) + " read as one";
                position.ok = false;
                BH_LOG(logs::error, unit,
                       "%s file: the names of line %d and line %d differ only after their first %d characters <%s>: "
                       "the file is not read.",
                       format_name, static_cast<int>(it->second.line), static_cast<int>(line),
                       static_cast<int>(longest), cut);
                return false;
            }
        }
        i = end + 1;
        ++line;
    }
    return true;
}

// Finds the next line that is not empty and returns its bounds without the line end. Empty lines
// are passed over, but their line feeds are still counted. False means that the text is used up.
bool lp_parser_base::next_line(size_t& begin, size_t& end) {
    const char* text = file_data.data();
    const size_t size = file_data.size();
    size_t i = walk_offset_;
    for (; i < size; ++i) {
        const char c = text[i];
        if (c == '\n') {
            ++position.line_number;
        } else if (c == '\0') {
            // The flag limits the warning to the first NUL met here. Later ones are skipped
            // without a message.
            if (!nul_reported_) {
                nul_reported_ = true;
                line_pending_ = false;
                line_buffer_.clear();
                position.line_begin = i;
                position.pos_in_line = 0;
                BH_LOG(logs::warning, unit,
                       "%s format parsing warning: NUL character is taken as a line break. \t__ Info: %s", format_name,
                       info());
            }
        } else if (c != '\r') {
            break;
        }
    }
    if (i >= size) {
        walk_offset_ = size;
        return false;
    }
    begin = i;
    // Line ends: the first LF, CR or NUL; eight bytes are tested at once for
    // a byte below 14, and a hit is then checked byte by byte.
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highs = 0x8080808080808080ull;
    while (i + 8 <= size) {
        uint64_t word;
        // memcpy reads the eight bytes at any alignment, and the loop condition keeps the read
        // within the text.
        std::memcpy(&word, text + i, 8);
        // Subtracting 14 sets a byte's top bit when the byte is below 14, and ~word rules out
        // bytes that had it set already, such as those of UTF-8. Tabs and borrows from a neighbour
        // can cause a hit too, which costs only time, because the loop below finds the true end.
        if (((word - ones * 14) & ~word & highs) != 0) break;
        i += 8;
    }
    for (; i < size; ++i) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) <= '\r' && (c == '\n' || c == '\r' || c == '\0')) break;
    }
    end = i;
    skip_line_ends(i);
    position.line_begin = begin;
    position.pos_in_line = 0;
    return true;
}

bool lp_parser_base::write_text(const std::string& file_name) const {
    app_services* s = services();
    // What is written is file_data, the same buffer that load_data fills, so a saved text must
    // have been built there beforehand.
    if (s) return s->file_system.write_str_to_file(file_name, file_data);
    fs::file_system own;
    return own.write_str_to_file(file_name, file_data);
}

namespace {

bool has_any(const name_string& n, const char* chars) {
    // Without a list nothing is refused, not even a line break. With one, NUL, LF and CR are
    // refused whether they are listed or not.
    if (!chars || !*chars) return false;
    const std::string_view v = n.view();
    for (char c : v)
        if (std::strchr(chars, c) != nullptr || c == '\0' || c == '\n' || c == '\r') return true;
    return false;
}

bool bad_name(const name_string& n, const name_rules& r, bool column) {
    // The empty name is settled first, since the tests below look at the first character.
    if (n.size() == 0) return !r.allow_empty;
    if (has_any(n, column ? r.col_bad : r.row_bad)) return true;
    const char first = n.c_str()[0];
    const char* firsts = column ? r.col_first_bad : r.row_first_bad;
    if (firsts && *firsts && std::strchr(firsts, first) != nullptr) return true;
    // Rows are done here. The remaining rules concern names that could be taken for numbers, and
    // apply to columns alone.
    if (!column) return false;
    if (!r.digit_start_allowed && ((first >= '0' && first <= '9') || first == '.')) return true;
    if (r.no_number_words) {
        std::string low(n.view());
        for (char& c : low)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (low == "inf" || low == "infinity") return true;
        // Letters e and digits only: read as part of an exponent number.
        if (low[0] == 'e' && low.find_first_not_of("e0123456789.") == std::string::npos) return true;
    }
    return false;
}

}  // namespace

// Run before any output, so that a row of another kind stops the save as a whole and leaves no
// half-written file.
bool check_row_kinds(const lp::lp_storage& s, const char* format_name) {
    for (size_t i = 0; i < s.get_row_count(); ++i) {
        const lp::ineq_type t = s.get_row_info(i).get_ineq_type();
        if (t != lp::ineq_type::equality && t != lp::ineq_type::less_equal && t != lp::ineq_type::greater_equal) {
            BH_LOG(logs::error, unit,
                   "Row <%s> (index = %zd) of kind <%s> cannot be saved to %s file: nothing is saved",
                   s.get_row_info(i).get_name(), static_cast<ptrdiff_t>(i), s.get_row_info(i).get_ineq_char(),
                   format_name);
            return false;
        }
    }
    return true;
}

// Checks every name against the rules of the target format before anything is written: first each
// name by itself, then, if the format needs it, for duplicates. It stops and reports at the first
// name that fails.
bool check_store_names(const lp::lp_storage& s, const name_rules& r, const char* format_name) {
    const size_t rows = s.get_row_count(), cols = s.get_col_count();
    for (size_t i = 0; i < rows; ++i) {
        const name_string& n = s.get_row_info(i).get_name();
        if (bad_name(n, r, false)) {
            BH_LOG(logs::error, unit, "Row <%s> (index = %zd) has a name that %s format cannot carry: nothing is saved",
                   n, static_cast<ptrdiff_t>(i), format_name);
            return false;
        }
    }
    for (size_t j = 0; j < cols; ++j) {
        const name_string& n = s.get_col_info(j).get_name();
        if (bad_name(n, r, true)) {
            BH_LOG(logs::error, unit,
                   "Column <%s> (index = %zd) has a name that %s format cannot carry: nothing is saved", n,
                   static_cast<ptrdiff_t>(j), format_name);
            return false;
        }
    }
    const name_string objective(s.get_objective_name());
    // An empty objective name is allowed here. A different size means that name_string could not
    // hold the whole name, which is refused as well.
    if ((objective.size() != 0 && bad_name(objective, r, false)) || objective.size() != s.get_objective_name().size()) {
        BH_LOG(logs::error, unit, "Objective name <%s> is a name that %s format cannot carry: nothing is saved",
               s.get_objective_name(), format_name);
        return false;
    }
    if (!r.unique_names) return true;
    // The set holds views of the names in the store and no copies, so the store must not change
    // while it is in use.
    std::unordered_set<std::string_view> seen;
    seen.reserve(rows + 1);
    for (size_t i = 0; i < rows; ++i) {
        const name_string& n = s.get_row_info(i).get_name();
        if (!seen.insert(n.view()).second) {
            BH_LOG(logs::error, unit, "Row name <%s> (index = %zd) is duplicated: %s format cannot carry it", n,
                   static_cast<ptrdiff_t>(i), format_name);
            return false;
        }
    }
    // An unnamed objective counts as "obj", so a row called "obj" clashes with it when
    // objective_apart is set.
    const std::string written_objective = s.get_objective_name().empty() ? "obj" : s.get_objective_name();
    if (r.objective_apart && seen.count(std::string_view(written_objective)) != 0) {
        BH_LOG(logs::error, unit, "Objective name <%s> is also a row name: %s format cannot carry it",
               written_objective, format_name);
        return false;
    }
    // The set is emptied between the two passes, so a row and a column may share a name; only
    // repeats within one kind are refused.
    seen.clear();
    seen.reserve(cols + 1);
    for (size_t j = 0; j < cols; ++j) {
        const name_string& n = s.get_col_info(j).get_name();
        if (!seen.insert(n.view()).second) {
            BH_LOG(logs::error, unit, "Column name <%s> (index = %zd) is duplicated: %s format cannot carry it", n,
                   static_cast<ptrdiff_t>(j), format_name);
            return false;
        }
    }
    return true;
}

}  // namespace bh::vorn
