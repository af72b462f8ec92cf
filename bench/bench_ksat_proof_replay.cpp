// Replays KSAT proofs (text or binary) against their CNF through CDST's
// online RUP checker.
//
//     bench_ksat_proof_replay [--time SECONDS] [--set NAME=VALUE]... [CNF PROOF]...
//
// Prints per pair: derived lines, deleted lines, failed derivations,
// deletions of unknown clauses, and whether the empty clause was reached.
// Without a pair, KSAT proves each UNSAT file of the benchmark corpus into a
// folder of its own under the temporary folder (removed at the end), and
// that proof is replayed.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_corpus_dir.h"
#include "bench_temp.h"
#include "ksat_bench_util.h"
#include "quiet_services.h"
#include "sat/cdst/proof/checker.h"
#include "bench_usage.h"

namespace {

// One step of a proof, either a derived clause or a deletion. The literals are signed DIMACS
// numbers without the closing 0, so a derivation with no literals is the empty clause.
struct line {
    bool deleted;
    std::vector<int> lits;
};

// Appends the steps to lines in file order, and the format is picked from the first two bytes
// alone. An empty file gives true and no steps. On false, the steps decoded before the failure
// stay in lines, so callers drop the vector instead of replaying it.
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
            // Only 'd' marks a deletion; a line with another tag byte is taken as a derivation.
            l.deleted = data[i++] == 'd';
            for (;;) {
                uint64_t v = 0;
                int shift = 0;
                unsigned char b;
                // Numbers come in groups of seven bits, lowest group first, and the top bit says
                // that another byte follows. Bytes 0x83 0x02 give 3 + (2 << 7) = 259.
                do {
                    // The data may only end between lines. Running out here means that a number or
                    // the closing zero is cut off.
                    if (i >= data.size()) return false;
                    b = static_cast<unsigned char>(data[i++]);
                    v |= uint64_t(b & 0x7f) << shift;
                    shift += 7;
                } while (b & 0x80);
                if (v == 0) break;
                // The lowest bit is the sign and the rest is the variable: 259 becomes -129, 258
                // becomes 129.
                const int lit = static_cast<int>(v >> 1);
                l.lits.push_back((v & 1) ? -lit : lit);
            }
            lines.push_back(std::move(l));
        }
        return true;
    }
    line cur{false, {}};
    // A clause ends at its 0 and not at the line break, so one clause may span several text lines.
    // Characters that are neither 'd' nor part of a number only separate.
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
                // A fresh line also clears the deletion mark, which would otherwise carry over to
                // the next clause.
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
    // Order and repetition are dropped because a proof may delete a clause with its literals in
    // another order than it was added: (3 -1 3) and (-1 3) get the same key. The parameter is a
    // copy, so the caller's clause keeps its order.
    std::sort(lits.begin(), lits.end());
    lits.erase(std::unique(lits.begin(), lits.end()), lits.end());
    return std::string(reinterpret_cast<const char*>(lits.data()), lits.size() * sizeof(int));
}

struct replay_counts {
    size_t derived = 0;
    size_t deleted = 0;
    uint64_t failed = 0;
    uint64_t unknown = 0;
    bool empty = false;
    // A proof that merely has no failed step is not enough: a run cut short before the empty
    // clause would pass otherwise.
    bool sound() const noexcept { return !failed && !unknown && empty; }
};

// The proof's lines through a fresh checker holding the clauses. The failures
// are the checker's own counts (the log is off).
replay_counts replay(const std::vector<std::vector<int>>& clauses, const std::vector<line>& lines) {
    cdst::Checker checker(nullptr);
    cdst::raw_clause rc;
    // Input clauses and proof lines share one counter, so no id is given twice. With 3 input
    // clauses, the first proof line gets id 4. A deletion uses up a number as well.
    uint32_t id = 0;
    // The checker finds a clause by the id it was added with.
    std::unordered_map<std::string, std::vector<uint32_t>> ids;
    for (const auto& c : clauses) {
        rc.clear();
        rc.id = ++id;
        // Equal clauses each keep their own id under the shared key, so that a formula holding a
        // clause twice allows two deletions of it.
        ids[key_of(c)].push_back(id);
        for (int l : c) rc.literals.push_back(l);
        checker.add_input_clause(rc);
    }
    replay_counts out;
    for (const line& l : lines) {
        rc.clear();
        // A deletion that matches no clause keeps this new id. No clause was added under it, which
        // lets the checker count the deletion as unknown.
        rc.id = ++id;
        for (int x : l.lits) rc.literals.push_back(x);
        const std::string key = key_of(l.lits);
        if (l.deleted) {
            auto it = ids.find(key);
            if (it != ids.end() && !it->second.empty()) {
                rc.id = it->second.back();
                // The id is taken out once used. If a clause was added once and is deleted twice,
                // the second deletion finds an empty list and goes out as unknown.
                it->second.pop_back();
            }
            ++out.deleted;
            checker.delete_clause(rc);
        } else {
            ++out.derived;
            checker.add_derived_clause(rc);
            ids[key].push_back(rc.id);
            if (l.lits.empty()) out.empty = true;
        }
    }
    out.failed = checker.stats().failed;
    out.unknown = checker.stats().unknown_deletions;
    // Reaching the empty clause takes both an empty derivation in the proof and a checker that has
    // itself arrived at a contradiction.
    if (!checker.is_inconsistent()) out.empty = false;
    return out;
}

void print(const std::string& name, const replay_counts& c) {
    std::printf("%s: %zu derived, %zu deleted, %llu failed, %llu unknown deletions, empty clause %s\n", name.c_str(),
                c.derived, c.deleted, static_cast<unsigned long long>(c.failed),
                static_cast<unsigned long long>(c.unknown), c.empty ? "reached" : "not reached");
}

// KSAT on each UNSAT file with a binary proof, then the proof's replay; a
// file whose search ends on its time limit is passed over.
int prove_and_replay(const std::vector<std::string>& files, double limit) {
    bench::temp_folder work("ksat_replay");
    if (work.path.empty()) {
        std::fprintf(stderr, "bench_ksat_proof_replay: no folder for the proofs: %s\n", std::strerror(errno));
        return 2;
    }
    // Every formula writes to this one file, so a proof has to be replayed before the next solve
    // starts.
    const std::string proof_file = work.path + "/proof.bdrat";
    int bad = 0;
    for (const std::string& path : files) {
        const std::string name = path.substr(path.find_last_of('/') + 1);
        std::vector<int> lits;
        if (!ksat_bench::read_cnf_or_report(path, lits)) {
            ++bad;
            continue;
        }
        auto s = std::make_unique<kis::ksat_solver>();
        s->id = 1;
        s->instance_settings.proof_file_name = proof_file;
        s->instance_settings.proof_format = 0;
        s->init_solver();
        s->set_search_time_limit(limit);
        const bool writing = s->write_proof();
        // If the proof can't be started, the solve is skipped and 101 stands in for its answer. It
        // is neither 20 nor 102, so the file counts as bad.
        const int r = writing ? ksat_bench::add_and_solve(*s, lits) : 101;
        // The proof is released and the solver destroyed before read_proof opens the file, so the
        // replay doesn't read a proof still being written.
        s->release_proof();
        s.reset();
        if (r != 20) {
            std::printf("%s: KSAT answered %s, no proof to replay\n", name.c_str(), ksat_bench::answer_name(r));
            // Only the time limit is excused. Any other answer on a file listed as UNSAT,
            // satisfiable included, makes the exit code 1.
            if (r != 102) ++bad;
            continue;
        }
        std::vector<std::vector<int>> clauses;
        std::vector<line> lines;
        if (!ksat_bench::read_cnf(path, clauses) || !read_proof(proof_file, lines)) {
            std::printf("%s: proof unreadable\n", name.c_str());
            ++bad;
            continue;
        }
        const replay_counts c = replay(clauses, lines);
        print(name, c);
        if (!c.sound()) ++bad;
        std::fflush(stdout);
    }
    return bad ? 1 : 0;
}

}  // namespace

// Exits with 0 if every proof is sound or help was asked for, 1 if some pair or file was bad, and
// 2 if the run couldn't be set up.
int main(int argc, char** argv) {
    if (bench::answered_help(argc, argv,
                             "usage: bench_ksat_proof_replay [--time SECONDS] [--set NAME=VALUE]... [CNF PROOF]...\n"
                             "Replays each KSAT proof (text or binary) against its CNF through CDST's online checker: derived and\n"
                             "deleted lines, failed derivations, deletions of unknown clauses, and whether the empty clause was reached.\n"
                             "Without a pair, KSAT proves each UNSAT file of the benchmark corpus (within --time seconds, 60 by\n"
                             "default) and its proof is replayed.\n"))
        return 0;
    ksat_bench::options opt;
    if (!ksat_bench::parse_options(argc, argv, opt) || opt.files.size() % 2 != 0) {
        std::fprintf(stderr, "usage: bench_ksat_proof_replay [--time SECONDS] [--set NAME=VALUE]... [CNF PROOF]...\n");
        return 2;
    }
    // Has to be taken before files_or_corpus fills the list, since afterwards corpus files would
    // look like pairs given by the user.
    const bool from_corpus = opt.files.empty();
    if (from_corpus && !bench::files_or_corpus("bench_ksat_proof_replay", opt.files, "UNSAT")) return 2;
    bh::services_scope scope;
    opt.settings.emplace("ksat.statistics_use", "false");
    // Plain assignment overrides a --set of the same name, because corpus mode can't work without
    // a proof. The emplace above instead keeps the user's value.
    if (from_corpus) opt.settings["ksat.proof_use"] = "true";
    if (!ksat_bench::apply_settings(scope, opt.settings)) return 2;
    if (from_corpus) return prove_and_replay(opt.files, opt.limit);
    int bad = 0;
    for (size_t a = 0; a + 1 < opt.files.size(); a += 2) {
        std::vector<std::vector<int>> clauses;
        std::vector<line> lines;
        if (!ksat_bench::read_cnf(opt.files[a], clauses) || !read_proof(opt.files[a + 1], lines)) {
            std::printf("%s: unreadable\n", opt.files[a + 1].c_str());
            ++bad;
            continue;
        }
        const replay_counts c = replay(clauses, lines);
        print(opt.files[a + 1], c);
        if (!c.sound()) ++bad;
    }
    return bad ? 1 : 0;
}
