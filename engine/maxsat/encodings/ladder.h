#pragma once
// Ladder: at most one literal of a list true, with a chain of auxiliary
// variables.

#include "maxsat/encodings/encodings_base.h"

namespace omsat {

class Ladder final : public Encodings {
public:
    void encode(const lit_vector& lits);
};

}  // namespace omsat
