#pragma once
// The parse result of one constraint: its formula tree and foralls tree, with
// what the tree builder needs while it works.

#include <cstddef>
#include <memory>
#include <string>

#include "encoder/front/metrics.h"
#include "encoder/front/var_dictionary.h"
#include "encoder/parse/expression.h"

namespace antlr_pp {
class TParser2;
}

namespace bh::enc {

struct mission {
    size_t id = 0;
    antlr_pp::TParser2* parser = nullptr;  // valid only during the walk
    std::shared_ptr<metrics_store> metrics;
    expression_ptr formula;
    expression_ptr foralls;
    std::shared_ptr<var_dictionary> dictionary;

    // Statements, keys, values, operands, arguments and list elements that the
    // builder could not read, and errors the analyzers logged.
    size_t unsupported = 0;
    size_t analyzer_errors = 0;
    // Lexer and parser errors of the text, the logged error path included.
    size_t syntax_errors = 0;

    // Source text of the first unsupported element that was named.
    std::string unsupported_text;

    void note_unsupported(const std::string& text = std::string()) {
        ++unsupported;
        if (unsupported_text.empty() && !text.empty()) unsupported_text = text;
    }
};

}  // namespace bh::enc
