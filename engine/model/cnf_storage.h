#pragma once
// Clause stores and the DIMACS reader object.

namespace bh::sat {

// The clause store of SAT problems.
class cnf_storage {
public:
    cnf_storage() = default;
    cnf_storage(const cnf_storage&) = default;
    cnf_storage& operator=(const cnf_storage&) = default;
    virtual ~cnf_storage() = default;
};

// The clause store of weighted (MaxSAT) problems; also used for plain CNF.
class wcnf_storage : public cnf_storage {
public:
    wcnf_storage() = default;
    ~wcnf_storage() override = default;
};

// The DIMACS reader.
class cnf_parser {
public:
    cnf_parser() = default;
    cnf_parser(const cnf_parser&) = delete;
    cnf_parser& operator=(const cnf_parser&) = delete;
};

}  // namespace bh::sat
