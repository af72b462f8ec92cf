// The MaxSAT preprocessor on the MaxSAT corpus: each file runs the front
// end's calling order with a technique script, the preprocessed WCNF is
// solved by toulbar2, the model reconstructed and priced on the original
// file; toulbar2 also solves the original file in the same run.
//
//   bench_mxpr_preprocess [--script S] [--time SECONDS] [--tb-time SECONDS] [--only SUBSTR] [CORPUS_DIR]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_corpus.h"
#include "bench_corpus_dir.h"
#include "bench_temp.h"
#include "maxsat/preprocessor/core/interface.h"
#include "bench_usage.h"

namespace {

// Three parallel arrays with one entry per clause, so they must grow together. Clauses hold signed
// variable numbers without the closing 0, and vars is the highest number met in them, not the
// count given in a header.
struct wcnf {
    std::vector<std::vector<int32_t>> clauses;
    std::vector<uint64_t> weights;  // soft weight, or 0 for hard
    std::vector<bool> hard;
    int32_t vars = 0;
    bool ok = false;
};

// Reads both WCNF forms. With a "p" line, a weight at or above top means hard: under top 10, "10 1
// 2 0" is hard and "4 -1 0" is soft with weight 4. Without one, "h" marks hard clauses and every
// number is a soft weight.
wcnf parse_wcnf(const std::string& text) {
    wcnf w;
    std::istringstream in(text);
    std::string line;
    uint64_t top = 0;
    bool old_form = false;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string first;
        if (!(ls >> first) || first == "c") continue;
        if (first == "p") {
            std::string kind;
            long long n = 0, m = 0;
            unsigned long long t = 0;
            ls >> kind >> n >> m;
            // Without a top weight every clause is soft.
            top = (ls >> t) ? t : ~0ull;
            old_form = true;
            continue;
        }
        bool is_hard = first == "h";
        uint64_t weight = 0;
        if (!is_hard) {
            weight = std::strtoull(first.c_str(), nullptr, 10);
            if (old_form && weight >= top) is_hard = true;
        }
        std::vector<int32_t> c;
        long long x;
        // The weight or "h" has already been taken from the line, so this reads literals up to the
        // closing 0 or the end of the line.
        while (ls >> x && x != 0) {
            c.push_back(static_cast<int32_t>(x));
            w.vars = std::max(w.vars, static_cast<int32_t>(std::llabs(x)));
        }
        w.clauses.push_back(c);
        w.weights.push_back(is_hard ? 0 : weight);
        w.hard.push_back(is_hard);
    }
    w.ok = true;
    return w;
}

// Hard clauses are left out; the caller adds 1 to get a top that no set of broken soft clauses can
// reach.
uint64_t soft_sum(const wcnf& w) {
    uint64_t s = 0;
    for (size_t i = 0; i < w.clauses.size(); ++i)
        if (!w.hard[i]) s += w.weights[i];
    return s;
}

// Old-form WCNF of clauses with weights (>= top is hard).
bool write_old_form(const std::string& path, const std::vector<std::vector<int32_t>>& clauses,
                    const std::vector<uint64_t>& weights, uint64_t top, int32_t vars) {
    std::ofstream f(path);
    // The header names at least one variable, even for an instance without any.
    f << "p wcnf " << std::max(vars, 1) << " " << clauses.size() << " " << top << "\n";
    for (size_t i = 0; i < clauses.size(); ++i) {
        // Caps at top, so any weight above it is written as plainly hard.
        f << std::min(weights[i], top);
        for (int32_t x : clauses[i]) f << " " << x;
        f << " 0\n";
    }
    return static_cast<bool>(f);
}

// Three outcomes: finished false means no answer in time; finished with optimum -1 means the hard
// clauses cannot be met; finished with an optimum of 0 or more comes with the model, one value per
// variable.
struct tb_result {
    bool finished = false;
    long long optimum = -1;
    std::vector<int8_t> model;
    double seconds = 0;
};

tb_result run_toulbar2(const std::string& file, const std::string& sol, double limit) {
    tb_result r;
    // The same solution file name serves every corpus file, so an old one has to go or its model
    // could be read as the new answer.
    std::remove(sol.c_str());
    const auto start = std::chrono::steady_clock::now();
    // The solver gets the limit in whole seconds, and timeout ends it 10 seconds later if it has
    // not stopped by itself: a limit of 60 gives -timer=60 under timeout 70.
    const std::string cmd = "timeout " + std::to_string(static_cast<int>(limit) + 10) + " toulbar2 '" + file +
                            "' -timer=" + std::to_string(static_cast<int>(limit)) + " -w='" + sol + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::string out;
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (out.find("No solution") != std::string::npos) {
        r.finished = true;  // unsatisfiable hard clauses
        return r;
    }
    // The newline in the search text ties the match to the start of a line. The text is 10
    // characters long, hence the + 10 to reach the number.
    const size_t at = out.find("\nOptimum: ");
    if (at == std::string::npos) return r;
    r.finished = true;
    r.optimum = std::atoll(out.c_str() + at + 10);
    std::ifstream s(sol);
    // Read as int because extracting into int8_t would take single characters instead of numbers.
    int v;
    while (s >> v) r.model.push_back(static_cast<int8_t>(v));
    return r;
}

// Cost of values (value[v-1] in {0,1}) on the original file; -1 when a hard clause fails.
long long price(const wcnf& w, const std::vector<int8_t>& value) {
    long long cost = 0;
    for (size_t i = 0; i < w.clauses.size(); ++i) {
        bool sat = false;
        for (int32_t x : w.clauses[i]) {
            const size_t v = static_cast<size_t>(std::abs(x)) - 1;
            const bool t = v < value.size() && value[v] == 1;
            // A literal holds when its sign agrees with the value: for -3 with value[2] == 0 both
            // sides are false, so the clause is satisfied. Variables beyond the end of value count
            // as false.
            if ((x > 0) == t) {
                sat = true;
                break;
            }
        }
        if (sat) continue;
        if (w.hard[i]) return -1;
        cost += static_cast<long long>(w.weights[i]);
    }
    return cost;
}

// Sets the order of the per-technique lines in the report; a script letter that is not listed here
// gets no line.
const char letters[] = "buvsrieahlcgmGSQTVptHDLMdUR";

}  // namespace

int main(int argc, char** argv) {
    if (bench::answered_help(argc, argv,
                             "usage: bench_mxpr_preprocess [--script S] [--time SECONDS] [--tb-time SECONDS] [--only SUBSTR] [CORPUS_DIR]\n"
                             "The MaxSAT preprocessor on the corpus's MaxSAT files, the result solved by toulbar2 and priced on the\n"
                             "original file, beside toulbar2 on the original file.\n"))
        return 0;
    std::string script = "[u]#[uvsrbieha]";
    std::string corpus = bench::default_corpus();
    std::string only;
    double seconds = 10.0, tb_time = 60.0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--script" && i + 1 < argc) script = argv[++i];
        else if (a == "--time" && i + 1 < argc) seconds = std::atof(argv[++i]);
        else if (a == "--tb-time" && i + 1 < argc) tb_time = std::atof(argv[++i]);
        else if (a == "--only" && i + 1 < argc) only = argv[++i];
        else corpus = a;
    }
    // Exit code 2 stands for a missing corpus or work folder, apart from 1, which means that
    // faults were counted.
    if (!bench::corpus_found("bench_mxpr_preprocess", corpus, "maxsat")) return 2;
    std::map<std::string, std::string> expected;
    {
        std::ifstream csv(corpus + "/answers.csv");
        std::string line;
        while (std::getline(csv, line)) {
            std::vector<std::string> f;
            std::stringstream ls(line);
            std::string cell;
            while (std::getline(ls, cell, ',')) f.push_back(cell);
            // The second column is the file name, used as the key to match the directory entries
            // below; the fourth is the expected cost, kept as text.
            if (f.size() >= 4 && f[0] == "maxsat") expected[f[1]] = f[3];
        }
    }
    std::vector<std::string> files;
    if (DIR* d = opendir((corpus + "/maxsat").c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.find(".wcnf") != std::string::npos && n.find(only) != std::string::npos) files.push_back(n);
        }
        closedir(d);
    }
    // readdir gives no fixed order, so sorting makes reports from different runs comparable.
    std::sort(files.begin(), files.end());
    const bench::temp_folder folder("mxpr_bench");
    if (folder.path.empty()) {
        std::fprintf(stderr, "bench_mxpr_preprocess: no folder for the toulbar2 files\n");
        return 2;
    }
    const std::string& work = folder.path;
    std::printf("script \"%s\", preprocessing limit %.1f s, toulbar2 limit %.0f s, %zu files\n", script.c_str(), seconds,
                tb_time, files.size());
    int faults = 0, both = 0, tb_orig_solved = 0, tb_pre_solved = 0;
    double tb_orig_time = 0, tb_pre_time = 0, pre_time = 0;
    for (const std::string& name : files) {
        std::string text;
        if (!bench::read_text(corpus + "/maxsat/" + name, text)) {
            std::printf("%s: cannot read\n", name.c_str());
            ++faults;
            continue;
        }
        const wcnf w = parse_wcnf(text);
        // One more than all soft weights together: with soft weights 3 and 4, top is 8, so
        // breaking every soft clause still costs less than breaking one hard clause.
        const uint64_t top = soft_sum(w) + 1;
        std::vector<uint64_t> weights;
        for (size_t i = 0; i < w.clauses.size(); ++i) weights.push_back(w.hard[i] ? top : w.weights[i]);
        const std::string orig_file = work + "/orig.wcnf";
        // The original is rewritten in the old form as well, so toulbar2 reads both instances in
        // the same format.
        write_old_form(orig_file, w.clauses, weights, top, w.vars);
        const tb_result tb_orig = run_toulbar2(orig_file, work + "/orig.sol", tb_time);

        // The front end's calling order.
        const auto t0 = std::chrono::steady_clock::now();
        auto face = std::make_shared<mxpr::PreprocessorInterface>();
        std::vector<std::vector<int32_t>> input;
        std::vector<uint64_t> in_weights;
        // Soft clauses of weight 0 cannot change the cost and are dropped. The hard flag is tested
        // too, because hard clauses are stored with weight 0; the weight passed on comes from
        // weights, where they carry top.
        for (size_t i = 0; i < w.clauses.size(); ++i)
            if (w.hard[i] || w.weights[i] != 0) {
                input.push_back(w.clauses[i]);
                in_weights.push_back(weights[i]);
            }
        face->preprocessor.init_instance(input, in_weights, top);
        face->preprocessor.compute_original_statistics();
        face->top_weight = static_cast<int64_t>(top);
        face->max_variable = face->original_max_variable = w.vars;
        face->use_label_sharing = true;
        face->settings.sample_rounds = 20;
        // The preprocessor works on its own copy of the settings, so this must come after the
        // changes to face->settings and before preprocess().
        face->preprocessor.settings = face->settings;
        const bool ok = face->preprocessor.preprocess(script, seconds, false, true, true);
        if (!ok) {
            std::printf("%s: preprocessing failed\n", name.c_str());
            ++faults;
            continue;
        }
        face->preprocessed = true;
        // The instance may now use variable numbers above the original ones; reconstruct() is
        // given this larger maximum later.
        face->max_variable = std::max(face->max_variable, face->preprocessor.instance.variables);
        const std::vector<uint64_t> removed = face->get_removed_weight();
        // The cost already fixed by preprocessing. It is missing from the optimum of the output
        // file and is added back in the check below.
        const uint64_t lb = removed.empty() ? 0 : removed[0];
        face->preprocessor.get_instance(face->output);
        std::vector<std::vector<int32_t>> out;
        std::vector<int32_t> labels;
        face->get_preprocessed_instance(out, labels);
        const double pre_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        pre_time += pre_s;
        std::vector<uint64_t> out_weights;
        // The preprocessor's own mark for hard clauses is replaced by the top of this file, the
        // value write_old_form puts in the header.
        for (uint64_t x : face->output.weights) out_weights.push_back(x == mxpr::hard_weight ? top : x);
        const auto dense = static_cast<int32_t>(face->new_to_original.size());
        auto& st = face->preprocessor.stats;
        std::printf("\n%s: original vars %.0f clauses %.0f weight %.0f; final vars %.0f clauses %.0f weight %.0f; "
                    "output %zu clauses (%zu labels) over %d vars; removed weight %llu; %.3f s\n",
                    name.c_str(), st["original_variables"], st["original_clauses"], st["original_weight_sum0"],
                    st["final_variables"], st["final_clauses"], st["final_weight_sum0"], out.size(), labels.size(),
                    dense, static_cast<unsigned long long>(lb), pre_s);
        const mxpr::TechniqueLog& log = face->preprocessor.technique_log;
        for (const char* l = letters; *l; ++l) {
            if (script.find(*l) == std::string::npos) continue;
            const int32_t k = mxpr::TechniqueLog::technique_index(*l);
            const auto& c = log.counters[static_cast<size_t>(k)];
            std::printf("   %c: last run %.4f s, removed vars %d clauses %d literals %d labels %d\n", *l,
                        log.timers[static_cast<size_t>(k)].get_seconds(), c.variables_removed, c.clauses_removed,
                        c.literals_removed, c.labels_removed);
        }
        // Solve the preprocessed instance and map its model back.
        tb_result tb_pre;
        std::vector<int8_t> dense_model;
        // With no clauses left there is nothing to solve: the optimum is 0 with an empty model,
        // and the original variables get their values from reconstruct() alone.
        if (out.empty()) {
            tb_pre.finished = true;
            tb_pre.optimum = 0;
        } else {
            const std::string pre_file = work + "/pre.wcnf";
            write_old_form(pre_file, out, out_weights, top, dense);
            tb_pre = run_toulbar2(pre_file, work + "/pre.sol", tb_time);
            dense_model = tb_pre.model;
        }
        // Stays at -2 when no model was reconstructed, while price() gives -1 for a broken hard
        // clause and a cost of 0 or more otherwise.
        long long rec_cost = -2;
        if (tb_pre.finished && tb_pre.optimum >= 0) {
            std::vector<int32_t> model;
            for (size_t i = 0; i < dense_model.size() && i < face->new_to_original.size(); ++i) {
                const int32_t o = face->new_to_original[i];
                // Turns a position in the solver's model into a signed original literal: if
                // new_to_original[2] is 7 and the value is 0, the model gets -7. An entry of 0
                // names no original variable and is skipped.
                if (o != 0) model.push_back(dense_model[i] ? o : -o);
            }
            std::vector<int32_t> back;
            face->reconstruct(model, std::max(face->max_variable, face->original_max_variable),
                              face->original_max_variable, back);
            // Variables that reconstruct() returns nothing for keep the value 1, so price() always
            // gets a full assignment.
            std::vector<int8_t> value(static_cast<size_t>(w.vars), 1);
            for (size_t i = 0; i < back.size() && i < value.size(); ++i) value[i] = back[i] > 0 ? 1 : 0;
            rec_cost = price(w, value);
        }
        // Finished includes a proof that the hard clauses cannot be met, so such files count as
        // solved here.
        if (tb_pre.finished) {
            ++tb_pre_solved;
            tb_pre_time += tb_pre.seconds;
        }
        if (tb_orig.finished) {
            ++tb_orig_solved;
            tb_orig_time += tb_orig.seconds;
        }
        const auto e = expected.find(name);
        const std::string exp = e == expected.end() || e->second == "unknown" ? "?" : e->second;
        // The checks below form one chain, so the first that fails gives the verdict.
        std::string verdict = "ok";
        if (tb_pre.finished) {
            const bool pre_unsat = tb_pre.optimum < 0;
            if (pre_unsat) {
                // An unsatisfiable result is a fault only against evidence: a cost in answers.csv
                // or a solution that toulbar2 found for the original file.
                if (exp != "?" || (tb_orig.finished && tb_orig.optimum >= 0)) verdict = "FAULT (hard clauses unsatisfiable)";
            } else if (rec_cost < 0) {
                verdict = "FAULT (reconstructed model breaks a hard clause)";
            } else if (rec_cost != tb_pre.optimum + static_cast<long long>(lb)) {
                // The two costs must agree exactly: an output optimum of 3 with a removed weight
                // of 5 requires the reconstructed model to cost 8 on the original file.
                verdict = "FAULT (reconstructed cost differs from output optimum + removed weight)";
            } else if (exp != "?" && std::to_string(rec_cost) != exp) {
                verdict = "FAULT (cost differs from answers.csv)";
            } else if (tb_orig.finished && tb_orig.optimum != rec_cost) {
                // Also catches an original that toulbar2 found unsatisfiable, since its optimum is
                // then -1 while the reconstructed cost is 0 or more.
                verdict = "FAULT (cost differs from toulbar2 on the original)";
            }
            if (tb_orig.finished) ++both;
        } else {
            verdict = "toulbar2 did not finish on the preprocessed file";
        }
        const uint64_t bound = face->preprocessor.best_model_cost;
        // answers.csv comes first, then toulbar2 on the original; -1 stands for no known optimum
        // and switches the comparison below off.
        const long long known = exp != "?" ? std::atoll(exp.c_str()) : (tb_orig.finished ? tb_orig.optimum : -1);
        if (bound != mxpr::hard_weight) {
            std::printf("   best_model_cost %llu against optimum %lld\n", static_cast<unsigned long long>(bound), known);
            // The cost of a model can equal the optimum but not lie below it. This check runs even
            // when toulbar2 did not finish, and replaces an earlier verdict.
            if (known >= 0 && bound < static_cast<uint64_t>(known)) verdict = "FAULT (best_model_cost below the optimum)";
        } else {
            std::printf("   best_model_cost none\n");
        }
        // Looks for the word at position 0 only, so a file that ran out of time is not counted as
        // a fault.
        if (verdict.rfind("FAULT", 0) == 0) ++faults;
        std::printf("   toulbar2 original: %s %.2f s; preprocessed: %s %.2f s; reconstructed cost %lld; expected %s: %s\n",
                    tb_orig.finished ? std::to_string(tb_orig.optimum).c_str() : "unsolved", tb_orig.seconds,
                    tb_pre.finished ? std::to_string(tb_pre.optimum).c_str() : "unsolved", tb_pre.seconds, rec_cost,
                    exp.c_str(), verdict.c_str());
    }
    std::printf("\nsummary: %zu files, toulbar2 solved %d original (%.1f s) and %d preprocessed (%.1f s, preprocessing "
                "%.1f s); %d compared; %d faults\n",
                files.size(), tb_orig_solved, tb_orig_time, tb_pre_solved, tb_pre_time, pre_time, both, faults);
    return faults == 0 ? 0 : 1;
}
