// Replays KSAT proofs (text or binary) against their CNF through CDST's
// online RUP checker.
//
//     bench_ksat_proof_replay CNF PROOF [CNF PROOF]...
//
// Prints per pair: derived lines, deleted lines, failed derivations,
// deletions of unknown clauses, and whether the empty clause was reached.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "ksat_bench_util.h"
#include "quiet_services.h"
#include "sat/cdst/proof/checker.h"
#include "bench_usage.h"

namespace {

struct line {
    bool deleted;
    std::vector<int> lits;
};

bool read_proof(const std::string& path, std::vector<line>& lines) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::string data;
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    std::fclose(f);
    // Text lines never start with 'a'; a binary line may go on with a space
    // (the byte of literal 16).
    const bool binary = !data.empty() && (data[0] == 'a' || (data[0] == 'd' && (data.size() < 2 ||
                                                                                static_cast<unsigned char>(data[1]) != ' ')));
    size_t i = 0;
    if (binary) {
        while (i < data.size()) {
            line l;
            l.deleted = data[i++] == 'd';
            for (;;) {
                uint64_t v = 0;
                int shift = 0;
                unsigned char b;
                do {
                    if (i >= data.size()) return false;
                    b = static_cast<unsigned char>(data[i++]);
                    v |= uint64_t(b & 0x7f) << shift;
                    shift += 7;
                } while (b & 0x80);
                if (v == 0) break;
                const int lit = static_cast<int>(v >> 1);
                l.lits.push_back((v & 1) ? -lit : lit);
            }
            lines.push_back(std::move(l));
        }
        return true;
    }
    line cur{false, {}};
    while (i < data.size()) {
        const char c = data[i];
        if (c == 'd') {
            cur.deleted = true;
            ++i;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            char* end = nullptr;
            const long v = std::strtol(data.c_str() + i, &end, 10);
            i = static_cast<size_t>(end - data.c_str());
            if (v == 0) {
                lines.push_back(cur);
                cur = line{false, {}};
            } else {
                cur.lits.push_back(static_cast<int>(v));
            }
        } else {
            ++i;
        }
    }
    return true;
}

// The clause's literal set as a key.
std::string key_of(std::vector<int> lits) {
    std::sort(lits.begin(), lits.end());
    lits.erase(std::unique(lits.begin(), lits.end()), lits.end());
    return std::string(reinterpret_cast<const char*>(lits.data()), lits.size() * sizeof(int));
}

}  // namespace

int main(int argc, char** argv) {
    if (bench::answered_help(argc, argv,
                             "usage: bench_ksat_proof_replay CNF PROOF [CNF PROOF]...\n"
                             "Replays each KSAT proof (text or binary) against its CNF through CDST's online checker: derived and\n"
                             "deleted lines, failed derivations, deletions of unknown clauses, and whether the empty clause was reached.\n"))
        return 0;
    bh::services_scope scope;
    bench::quiet_logs(scope);
    int bad = 0;
    for (int a = 1; a + 1 < argc; a += 2) {
        std::vector<std::vector<int>> clauses;
        std::vector<line> lines;
        if (!ksat_bench::read_cnf(argv[a], clauses) || !read_proof(argv[a + 1], lines)) {
            std::printf("%s: unreadable\n", argv[a + 1]);
            ++bad;
            continue;
        }
        cdst::Checker checker(nullptr);
        cdst::raw_clause rc;
        uint32_t id = 0;
        // The checker finds a clause by the id it was added with.
        std::unordered_map<std::string, std::vector<uint32_t>> ids;
        for (const auto& c : clauses) {
            rc.clear();
            rc.id = ++id;
            ids[key_of(c)].push_back(id);
            for (int l : c) rc.literals.push_back(l);
            checker.add_input_clause(rc);
        }
        size_t derived = 0, deleted = 0, failed = 0, unknown = 0;
        const size_t mark = scope->log_manager.pending_file_records_copy().size();
        bool empty = false;
        for (const line& l : lines) {
            rc.clear();
            rc.id = ++id;
            for (int x : l.lits) rc.literals.push_back(x);
            const std::string key = key_of(l.lits);
            if (l.deleted) {
                auto it = ids.find(key);
                if (it != ids.end() && !it->second.empty()) {
                    rc.id = it->second.back();
                    it->second.pop_back();
                }
                ++deleted;
                checker.delete_clause(rc);
            } else {
                ++derived;
                checker.add_derived_clause(rc);
                ids[key].push_back(rc.id);
                if (l.lits.empty()) empty = true;
            }
        }
        const auto records = scope->log_manager.pending_file_records_copy();
        for (size_t r = mark; r < records.size(); ++r) {
            if (std::strstr(records[r].text.c_str(), "Failed to check derived clause") != nullptr) ++failed;
            if (std::strstr(records[r].text.c_str(), "Deleted clause not in proof") != nullptr) ++unknown;
        }
        if (!checker.is_inconsistent()) empty = false;
        std::printf("%s: %zu derived, %zu deleted, %zu failed, %zu unknown deletions, empty clause %s\n", argv[a + 1],
                    derived, deleted, failed, unknown, empty ? "reached" : "not reached");
        if (failed || unknown || !empty) ++bad;
    }
    return bad ? 1 : 0;
}
