#include "maxsat/front/parser_pb.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <map>
#include <vector>

#include "framework/app_services.h"
#include "framework/file_system.h"
#include "framework/log.h"
#include "framework/timer.h"
#include "maxsat/core/maxsat_formula.h"

namespace omsat {

namespace {
constexpr auto unit = bh::logs::unit_msat;
constexpr size_t max_token = 255;

bool is_graph(char c) { return std::isgraph(static_cast<unsigned char>(c)) != 0; }
}  // namespace

bool ParserPB::parsePBFormula(const std::string& file_name, const std::shared_ptr<MaxSATFormula>& f) {
    BH_LOG(bh::logs::notice, unit,
           "----- ------------------------------ [SECTION = PBFormula parsing] --------------------------------------------");
    formula = f;
    bh::events::timer t;
    t.start();
    const bool ok = parse(file_name);
    t.stop();
    BH_LOG(bh::logs::info, unit, "File reading and PBFormula parsing time = %s", t.get_duration_text());
    return ok;
}

bool ParserPB::parse(const std::string& path) {
    if (path.empty()) {
        BH_LOG(bh::logs::error, unit, "File name is empty.");
        return false;
    }
    fileName = path;
    bh::app_services* s = bh::services();
    std::shared_ptr<bh::fs::i_file> file = s ? s->file_system.open_read_file(path) : nullptr;
    if (!file) {
        BH_LOG(bh::logs::error, unit, "Unable to open and read file: <%s>", fileName.c_str());
        return false;
    }
    text.clear();
    position = 0;
    if (!bh::fs::read_whole_file(*file, text)) {
        BH_LOG(bh::logs::warning, unit, "Unable to read all data from file: <%s>", fileName.c_str());
        file->close();
        return false;
    }
    file->close();
    return parseText(text);
}

bool ParserPB::parseText(const std::string& content) {
    if (!formula) return false;
    if (&content != &text) text = content;
    position = 0;
    statementRead = false;
    int lines = 0;
    for (;;) {
        if (at() == '\0') {
            // Nothing to solve is more likely a wrong or cut file than an instance.
            if (!statementRead) {
                BH_LOG(bh::logs::error, unit, "The input holds no constraint and no objective: <%s>", fileName.c_str());
                return false;
            }
            // Names x1, x2, ... number the variables, so the witness follows the file.
            if (!numberByNames() && !formula->nameToIndex.empty())
                BH_LOG(bh::logs::info, unit, "Variables are numbered in order of first appearance (%zd names).",
                       static_cast<ssize_t>(formula->nameToIndex.size()));
            BH_LOG(bh::logs::info, unit, "Data from file was successfully read: <%s>", fileName.c_str());
            return true;
        }
        const uint64_t before = position;
        if (!parseLine() || position == before) {
            BH_LOG(bh::logs::error, unit, "Error: Parse Error in line = %d", lines + 1);
            return false;
        }
        ++lines;
    }
}

void ParserPB::skipLine() {
    while (position < text.size() && text[position] != '\n' && text[position] != '\0') ++position;
    if (at() == '\n') ++position;
}

bool ParserPB::parseLine() {
    skipBlanks();
    const char c = at();
    if (c == '\0' || c == '\n' || c == '\r' || c == '*') {
        skipLine();
        return true;
    }
    if (c == 'm') return parseCostFunction();
    return parseConstraint();
}

bool ParserPB::readInteger(int64_t& value) {
    int64_t sign = 1;
    while (at() == '+' || at() == '-') {
        if (at() == '-') sign = -sign;
        ++position;
        skipBlanks();
    }
    uint64_t v = 0;
    bool any = false;
    while (at() >= '0' && at() <= '9') {
        const uint64_t d = static_cast<uint64_t>(at() - '0');
        if (v > (static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - d) / 10) {
            BH_LOG(bh::logs::error, unit, "Error: number out of the 64-bit range at position %zd",
                   static_cast<ssize_t>(position));
            return false;
        }
        v = v * 10 + d;
        any = true;
        ++position;
    }
    value = any ? sign * static_cast<int64_t>(v) : 0;
    return true;
}

bool ParserPB::readTerm(int64_t& coeff, std::string& name) {
    skipBlanks();
    const uint64_t start = position;
    if (!readInteger(coeff)) return false;
    skipBlanks();
    if (at() == '*') ++position;
    skipBlanks();
    name.clear();
    while (is_graph(at())) {
        if (name.size() >= max_token) {
            BH_LOG(bh::logs::error, unit, "Error: variable name longer than %d characters", static_cast<int>(max_token));
            return false;
        }
        name.push_back(at());
        ++position;
    }
    if (!name.empty() && name.back() == ';') name.pop_back();
    if (position == start) {
        BH_LOG(bh::logs::error, unit, "Error: unexpected character (%d) where a term should start", static_cast<int>(at()));
        return false;
    }
    // "~x" is the negation of x.
    negatedTerm = !name.empty() && name[0] == '~';
    if (negatedTerm) name.erase(0, 1);
    if (name.empty() || name[0] == '~') {
        BH_LOG(bh::logs::error, unit, "Error: invalid variable name <%s>", name.c_str());
        return false;
    }
    return true;
}

Lit ParserPB::termLiteral(int v, bool negativeCoefficient) const {
    return mk_lit(v, negativeCoefficient != negatedTerm);
}

bool ParserPB::numberByNames() {
    MaxSATFormula& f = *formula;
    // Every name must be x followed by a number from 1 without leading zeros.
    uint64_t largest = 0;
    for (const auto& [name, index] : f.nameToIndex) {
        if (name.size() < 2 || name.size() > 11 || name[0] != 'x' || name[1] == '0') return false;
        uint64_t n = 0;
        for (size_t i = 1; i < name.size(); ++i) {
            if (name[i] < '0' || name[i] > '9') return false;
            n = n * 10 + static_cast<uint64_t>(name[i] - '0');
        }
        largest = std::max(largest, n);
    }
    const uint64_t named = f.nameToIndex.size();
    // Numbers far above the count of names would only make unused variables.
    if (largest == 0 || largest > max_literal_vars || largest > 4 * named + 65536) return false;
    std::vector<int32_t> to(static_cast<size_t>(f.nVars), 0);
    std::map<std::string, int32_t> names;
    std::map<int32_t, std::string> indexes;
    for (const auto& [name, index] : f.nameToIndex) {
        const auto k = static_cast<int32_t>(std::stoul(name.substr(1)) - 1);
        to[static_cast<size_t>(index)] = k;
        names.emplace(name, k);
        indexes.emplace(k, name);
    }
    const auto remap = [&](lit_vector& lits) {
        for (Lit& l : lits) l = mk_lit(to[static_cast<size_t>(lit_var(l))], lit_sign(l));
    };
    for (lit_vector& c : f.hardClauses) remap(c);
    for (Soft& c : f.softClauses) remap(c.clause);
    for (const auto& c : f.cardinalityConstraints) remap(c->lits);
    for (const auto& c : f.pbConstraints) remap(c->lits);
    if (f.objective) remap(f.objective->lits);
    f.nameToIndex = std::move(names);
    f.indexToName = std::move(indexes);
    f.nVars = largest;
    return true;
}

int ParserPB::variableIndex(const std::string& name) {
    auto it = formula->nameToIndex.find(name);
    if (it != formula->nameToIndex.end()) return it->second;
    const auto index = static_cast<int32_t>(formula->nVars);
    ++formula->nVars;
    formula->nameToIndex.emplace(name, index);
    formula->indexToName.emplace(index, name);
    return index;
}

bool ParserPB::parseCostFunction() {
    statementRead = true;
    std::string token;
    const uint64_t token_start = position;
    while (is_graph(at()) && token.size() <= max_token) {
        token.push_back(at());
        ++position;
    }
    if (token.compare(0, 4, "min:") != 0) {
        BH_LOG(bh::logs::error, unit, "Error: Invalid objective function = <%s>", token.c_str());
        BH_LOG(bh::logs::warning, unit, "s UNKNOWN");
        return false;
    }
    position = token_start + 4;  // terms may follow the colon at once
    skipBlanks();
    while (at() == '\r' || at() == '\n') ++position;
    std::vector<int64_t> coeffs;
    lit_vector lits;
    int64_t constant = 0;
    for (;;) {
        skipBlanks();
        const char c = at();
        if (c == ';') {
            skipLine();
            break;
        }
        if (c == '\0' || c == '\n' || c == '\r') {
            while (at() == '\r' || at() == '\n') ++position;
            break;
        }
        int64_t a = 0;
        std::string name;
        if (!readTerm(a, name)) return false;
        const int v = variableIndex(name);
        if (a < 0) {
            if (a == std::numeric_limits<int64_t>::min()) return false;
            coeffs.push_back(-a);
            lits.push_back(termLiteral(v, true));
            constant += a;
        } else {
            coeffs.push_back(a);
            lits.push_back(termLiteral(v, false));
        }
    }
    if (!lits.empty()) formula->objective = std::make_shared<PBObjFunction>(coeffs, lits, constant);
    return true;
}

bool ParserPB::parseConstraint() {
    statementRead = true;
    std::vector<int64_t> coeffs;
    lit_vector lits;
    int64_t correction = 0;
    for (;;) {
        int64_t a = 0;
        std::string name;
        if (!readTerm(a, name)) return false;
        const int v = variableIndex(name);
        if (a < 0) {
            if (a == std::numeric_limits<int64_t>::min() || __builtin_add_overflow(correction, -a, &correction))
                return false;
            coeffs.push_back(-a);
            lits.push_back(termLiteral(v, true));
        } else {
            coeffs.push_back(a);
            lits.push_back(termLiteral(v, false));
        }
        skipBlanks();
        const char c = at();
        if (c == '<' || c == '>' || c == '=') break;
        if (c == '\0' || c == '\n' || c == '\r') {
            BH_LOG(bh::logs::error, unit, "Error: end of constraint line without sign (%d)", static_cast<int>(c));
            BH_LOG(bh::logs::warning, unit, "s UNKNOWN");
            return false;
        }
    }
    const char rel = at();
    if (rel != '=') {
        if (position + 1 >= text.size() || text[position + 1] != '=') {
            BH_LOG(bh::logs::error, unit, "Error: invalid constraint sign (%d)", rel == '<' ? 2 : 1);
            BH_LOG(bh::logs::warning, unit, "s UNKNOWN");
            return false;
        }
        position += 2;
    } else {
        ++position;
    }
    skipBlanks();
    int64_t d = 0;
    if (!readInteger(d)) return false;
    int64_t rhs = 0;
    if (__builtin_add_overflow(d, correction, &rhs)) return false;
    if (rel == '<') {
        int64_t sum = 0;
        for (int64_t c : coeffs)
            if (__builtin_add_overflow(sum, c, &sum)) return false;
        for (Lit& l : lits) l ^= 1;
        if (__builtin_sub_overflow(sum, rhs, &rhs)) return false;
    }
    skipLine();
    PB ge(coeffs, lits, rhs, false);
    formula->addConstraint(ge);
    if (rel == '=') {
        PB le(coeffs, lits, rhs, true);
        formula->addConstraint(le);
    }
    return true;
}

}  // namespace omsat
