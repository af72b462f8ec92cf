#pragma once
// Reader of pseudo-Boolean problems in OPB form into a MaxSAT formula.

#include <cstdint>
#include <memory>
#include <string>

#include "maxsat/core/maxsat_types.h"

namespace omsat {

class MaxSATFormula;

class ParserPB {
public:
    ParserPB() = default;
    virtual ~ParserPB() = default;
    ParserPB(const ParserPB&) = delete;
    ParserPB& operator=(const ParserPB&) = delete;

    // Hands the formula over and reads the file; logs the reading time.
    bool parsePBFormula(const std::string& file_name, const std::shared_ptr<MaxSATFormula>& f);
    virtual bool parse(const std::string& path);
    // Parses a text already in memory (tests and fuzzing).
    bool parseText(const std::string& text);

    // Reading stops (the parse fails and stopped is set) once the run's stop
    // request is set or the clock passes the deadline (microseconds of the
    // framework clock, 0 for none); only when watchStop is set.
    bool watchStop = false;
    int64_t stopDeadline = 0;
    bool stopped = false;

protected:
    virtual bool parseLine();
    virtual bool parseCostFunction();
    virtual bool parseConstraint();
    virtual bool readTerm(int64_t& coeff, std::string& name);
    virtual int variableIndex(const std::string& name);
    // One signed integer; no digits is refused.
    bool readInteger(int64_t& value);
    // Adds the coefficient's magnitude to the sum of an objective or
    // constraint (the term counted from 1); false, logged, past the limit.
    bool addToSum(uint64_t& sum, int64_t coeff, size_t term, const char* what) const;
    // The literal of a term on variable v: negated for a negative coefficient,
    // and once more when the term was written "~x".
    Lit termLiteral(int v, bool negativeCoefficient) const;
    // With names x1, x2, ... only, variable k is x(k + 1) (the file's own
    // numbering); false, changing nothing, for other names.
    bool numberByNames();

    char at() const { return position < text.size() ? text[position] : '\0'; }
    void skipBlanks() {
        while (at() == ' ' || at() == '\t') ++position;
    }
    // Up to the line's end, not past it.
    void skipLine();
    // Blanks, line ends and comment lines: statements are ended by ";", not by lines.
    void skipSpace();
    bool atLineStart() const;
    // False, logged, for a byte order mark or a NUL byte (the position then at it).
    bool layoutReadable();
    // False, logged, at the end of the text inside an objective or a constraint.
    bool statementGoesOn(const char* what) const;
    // The 1-based line of a text offset.
    uint64_t lineAt(uint64_t offset) const;
    // The line to name when reading fails at the position.
    uint64_t failureLine() const;
    // The graphic characters at the position, for messages.
    std::string tokenAt() const;

    std::string fileName;
    std::string text;
    uint64_t position = 0;
    std::shared_ptr<MaxSATFormula> formula;
    // An objective or constraint line was read: a text without any is refused.
    bool statementRead = false;
    // The line of the objective read, 0 before one.
    uint64_t objectiveLine = 0;
    // The last term read was written "~x".
    bool negatedTerm = false;
};

}  // namespace omsat
