// Boolean expressions: everything in one include.
#pragma once

#include "bxpr/array.h"
#include "bxpr/expr.h"
#include "bxpr/glu_solver.h"
#include "bxpr/iter.h"
