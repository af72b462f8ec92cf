// DIMACS writer of the clause stores.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "framework/app_services.h"
#include "framework/file_system.h"
#include "framework/log.h"
#include "base/message_ring.h"
#include "framework/timer.h"
#include "model/cnf_storage.h"
#include "model/var_mapping.h"

namespace bh::sat {

namespace {

// Appends the decimal text of v.
template <typename T>
inline void append_number(std::string& out, T v) {
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.append(buffer, static_cast<size_t>(r.ptr - buffer));
}

// Decimal text of an unsigned value ending at `end`; returns its start.
inline char* digits_before(char* end, uint32_t a) noexcept {
    static constexpr char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    while (a >= 100) {
        const uint32_t r = (a % 100) * 2;
        a /= 100;
        *--end = pairs[r + 1];
        *--end = pairs[r];
    }
    if (a >= 10) {
        *--end = pairs[a * 2 + 1];
        *--end = pairs[a * 2];
    } else {
        *--end = static_cast<char>('0' + a);
    }
    return end;
}

inline unsigned digit_count(uint32_t a) noexcept {
    unsigned n = 1;
    while (a >= 10000) {
        a /= 10000;
        n += 4;
    }
    return n + (a >= 10) + (a >= 100) + (a >= 1000);
}

// A line under construction: literals are written straight into its room.
class line_buffer {
public:
    line_buffer() { room_.resize(256); }

    void clear() noexcept { size_ = 0; }
    const char* data() const noexcept { return room_.data(); }
    size_t size() const noexcept { return size_; }

    void append(const char* text, size_t n) {
        reserve(n);
        std::memcpy(room_.data() + size_, text, n);
        size_ += n;
    }
    void append(const std::string& text) { append(text.data(), text.size()); }
    void push_back(char c) {
        reserve(1);
        room_[size_++] = c;
    }
    // "%d " of a literal.
    void literal(int32_t v) {
        reserve(12);
        const uint32_t a = v < 0 ? uint32_t(0) - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        char* out = room_.data() + size_;
        if (v < 0) *out++ = '-';
        char* end = out + digit_count(a);
        digits_before(end, a);
        *end++ = ' ';
        size_ = static_cast<size_t>(end - room_.data());
    }

private:
    void reserve(size_t n) {
        if (size_ + n > room_.size()) room_.resize(std::max(room_.size() * 2, size_ + n));
    }

    std::vector<char> room_;
    size_t size_ = 0;
};

// Appends a text that goes into one line: every control character (line
// breaks, NUL, form feed, ESC, DEL...) becomes a blank, so that the text
// cannot start a line of its own and every reader takes the line.
inline void append_in_line(std::string& out, const std::string& text) {
    const size_t start = out.size();
    out.append(text);
    for (size_t i = start; i < out.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        if (c < 0x20 || c == 0x7F) out[i] = ' ';
    }
}

// Weight text of a soft-clause line: "h" for the hard and the largest
// weight, an integral weight as an integer ("%.0f" beyond the 64-bit
// range), any other with "%f".
void append_weight(std::string& out, double w) {
    if (w == hard_weight || w == weight_max) {
        out.push_back('h');
        return;
    }
    if (w == std::trunc(w) && w >= -hard_weight && w < hard_weight) {
        append_number(out, static_cast<int64_t>(w));
        return;
    }
    char buffer[400];
    int n = std::snprintf(buffer, sizeof buffer, w == std::trunc(w) ? "%.0f" : "%f", w);
    // "%f" keeps six decimals: a weight it does not give back (1e-07 would read back as 0 and its clause be
    // dropped, 0.12345678901 as 0.123457) is written in the shortest form that reads back as the weight.
    if (w != std::trunc(w) && (n <= 0 || std::strtod(buffer, nullptr) != w)) {
        const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, w);
        n = r.ec == std::errc() ? static_cast<int>(r.ptr - buffer) : n;
    }
    if (n > 0) out.append(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
}

// The system error of the last short write in this thread.
thread_local int write_error = 0;

template <typename Text>
bool write_text(const std::shared_ptr<fs::i_file>& file, const Text& text) {
    errno = 0;
    if (file->write_buf(text.data(), text.size()) >= text.size()) return true;
    if (write_error == 0) write_error = errno != 0 ? errno : EIO;
    return false;
}

std::shared_ptr<fs::i_file> open_for_writing(const std::string& path) {
    if (app_services* s = services()) return s->file_system.open_write_file(path);
    fs::file_system local;
    return local.open_write_file(path);
}

// The platform failure of the last dump in this thread.
thread_local cnf_storage::save_failure last_failure;

// Where a dump goes. A new name or a regular file is replaced through a
// temporary file in its folder and a rename: a failed dump leaves no cut
// file, and dumps that race for one name leave one of them whole. A symlink
// is followed to what it names, so the link stays a link; a device, a FIFO
// or a socket is written in place, as a rename would put a regular file in
// its stead.
struct dump_target {
    std::string path;
    bool in_place = false;
};

dump_target resolve_target(const std::string& path) {
    dump_target target{path, false};
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(target.path.c_str(), &st) != 0) return target;  // a new name, or the open tells why
        if (S_ISREG(st.st_mode)) return target;
        if (!S_ISLNK(st.st_mode)) {
            target.in_place = true;
            return target;
        }
        std::error_code failed;
        const std::filesystem::path named = std::filesystem::read_symlink(target.path, failed);
        if (failed) return dump_target{target.path, true};
        if (named.is_absolute()) {
            target.path = named.string();
        } else {
            const size_t slash = target.path.find_last_of('/');
            target.path = (slash == std::string::npos ? std::string() : target.path.substr(0, slash + 1)) +
                          named.string();
        }
    }
    return dump_target{path, true};  // a loop of links: the open gives ELOOP
}

std::string temporary_name(const std::string& path) {
    static std::atomic<uint64_t> serial{0};
    const size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    name += ".dump-";
    append_number(name, static_cast<int64_t>(::getpid()));
    name.push_back('-');
    append_number(name, serial.fetch_add(1, std::memory_order_relaxed));
    name += ".tmp";
    return name;
}

// A platform failure of a dump: the temporary file is removed, the reason is
// logged with the target's name and kept for the caller; the dump answers false.
bool dump_failed(const char* what, const std::string& path, const std::string& temporary, int code) {
    std::error_code ignored;
    if (!temporary.empty()) std::filesystem::remove(temporary, ignored);
    const std::error_code reason(code != 0 ? code : EIO, std::generic_category());
    BH_LOG_CORE(logs::error, "%s <%s>: %s", what, path, reason.message());
    last_failure.code = reason.value();
    last_failure.text = std::string(what) + " <" + path + ">: " + reason.message();
    return false;
}

}  // namespace

const cnf_storage::save_failure& cnf_storage::last_save_failure() noexcept { return last_failure; }

bool cnf_storage::save_to_file(const std::string& file_name, input_sat_format format,
                               const std::shared_ptr<var_mapping>& mapping) const {
    last_failure = save_failure{};
    if (file_name.empty()) {
        BH_LOG_CORE(logs::warning, "File name for CNF saving is empty.");
        return false;
    }
    if (is_empty()) {
        BH_LOG_CORE(logs::warning, "CNF storage is empty {vars(%d) or clauses(%d), or input_lits(%zd) is zero}.",
                    static_cast<int>(variable_count_), static_cast<int>(clause_count_), input_lits_.size());
        return false;
    }
    const bool weighted_store = format_ == input_sat_format::wcnf;
    const bool weighted = weighted_store && format == input_sat_format::wcnf;
    if (format == input_sat_format::wcnf && !weighted_store)
        BH_LOG_CORE(logs::warning, "This CNF storage does not have weight format (WCNF). File: <%s>", file_name);

    // The plain form of a weighted store holds its hard clauses only, so that
    // the file stays valid CNF; the header counts the clauses written.
    uint64_t expected = clause_count_;
    if (weighted_store && !weighted) {
        const uint64_t softs = get_received_clause_count() - received_clause_count_;
        if (softs != 0)
            BH_LOG_CORE(logs::warning, "Soft clauses (%zd) are not written into CNF format. File: <%s>", softs,
                        file_name);
        expected = clause_count_ > softs ? clause_count_ - softs : 0;
    }

    // A platform failure (the file cannot be made, written or put in place)
    // answers false with the reason logged, and leaves no file behind.
    const std::string path = file_name + (weighted ? ".wcnf" : ".cnf");
    const dump_target target = resolve_target(path);
    const std::string temporary = target.in_place ? std::string() : temporary_name(target.path);
    const std::string& opened = target.in_place ? target.path : temporary;
    errno = 0;
    std::shared_ptr<fs::i_file> file;
    try {
        file = open_for_writing(opened);
    } catch (const std::filesystem::filesystem_error& e) {
        BH_LOG_CORE(logs::warning, "Failed to open CNF file <%s> for writing", path);
        return dump_failed("Cannot make the folder of the dump file", path, std::string(), e.code().value());
    }
    if (!file) {
        const int code = errno;
        BH_LOG_CORE(logs::warning, "Failed to open CNF file <%s> for writing", path);
        return dump_failed("Cannot create the dump file", path, temporary, code);
    }

    events::timer clock;
    clock.start();
    write_error = 0;

    std::string text;
    text.reserve(64 + model_name_.size());
    text.append("c name ");
    append_in_line(text, model_name_);
    text.append(weighted ? "\np wcnf " : "\np cnf ");
    append_number(text, variable_count_);
    text.push_back(' ');
    append_number(text, expected);
    text.push_back('\n');
    if (!write_text(file, text)) {
        BH_LOG_CORE(logs::error, "Cannot write header in CNF file: <%s>", path);
        file.reset();
        return dump_failed("Cannot write the dump file", path, temporary, write_error);
    }
    save_prefatory_line(file);

    const uint64_t hard = save_hard_clauses(file, path, weighted, mapping);
    const uint64_t soft = weighted ? save_soft_clauses(file) : 0;
    const uint64_t total = hard + soft;
    if (total != expected)
        BH_LOG_CORE(logs::warning, "Number of saved in file clauses(%zd) != number of initial clauses(%d)", total,
                    static_cast<int>(expected));
    // The close writes what the stream still buffers, and may fail too.
    errno = 0;
    if (write_error == 0 && !file->close() && write_error == 0) write_error = errno != 0 ? errno : EIO;
    file.reset();
    if (write_error != 0) return dump_failed("Cannot write the dump file", path, temporary, write_error);
    if (!target.in_place) {
        std::error_code placed;
        std::filesystem::rename(temporary, target.path, placed);
        if (placed) return dump_failed("Cannot put the dump file in place", path, temporary, placed.value());
    }

    clock.stop();
    BH_LOG_CORE(logs::info, " CNF file saved : <%s> (clauses = %zd; time = %s)", path, total,
                format_duration(static_cast<uint64_t>(clock.stop_time - clock.start_time)));
    return total == expected;
}

void cnf_storage::save_prefatory_line(const std::shared_ptr<fs::i_file>& file) const {
    if (prefatory_.empty()) return;
    line_buffer line;
    line.append("c pf ", 5);
    for (int32_t v : prefatory_) line.literal(v);
    line.push_back('\n');
    write_text(file, line);
}

uint64_t cnf_storage::save_hard_clauses(const std::shared_ptr<fs::i_file>& file, const std::string& path,
                                        bool weighted, const std::shared_ptr<var_mapping>& mapping) const {
    if (input_lits_.empty()) return 0;
    const bool show_names = mapping && show_names_;
    std::vector<std::string> names;
    if (show_names) names = mapping->get_inverse_map();

    line_buffer line;
    std::string names_text;
    if (weighted) line.append("h ", 2);
    uint64_t written = 0;
    const size_t n = input_lits_.size();
    for (size_t i = 0; i < n; ++i) {
        const int32_t v = input_lits_[i];
        if (v != 0) {
            line.literal(v);
            if (show_names) {
                const uint64_t a = v < 0 ? uint64_t(0) - uint64_t(int64_t(v)) : uint64_t(v);
                if (a < names.size()) {
                    if (v < 0) names_text.push_back('~');
                    append_in_line(names_text, names[a]);
                    names_text.push_back(' ');
                }
            }
            continue;
        }
        line.push_back('0');
        if (show_names) {
            line.append(" \t# ", 4);
            line.append(names_text);
            names_text.clear();
        }
        line.push_back('\n');
        if (!write_text(file, line)) {
            BH_LOG_CORE(logs::error, "Cannot write line of clauses indexes [%zd] into CNF file: <%s>", i, path);
            return 0;
        }
        ++written;
        line.clear();
        if (weighted) line.append("h ", 2);
    }
    if (input_lits_.back() != 0)
        BH_LOG_CORE(logs::warning, "Last input variable(%d) must be zero.", input_lits_.back());
    return written;
}

uint64_t wcnf_storage::save_soft_clauses(const std::shared_ptr<fs::i_file>& file) const {
    line_buffer line;
    std::string weight;
    uint64_t written = 0;
    for (const soft_clause& c : soft_clauses_) {
        line.clear();
        weight.clear();
        append_weight(weight, c.weight);
        line.append(weight);
        line.push_back(' ');
        for (int32_t v : c.lits) line.literal(v);
        line.append("0\n", 2);
        if (!write_text(file, line)) return written;
        ++written;
    }
    // The soft clauses without literals: "<weight> 0".
    for (double w : unsatisfiable_softs_) {
        line.clear();
        weight.clear();
        append_weight(weight, w);
        line.append(weight);
        line.append(" 0\n", 3);
        if (!write_text(file, line)) break;
        ++written;
    }
    return written;
}

}  // namespace bh::sat
