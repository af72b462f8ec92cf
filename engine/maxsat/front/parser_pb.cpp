/*
 * Reads pseudo-Boolean text, an optional min: objective and linear constraints each ended by ';',
 * into a MaxSATFormula. The whole file is loaded first, then one cursor, position, moves through
 * it: parseText hands each statement to parseCostFunction or parseConstraint, and both take their
 * terms from readTerm. Negative coefficients are turned into positive ones on negated literals
 * along the way. Variables are indexed by first appearance and renumbered at the end if their
 * names allow it. The formula has to be set before parseText runs, and a failed read can leave it
 * partly filled.
 */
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
#include "model/cnf_storage.h"

namespace omsat {

namespace {
constexpr auto unit = bh::logs::unit_msat;
// Bounds variable names and also the piece of input quoted in an error message.
constexpr size_t max_token = 255;

// The cast matters: std::isgraph is undefined for negative values, which a plain char can hold for
// bytes above 127.
bool is_graph(char c) { return std::isgraph(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_space(char c) { return is_blank(c) || c == '\n' || c == '\r'; }
// Characters that end a name: the relations and the end of a statement.
bool ends_name(char c) { return c == ';' || c == '<' || c == '>' || c == '='; }
// The coefficients of one objective or constraint may sum to this, as the
// soft weights of a WCNF input: its bounds and costs then stay exact.
constexpr uint64_t sum_max = bh::sat::soft_weight_sum_max;
}  // namespace

// Stores the formula that the later steps fill, then times the whole read. The duration is logged
// for a failed read too.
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

// Loads the file into the member text and parses it there. Without a services bundle no file can
// be opened, so that case ends in the same error as a missing file.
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
    // Passes the member itself, which parseText recognises by its address and does not copy.
    return parseText(text);
}

// Runs the statement loop until the text is used up, a statement fails or a stop is seen. It
// resets the reader's own state but not the formula, so statements add to what the formula already
// holds.
bool ParserPB::parseText(const std::string& content) {
    if (!formula) return false;
    if (&content != &text) text = content;
    position = 0;
    statementRead = false;
    objectiveLine = 0;
    stopped = false;
    uint32_t statements = 0;
    for (bool readable = layoutReadable(); readable;) {
        // The stop test runs once per 4096 statements, at 4096, 8192 and so on, so shorter inputs
        // are read without it. A stop returns false like an error, and the member stopped tells
        // the two apart.
        if (watchStop && (++statements & 4095u) == 0) {
            stopped = bh::run_should_end(stopDeadline);
            if (stopped) {
                BH_LOG(bh::logs::notice, unit, "Reading <%s> was stopped (time limit or stop request).", fileName.c_str());
                return false;
            }
        }
        skipSpace();
        if (position >= text.size()) {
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
        // A statement that succeeded without moving the cursor would repeat forever, so it counts
        // as a parse error as well.
        if (!parseLine() || position == before) break;
    }
    BH_LOG(bh::logs::error, unit, "Error: Parse Error in line = %zd", static_cast<ssize_t>(failureLine()));
    return false;
}

// Refuses input that is not plain text before any statement is read. The caller then skips its
// loop and reports the line of position, which is why the NUL case moves the cursor there.
bool ParserPB::layoutReadable() {
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        BH_LOG(bh::logs::error, unit, "Error: the file starts with a byte order mark (line 1): it is not read");
        return false;
    }
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) {
        position = nul;
        BH_LOG(bh::logs::error, unit, "Error: a NUL byte in line %zd: the file is not text",
               static_cast<ssize_t>(lineAt(nul)));
        return false;
    }
    return true;
}

uint64_t ParserPB::lineAt(uint64_t offset) const {
    const uint64_t end = std::min<uint64_t>(offset, text.size());
    uint64_t line = 1;
    // LF, CR LF and a lone CR each end a line.
    for (uint64_t i = 0; i < end; ++i)
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++line;
    return line;
}

uint64_t ParserPB::failureLine() const {
    // At the end of the text the statement that ran out is on the line of its last character.
    uint64_t end = std::min<uint64_t>(position, text.size());
    if (end == text.size())
        while (end > 0 && is_space(text[end - 1])) --end;
    return lineAt(end);
}

std::string ParserPB::tokenAt() const {
    std::string token;
    for (uint64_t i = position; i < text.size() && is_graph(text[i]) && token.size() < max_token; ++i)
        token.push_back(text[i]);
    return token.empty() ? std::string("end of line") : token;
}

// Stops on the line end without consuming it. skipSpace takes it in its next round, and a "*"
// after it is then seen as first on its line.
void ParserPB::skipLine() {
    while (position < text.size() && text[position] != '\n' && text[position] != '\r') ++position;
}

// Looks back over blanks only, so an indented "*" still opens a comment, while the one in "3 * x1"
// has the 3 before it and is a multiplication sign.
bool ParserPB::atLineStart() const {
    uint64_t i = position;
    while (i > 0 && is_blank(text[i - 1])) --i;
    return i == 0 || text[i - 1] == '\n' || text[i - 1] == '\r';
}

void ParserPB::skipSpace() {
    for (;;) {
        while (position < text.size() && is_space(text[position])) ++position;
        // A "*" first on its line opens a comment up to the line's end, between statements and inside one.
        if (at() != '*' || !atLineStart()) return;
        skipLine();
    }
}

// A constraint has to begin with a number, so a leading 'm' can only be meant as an objective.
// Words such as "max:" go there too and are refused.
bool ParserPB::parseLine() {
    if (at() == 'm') return parseCostFunction();
    return parseConstraint();
}

// Reads a signed decimal number. Signs may repeat and be spaced: "- 3" gives -3 and "- -3" gives
// 3. The magnitude is at most the largest int64_t, so the result lies in a symmetric range and
// callers can negate it without overflow. On failure value is left unchanged.
bool ParserPB::readInteger(int64_t& value) {
    int64_t sign = 1;
    while (at() == '+' || at() == '-') {
        if (at() == '-') sign = -sign;
        ++position;
        skipBlanks();
    }
    // No digits is no number: neither 0 nor the start of a product term.
    if (!is_digit(at())) {
        BH_LOG(bh::logs::error, unit, "Error: number expected at <%s>", tokenAt().c_str());
        return false;
    }
    uint64_t v = 0;
    while (is_digit(at())) {
        const uint64_t d = static_cast<uint64_t>(at() - '0');
        // Tests before multiplying, so v itself never overflows. With v = 922337203685477580 a
        // next digit 7 is accepted, as it gives exactly the maximum, and 8 is refused.
        if (v > (static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - d) / 10) {
            BH_LOG(bh::logs::error, unit, "Error: number out of the 64-bit range at position %zd",
                   static_cast<ssize_t>(position));
            return false;
        }
        v = v * 10 + d;
        ++position;
    }
    value = sign * static_cast<int64_t>(v);
    return true;
}

// Reads a coefficient, an optional "*" and a name, and sets negatedTerm for the termLiteral call
// that follows. The coefficient is required, so "x1" alone is refused. Coefficient and name may
// stand on different lines.
bool ParserPB::readTerm(int64_t& coeff, std::string& name) {
    skipBlanks();
    const uint64_t start = position;
    if (!readInteger(coeff)) return false;
    skipSpace();
    if (at() == '*') ++position;
    skipSpace();
    name.clear();
    // Relations and ';' end a name even without a space, so "x1>=2" gives the name x1 and leaves
    // the cursor on '>'.
    while (is_graph(at()) && !ends_name(at())) {
        if (name.size() >= max_token) {
            BH_LOG(bh::logs::error, unit, "Error: variable name longer than %d characters", static_cast<int>(max_token));
            return false;
        }
        name.push_back(at());
        ++position;
    }
    if (position == start) {
        BH_LOG(bh::logs::error, unit, "Error: unexpected character (%d) where a term should start", static_cast<int>(at()));
        return false;
    }
    // "~x" is the negation of x.
    negatedTerm = !name.empty() && name[0] == '~';
    // One "~" is removed so that x and ~x share a single variable; a second one, as in "~~x", is
    // refused below.
    if (negatedTerm) name.erase(0, 1);
    if (name.empty() || name[0] == '~') {
        BH_LOG(bh::logs::error, unit, "Error: invalid variable name <%s>", name.c_str());
        return false;
    }
    // Another name right after this one multiplies the two: the reader takes linear terms only.
    skipBlanks();
    const char next = at();
    // A sign or digit starts the next term and a relation or ';' ends the sum, so "3 x1 2 x2"
    // passes and "3 x1 x2" is refused. Only the rest of the line is looked at: a name on the next
    // line fails later, when the next term lacks its number.
    if (is_graph(next) && next != '+' && next != '-' && next != '<' && next != '>' && next != '=' && next != ';' &&
        !is_digit(next)) {
        BH_LOG(bh::logs::error, unit, "Error: the product term <%s %s> is not linear: product terms are not read",
               name.c_str(), tokenAt().c_str());
        return false;
    }
    return true;
}

// Adds the magnitude of coeff to sum and refuses the statement once the total exceeds sum_max.
// Callers pass the running sum of one statement, which is within the limit before each call.
bool ParserPB::addToSum(uint64_t& sum, int64_t coeff, size_t term, const char* what) const {
    // Negating in unsigned arithmetic is defined for every int64_t, including the smallest, where
    // -coeff would overflow.
    const uint64_t magnitude = coeff < 0 ? 0 - static_cast<uint64_t>(coeff) : static_cast<uint64_t>(coeff);
    // Both are at most 2^63: the sum fits in 64 bits.
    sum += magnitude;
    if (sum <= sum_max) return true;
    BH_LOG(bh::logs::error, unit,
           "The coefficients of the %s sum to %llu at term %zd (coefficient %lld), beyond %llu: the %s is refused.", what,
           static_cast<unsigned long long>(sum), static_cast<ssize_t>(term), static_cast<long long>(coeff),
           static_cast<unsigned long long>(sum_max), what);
    return false;
}

// The two negations cancel: -3 ~x equals 3 x - 3, so the literal is x itself. It relies on
// negatedTerm from the latest readTerm, so it has to be called before the next term is read.
Lit ParserPB::termLiteral(int v, bool negativeCoefficient) const {
    return mk_lit(v, negativeCoefficient != negatedTerm);
}

// Replaces the first-appearance indexes by those in the names, xN becoming index N - 1. If x3
// appears before x1, index 0 becomes 2 and index 1 becomes 0. All checks come before the first
// change, so false leaves the formula as it was. It has to run after the last statement, because
// later names would be numbered from the new nVars.
bool ParserPB::numberByNames() {
    MaxSATFormula& f = *formula;
    // Every name must be x followed by a number from 1 without leading zeros.
    uint64_t largest = 0;
    for (const auto& [name, index] : f.nameToIndex) {
        // Refusing leading zeros keeps the mapping one to one: x1 and x01 are different names but
        // would get the same index. The length limit leaves at most ten digits, which fit in n.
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
    // Maps old index to new. It is filled completely only if every variable came from
    // variableIndex, which gives each one a name.
    std::vector<int32_t> to(static_cast<size_t>(f.nVars), 0);
    std::map<std::string, int32_t> names;
    std::map<int32_t, std::string> indexes;
    for (const auto& [name, index] : f.nameToIndex) {
        const auto k = static_cast<int32_t>(std::stoul(name.substr(1)) - 1);
        to[static_cast<size_t>(index)] = k;
        names.emplace(name, k);
        indexes.emplace(k, name);
    }
    // Changes the variable and keeps the sign. Every place that stores literals has to pass
    // through this, or its literals would still use the old indexes.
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
    // The largest number, not the count of names: with only x1 and x5 the formula has 5 variables,
    // three of them unused.
    f.nVars = largest;
    return true;
}

// Finds the index of a name or creates the variable with the next free one. The two maps are
// extended together and stay inverse to each other.
int ParserPB::variableIndex(const std::string& name) {
    auto it = formula->nameToIndex.find(name);
    if (it != formula->nameToIndex.end()) return it->second;
    const auto index = static_cast<int32_t>(formula->nVars);
    ++formula->nVars;
    formula->nameToIndex.emplace(name, index);
    formula->indexToName.emplace(index, name);
    return index;
}

// Reads "min:" and its terms up to ';' into the formula's objective. Terms on the same variable
// are kept apart rather than merged.
bool ParserPB::parseCostFunction() {
    statementRead = true;
    const uint64_t line = lineAt(position);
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
    // One objective: a second one would silently replace the first.
    if (objectiveLine != 0) {
        // Puts the cursor back on the second "min:", so the parse error that follows names the
        // line where it begins.
        position = token_start;
        BH_LOG(bh::logs::error, unit, "Error: a second objective (min:) in line %zd; the objective is in line %zd",
               static_cast<ssize_t>(line), static_cast<ssize_t>(objectiveLine));
        return false;
    }
    objectiveLine = line;
    // The token may have swallowed the first term, as in "min:+2", so the cursor returns to just
    // behind the colon.
    position = token_start + 4;  // terms may follow the colon at once
    std::vector<int64_t> coeffs;
    lit_vector lits;
    int64_t constant = 0;
    uint64_t sum = 0;
    size_t terms = 0;
    for (;;) {
        skipSpace();
        if (at() == ';') {
            ++position;
            break;
        }
        if (!statementGoesOn("objective")) return false;
        int64_t a = 0;
        std::string name;
        if (!readTerm(a, name)) return false;
        // Comes before the test for 0, so a variable that occurs only with coefficient 0 still
        // exists in the formula.
        const int v = variableIndex(name);
        if (!addToSum(sum, a, ++terms, "objective")) return false;
        // A term of coefficient 0 costs nothing either way: no soft clause (its variable stays).
        if (a == 0) continue;
        if (a < 0) {
            coeffs.push_back(-a);
            lits.push_back(termLiteral(v, true));
            // Since -3 x equals 3 ~x - 3, the term becomes cost 3 on ~x and -3 goes into the
            // constant. For x = 1 that gives 0 - 3, for x = 0 it gives 3 - 3.
            constant += a;
        } else {
            coeffs.push_back(a);
            lits.push_back(termLiteral(v, false));
        }
    }
    // With no term left, as in "min: ;", no objective is stored, yet the statement counts as read.
    if (!lits.empty()) formula->objective = std::make_shared<PBObjFunction>(coeffs, lits, constant);
    return true;
}

bool ParserPB::statementGoesOn(const char* what) const {
    if (position < text.size()) return true;
    BH_LOG(bh::logs::error, unit, "Error: the %s is not ended by ';' before the end of the file", what);
    return false;
}

// Reads one constraint and stores it with non-negative coefficients. -2 x1 + 3 x2 >= 1 becomes 2
// ~x1 + 3 x2 >= 3, where correction is 2 and sum is 5. Unlike the objective, terms with
// coefficient 0 are kept.
bool ParserPB::parseConstraint() {
    statementRead = true;
    std::vector<int64_t> coeffs;
    lit_vector lits;
    // The sum of the coefficients' magnitudes, at most sum_max; the correction is part of it.
    uint64_t sum = 0;
    int64_t correction = 0;
    for (;;) {
        int64_t a = 0;
        std::string name;
        if (!readTerm(a, name)) return false;
        const int v = variableIndex(name);
        if (!addToSum(sum, a, coeffs.size() + 1, "constraint")) return false;
        if (a < 0) {
            correction -= a;
            coeffs.push_back(-a);
            lits.push_back(termLiteral(v, true));
        } else {
            coeffs.push_back(a);
            lits.push_back(termLiteral(v, false));
        }
        skipSpace();
        const char c = at();
        if (c == '<' || c == '>' || c == '=') break;
        if (position >= text.size()) {
            BH_LOG(bh::logs::error, unit, "Error: end of constraint line without sign (%d)", 0);
            BH_LOG(bh::logs::warning, unit, "s UNKNOWN");
            return false;
        }
        if (c == ';') {
            BH_LOG(bh::logs::error, unit, "Error: the constraint is ended by ';' before its relation");
            return false;
        }
    }
    const char rel = at();
    if (rel != '=') {
        // '<' and '>' need '=' directly behind them, so strict relations and "> =" are refused.
        if (position + 1 >= text.size() || text[position + 1] != '=') {
            BH_LOG(bh::logs::error, unit, "Error: invalid constraint sign (%d)", rel == '<' ? 2 : 1);
            BH_LOG(bh::logs::warning, unit, "s UNKNOWN");
            return false;
        }
        position += 2;
    } else {
        ++position;
    }
    skipSpace();
    int64_t d = 0;
    if (!readInteger(d)) return false;
    skipSpace();
    if (!statementGoesOn("constraint")) return false;
    if (at() != ';') {
        BH_LOG(bh::logs::error, unit, "Error: ';' expected after the right-hand side at <%s>", tokenAt().c_str());
        return false;
    }
    ++position;
    // The left side lies in [0, sum]: a bound below it (-1) or above it
    // (sum + 1) keeps its meaning for >= and for <=, and every step below
    // stays in [-1, sum + 1]. Only a bound far above can overflow here.
    const auto top = static_cast<int64_t>(sum) + 1;
    int64_t rhs = 0;
    // The addition can only overflow upwards, since correction is never negative and d is at least
    // the negated int64_t maximum. Such a bound exceeds any possible sum, and top stands for it.
    if (__builtin_add_overflow(d, correction, &rhs)) rhs = top;
    rhs = std::clamp<int64_t>(rhs, -1, top);
    if (rel == '<') {
        // Turns <= into >= by negating every literal: the sum over the negated literals is sum
        // minus the old left side. So 2 ~x1 + 3 x2 <= 3 with sum 5 becomes 2 x1 + 3 ~x2 >= 2.
        for (Lit& l : lits) l ^= 1;
        rhs = static_cast<int64_t>(sum) - rhs;
    }
    PB ge(coeffs, lits, rhs, false);
    formula->addConstraint(ge);
    // An equality is stored as two constraints with the same terms and bound, differing only in
    // the last argument. The literals have not been flipped here, as that happens for '<' alone.
    if (rel == '=') {
        PB le(coeffs, lits, rhs, true);
        formula->addConstraint(le);
    }
    return true;
}

}  // namespace omsat
