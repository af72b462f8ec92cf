#pragma once
// Shared helpers of the encoder tests: a quiet services bundle whose log
// records can be read back, and lexing/parsing of texts.

#include <memory>
#include <string>
#include <vector>

#include "TLexer2.h"
#include "TParser2.h"
#include "antlr4-runtime.h"
#include "encoder/grammar/text_stream.h"
#include "framework/app_services.h"
#include "framework/framework_params.h"

namespace enc_test {

// A services bundle with console output off; log records are kept in memory.
class quiet_services {
public:
    quiet_services() {
        scope_->log_manager.set_console_output(false);
        scope_->log_manager.set_debugger_output(false);
        scope_->log_manager.set_file_level(bh::logs::debug);
    }
    bh::app_services& operator*() { return *scope_; }
    bh::app_services* operator->() { return &*scope_; }

    // Every record text written since the last mark.
    std::vector<std::string> records() {
        std::vector<std::string> out;
        const auto all = scope_->log_manager.pending_file_records_copy();
        for (size_t i = mark_; i < all.size(); ++i) out.push_back(all[i].text.c_str());
        return out;
    }
    // Records that contain the text.
    size_t count(const std::string& text) {
        size_t n = 0;
        for (const auto& r : records()) n += r.find(text) != std::string::npos;
        return n;
    }
    void mark() { mark_ = scope_->log_manager.pending_file_record_count(); }

private:
    bh::services_scope scope_;
    size_t mark_ = 0;
};

// Symbolic token names of a text (default channel unless hidden is set), EOF last.
inline std::vector<std::string> lex(const std::string& text, bool hidden = false) {
    antlr_pp::text_stream input;
    static_cast<void>(input.load(text));
    antlr_pp::TLexer2 lexer(&input);
    std::vector<std::string> out;
    for (;;) {
        auto t = lexer.nextToken();
        if (t->getType() == antlr4::Token::EOF) {
            out.push_back("EOF");
            return out;
        }
        if (!hidden && t->getChannel() != antlr4::Token::DEFAULT_CHANNEL) continue;
        out.push_back(std::string(lexer.getVocabulary().getSymbolicName(t->getType())));
    }
}

// A text run through lexer and parser from file_input; the tree lives as long as this.
struct parsed {
    explicit parsed(const std::string& text) : lexer(&input), tokens(&lexer), parser(&tokens) {
        static_cast<void>(input.load(text));
        tree = parser.file_input();
    }
    std::string tree_text() { return tree ? tree->toStringTree(&parser) : std::string(); }
    template <typename T>
    T* first() {
        std::vector<antlr4::tree::ParseTree*> stack{tree};
        while (!stack.empty()) {
            auto* n = stack.back();
            stack.pop_back();
            if (!n) continue;
            if (auto* t = dynamic_cast<T*>(n)) return t;
            for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(*it);
        }
        return nullptr;
    }

    antlr_pp::text_stream input;
    antlr_pp::TLexer2 lexer;
    antlr4::CommonTokenStream tokens;
    antlr_pp::TParser2 parser;
    antlr_pp::TParser2::File_inputContext* tree = nullptr;
};

}  // namespace enc_test
