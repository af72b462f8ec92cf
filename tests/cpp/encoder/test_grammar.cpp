/*
 * Checks the path from source bytes to parse tree: bytes decode to code points, the lexer turns
 * these into tokens, with INDENT and DEDENT derived from leading width, and the parser builds a
 * tree that a listener can walk. Tables pair a short text with the exact tokens, tree or error
 * count it must give. Tests that look at the log create the service object before they lex or
 * parse, and a call to mark() starts a new window, so later counts cover just what follows it. One
 * test also covers how recognizers borrow their tables from a shared pool and give them back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TParser2BaseListener.h"
#include "encoder/grammar/text_stream.h"
#include "encoder_test_support.h"
#include "framework/thread_pool.h"

namespace {

using enc_test::lex;
using enc_test::parsed;
using names = std::vector<std::string>;

TEST(Lexer, StructuralTokensOfTheEdgeCases) {
    enc_test::quiet_services s;
    struct row {
        const char* text;
        names tokens;
    };
    // Forty lines, "x0 = 0" to "x39 = 39", each ended by a line break, so the last one needs no
    // closing break from the lexer.
    const std::string long_text = [] {
        std::string t;
        for (int i = 0; i < 40; ++i) t += "x" + std::to_string(i) + " = " + std::to_string(i) + "\n";
        return t;
    }();
    // At the end of the text, a missing line break is supplied just when a block is open: "x = 1"
    // gets none, while "if a:\n    b" gets LINE_BREAK before its DEDENT. Line ends inside
    // parentheses give no token, and surplus closing ones, as in "a)) \nb", must not switch that
    // rule on for the next line. Malformed numbers split instead of failing: "1_000" is 1 and the
    // name _000, "0b" is 0 and the name b. The prefix ur is not a string prefix, so it comes out
    // as a name before the string.
    const row rows[] = {
        {"x = 1", {"NAME", "ASSIGN", "DECIMAL_INTEGER", "EOF"}},
        {"x = 1\n", {"NAME", "ASSIGN", "DECIMAL_INTEGER", "LINE_BREAK", "EOF"}},
        {"if a:\n    b\n", {"IF", "NAME", "COLON", "LINE_BREAK", "INDENT", "NAME", "LINE_BREAK", "DEDENT", "EOF"}},
        {"if a:\n    b", {"IF", "NAME", "COLON", "LINE_BREAK", "INDENT", "NAME", "LINE_BREAK", "DEDENT", "EOF"}},
        {"  x", {"LINE_BREAK", "INDENT", "NAME", "LINE_BREAK", "DEDENT", "EOF"}},
        {"f(a,\n    b)", {"NAME", "OPEN_PAREN", "NAME", "COMMA", "NAME", "CLOSE_PAREN", "EOF"}},
        {"a)) \nb", {"NAME", "CLOSE_PAREN", "CLOSE_PAREN", "LINE_BREAK", "NAME", "EOF"}},
        {"a = \\\n    1\n", {"NAME", "ASSIGN", "DECIMAL_INTEGER", "LINE_BREAK", "EOF"}},
        {"\n# c\n   \nx\n", {"LINE_BREAK", "NAME", "LINE_BREAK", "EOF"}},
        {"a\r\nb\r\n", {"NAME", "LINE_BREAK", "NAME", "LINE_BREAK", "EOF"}},
        {"007", {"DECIMAL_INTEGER", "DECIMAL_INTEGER", "EOF"}},
        {"1_000", {"DECIMAL_INTEGER", "NAME", "EOF"}},
        {"0b", {"DECIMAL_INTEGER", "NAME", "EOF"}},
        {"1e5 1. .5 2j 1.5J", {"FLOAT_NUMBER", "FLOAT_NUMBER", "FLOAT_NUMBER", "IMAG_NUMBER", "IMAG_NUMBER", "EOF"}},
        {"0x1F 0o17 0b101", {"HEX_INTEGER", "OCT_INTEGER", "BIN_INTEGER", "EOF"}},
        {"u'a' F\"b\" r'c' fr'd' Rf'e' b'f' Br'g' rb'h'",
         {"STRING", "STRING", "STRING", "STRING", "STRING", "STRING", "STRING", "STRING", "EOF"}},
        {"ur'x'", {"NAME", "STRING", "EOF"}},
        {"print printer None none True ...",
         {"PRINT", "NAME", "NONE", "NAME", "TRUE", "ELLIPSIS", "EOF"}},
        {"if a:\n  if b:\n    if c:\n      d", {"IF", "NAME", "COLON", "LINE_BREAK", "INDENT", "IF", "NAME", "COLON",
                                                 "LINE_BREAK", "INDENT", "IF", "NAME", "COLON", "LINE_BREAK", "INDENT",
                                                 "NAME", "LINE_BREAK", "DEDENT", "DEDENT", "DEDENT", "EOF"}},
        {"\xc3\xa9t\xc3\xa9 = \xe4\xb8\xad", {"NAME", "ASSIGN", "NAME", "EOF"}},
    };
    for (const auto& r : rows) EXPECT_EQ(lex(r.text), r.tokens) << r.text;

    // More logical lines than the 32 slots of the queue: all tokens in order.
    names expected;
    // Forty lines of four tokens make 160, and EOF makes 161. A queue that lost or reordered
    // entries when it wraps past slot 32 would break the comparison.
    for (int i = 0; i < 40; ++i) expected.insert(expected.end(), {"NAME", "ASSIGN", "DECIMAL_INTEGER", "LINE_BREAK"});
    expected.push_back("EOF");
    EXPECT_EQ(lex(long_text), expected);
    // Recognition errors are logged under "antl", so a zero here shows that none of the texts
    // above made the lexer skip input.
    EXPECT_EQ(s.count("antl"), 0u);
}

TEST(TextStream, ReadsUtf8AndGivesBackTheTextOfAnyStretch) {
    struct row {
        const char* text;
        bool valid;
        std::u32string points;
    };
    // A bad sequence empties the whole stream, not just its tail: "a" followed by a stray
    // continuation byte expects no points, although the "a" itself decoded well.
    const row rows[] = {
        {"", true, U""},
        {"ab", true, U"ab"},
        {"\xEF\xBB\xBF" "ab", true, U"ab"},            // a byte order mark is dropped
        {"a\xC3\xA9", true, U"a\u00e9"},
        {"\xE4\xB8\xAD", true, U"\u4e2d"},
        {"\xF0\x9F\x98\x80z", true, U"\U0001F600z"},
        {"\xF4\x8F\xBF\xBF", true, U"\U0010FFFF"},
        {"a\xC0\xAF", false, U""},                      // overlong
        {"\xE0\x80\xAF", false, U""},                  // overlong
        {"a\xED\xA0\x80", false, U""},                  // a surrogate
        {"a\xF4\x90\x80\x80", false, U""},              // past U+10FFFF
        {"a\xE2\x82", false, U""},                      // cut short at the end
        {"a\xE2\x82z", false, U""},                     // cut short inside
        {"a\x80", false, U""},                           // a continuation byte alone
        {"\xF8\x88\x80\x80\x80", false, U""},
        {"\xFF\xFE", false, U""},
    };
    for (const auto& r : rows) {
        antlr_pp::text_stream s;
        EXPECT_EQ(s.load(r.text), r.valid) << r.text;
        ASSERT_EQ(s.size(), r.points.size()) << r.text;
        // LA counts from 1, so the point at index i is LA(i + 1). The line after this one asks for
        // the position just past the last point, which must be EOF, also for empty and rejected
        // texts.
        for (size_t i = 0; i < r.points.size(); ++i) EXPECT_EQ(s.LA(static_cast<ssize_t>(i) + 1), r.points[i]);
        EXPECT_EQ(s.LA(static_cast<ssize_t>(r.points.size()) + 1), antlr4::IntStream::EOF);
        // The whole text comes back as read (without its mark).
        const std::string text = r.text;
        // The byte order mark takes three bytes in UTF-8, hence substr(3). Rejected texts are left
        // out because their stream holds nothing to compare.
        if (r.valid) EXPECT_EQ(s.toString(), text.rfind("\xEF\xBB\xBF", 0) == 0 ? text.substr(3) : text);
    }

    antlr_pp::text_stream s;
    // Five bytes but four points: x, é, y and z at indexes 0 to 3. The intervals and positions
    // below count points, not bytes.
    ASSERT_TRUE(s.load("x\xC3\xA9yz"));
    using antlr4::misc::Interval;
    // Both ends of an interval are inclusive, so 1 to 2 gives é and y, which is three bytes of
    // UTF-8.
    EXPECT_EQ(s.getText(Interval(ssize_t(1), ssize_t(2))), "\xC3\xA9y");
    EXPECT_EQ(s.getText(Interval(ssize_t(2), ssize_t(1))), "");   // empty: an EOF token's stretch
    // A stop past the end is cut back to the last point. A start at the size, 4, or below zero
    // gives an empty string instead of an exception.
    EXPECT_EQ(s.getText(Interval(ssize_t(2), ssize_t(99))), "yz");
    EXPECT_EQ(s.getText(Interval(ssize_t(4), ssize_t(9))), "");
    EXPECT_EQ(s.getText(Interval(ssize_t(-1), ssize_t(2))), "");
    // Moving: LA(-1) is the point consumed last, EOF cannot be consumed, a seek stops at the end.
    EXPECT_EQ(s.LA(0), 0u);
    // Nothing is consumed yet, so there is no previous point to look back at, and EOF stands in
    // for it.
    EXPECT_EQ(s.LA(-1), antlr4::IntStream::EOF);
    s.consume();
    EXPECT_EQ(s.index(), 1u);
    EXPECT_EQ(s.LA(-1), U'x');
    EXPECT_EQ(s.LA(1), U'\u00e9');
    // The index stops at 4, the size, which is the EOF position. The consume below must throw
    // there, and the seek to 2 then shows that the stream still works after the throw.
    s.seek(99);
    EXPECT_EQ(s.index(), 4u);
    EXPECT_THROW(s.consume(), antlr4::IllegalStateException);
    s.seek(2);
    EXPECT_EQ(s.LA(1), U'y');
    // The index is 2 at this moment, so the -1 shows that the marker does not carry the position.
    // A caller has to keep index() itself to come back.
    EXPECT_EQ(s.mark(), -1);
}

// In the last case the stored levels are 0, 4 and 8 when the line of d comes, six wide. One DEDENT
// drops 8 and leaves 4 on top, and 6 is not stored. The line of e, also six wide, is then deeper
// than 4 and gives an INDENT, so two DEDENTs close the text.
TEST(Lexer, TabsCountToTheNextMultipleOfEight) {
    enc_test::quiet_services s;
    // The indentation widths show in what a deeper or equal line does.
    EXPECT_EQ(lex("if a:\n\tb\n        c\n"),
              (names{"IF", "NAME", "COLON", "LINE_BREAK", "INDENT", "NAME", "LINE_BREAK", "NAME", "LINE_BREAK",
                     "DEDENT", "EOF"}));
    // One blank and a tab still reach column 8, not 9, so the next line with eight blanks is at
    // the same level and gives neither INDENT nor DEDENT.
    EXPECT_EQ(lex("if a:\n \tb\n        c\n"),
              (names{"IF", "NAME", "COLON", "LINE_BREAK", "INDENT", "NAME", "LINE_BREAK", "NAME", "LINE_BREAK",
                     "DEDENT", "EOF"}));
    // A blank after the tab makes the width 9. The next line's 8 lies between 0 and 9, so it drops
    // to 0, and no DEDENT is left for the end.
    EXPECT_EQ(lex("if a:\n\t b\n        c\n"),
              (names{"IF", "NAME", "COLON", "LINE_BREAK", "INDENT", "NAME", "LINE_BREAK", "DEDENT", "NAME",
                     "LINE_BREAK", "EOF"}));
    // A width between two stored levels pops to the lower one and is not pushed.
    EXPECT_EQ(lex("if a:\n    if b:\n        c\n      d\n      e\n"),
              (names{"IF", "NAME", "COLON", "LINE_BREAK", "INDENT", "IF", "NAME", "COLON", "LINE_BREAK", "INDENT",
                     "NAME", "LINE_BREAK", "DEDENT", "NAME", "LINE_BREAK", "INDENT", "NAME", "LINE_BREAK", "DEDENT",
                     "DEDENT", "EOF"}));
}

TEST(Lexer, HiddenTokensAndRecognitionErrors) {
    enc_test::quiet_services s;
    // The second argument asks for the hidden tokens too. The line end inside the parentheses then
    // shows up as NEWLINE, where a line end that closes a statement is LINE_BREAK.
    EXPECT_EQ(lex("f(a,\n  b) # c", true),
              (names{"NAME", "OPEN_PAREN", "NAME", "COMMA", "NEWLINE", "WS", "NAME", "CLOSE_PAREN", "WS", "COMMENT",
                     "EOF"}));
    s.mark();
    // The character that fits no rule leaves no token behind; its one trace is the log record
    // checked below.
    EXPECT_EQ(lex("$"), (names{"EOF"}));
    const auto recs = s.records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_NE(recs[0].find("[line 1, pos 0] msg: token recognition error at: '$'"), std::string::npos) << recs[0];
    EXPECT_NE(recs[0].find("antl"), std::string::npos) << recs[0];
    // A lone carriage return and an unclosed short string are errors too; the
    // string swallows its line end.
    s.mark();
    // The failed text runs through the code point where no rule matched.
    EXPECT_EQ(lex("a\rb c"), (names{"NAME", "NAME", "EOF"}));
    // The failed string takes the line feed with it, so no LINE_BREAK stands between the
    // assignment and y.
    EXPECT_EQ(lex("x = 'abc\ny"), (names{"NAME", "ASSIGN", "NAME", "EOF"}));
    EXPECT_EQ(s.records().size(), 2u);
}

TEST(Lexer, VocabularyAndNames) {
    antlr4::ANTLRInputStream input("");
    antlr_pp::TLexer2 lexer(&input);
    EXPECT_EQ(lexer.getGrammarFileName(), "TLexer2.g4");
    EXPECT_EQ(lexer.getRuleNames().size(), 112u);
    EXPECT_EQ(lexer.getRuleNames().front(), "DEF");
    // Rule index and token type differ by 4 here: DEF is rule 0 and type 4, COMMENT is rule 96 and
    // type 100. The 15 rules after COMMENT have no token type, which is why there are 112 rules
    // but a highest type of 100.
    EXPECT_EQ(lexer.getRuleNames()[96], "COMMENT");
    EXPECT_EQ(lexer.getRuleNames().back(), "ID_START");
    EXPECT_EQ(lexer.getChannelNames(), (names{"DEFAULT_TOKEN_CHANNEL", "HIDDEN"}));
    EXPECT_EQ(lexer.getModeNames(), (names{"DEFAULT_MODE"}));
    const auto& vocab = lexer.getVocabulary();
    EXPECT_EQ(vocab.getMaxTokenType(), 100u);
    EXPECT_EQ(vocab.getSymbolicName(1), "INDENT");
    EXPECT_EQ(vocab.getSymbolicName(100), "COMMENT");
    EXPECT_EQ(vocab.getLiteralName(4), "'def'");
    EXPECT_EQ(vocab.getLiteralName(95), "']'");
    // Type 96 is NAME, which has no fixed spelling, so its literal name is empty, while ']' at 95
    // still has one.
    EXPECT_EQ(vocab.getLiteralName(96), "");
    EXPECT_EQ(antlr_pp::TLexer2::NAME, 96u);

    antlr4::CommonTokenStream tokens(&lexer);
    antlr_pp::TParser2 parser(&tokens);
    EXPECT_EQ(parser.getGrammarFileName(), "TParser2.g4");
    EXPECT_EQ(parser.getRuleNames().size(), 59u);
    EXPECT_EQ(parser.getRuleNames()[2], "file_input");
    EXPECT_EQ(parser.getRuleNames()[58], "comp_iter");
    EXPECT_EQ(parser.getVocabulary().getMaxTokenType(), 100u);
    EXPECT_EQ(parser.getVocabulary().getLiteralName(90), "'('");
    EXPECT_EQ(parser.version, 3);
    // No two live recognizers share tables; a released set serves the next
    // one, on any thread, without building another.
    const antlr4::atn::ATN* elsewhere = nullptr;
    // A single worker builds its own lexer and parser while the ones above are alive. Waiting for
    // the task is needed before elsewhere is read, since the worker writes it through a reference.
    bh::threads::bhthread_pool pool;
    ASSERT_TRUE(pool.init(1, "tables_"));
    pool.add_task("tables", [&elsewhere] {
        antlr4::ANTLRInputStream in("");
        antlr_pp::TLexer2 l(&in);
        antlr4::CommonTokenStream ts(&l);
        antlr_pp::TParser2 p(&ts);
        elsewhere = &p.getATN();
    });
    pool.start();
    pool.wait_all_tasks();
    pool.destroy();
    // Just the addresses are compared. The worker's parser is gone by now, but the one on this
    // thread still holds its set, so the two must differ.
    EXPECT_NE(&parser.getATN(), elsewhere);
    const antlr4::atn::ATN* released = nullptr;
    {
        antlr_pp::TParser2 other(&tokens);
        EXPECT_NE(&parser.getATN(), &other.getATN());
        released = &other.getATN();
    }
    using tables = antlr_pp::table_pool<antlr_pp::TParser2StaticData>;
    // Taken after the inner parser has gone out of scope and given its set back. The next parser
    // must reuse exactly that set, so the count stays the same and the address matches.
    const size_t built = tables::built();
    antlr_pp::TParser2 next(&tokens);
    EXPECT_EQ(tables::built(), built);
    EXPECT_EQ(&next.getATN(), released);
}

TEST(Parser, TreeShapesOfOperators) {
    enc_test::quiet_services s;
    struct row {
        const char* text;
        const char* expr_tree;
    };
    // A minus before a number belongs to the atom, so "-2**x" is a power with base -2, while
    // "-y**x" is the negation of a power. Subtraction groups to the left, the power to the right.
    const row rows[] = {
        {"-2**x", "(expr (expr (atom - (number (integer 2)))) ** (expr (atom (name x))))"},
        {"-y**x", "(expr - (expr (expr (atom (name y))) ** (expr (atom (name x)))))"},
        {"a-b-c", "(expr (expr (expr (atom (name a))) - (expr (atom (name b)))) - (expr (atom (name c))))"},
        {"a**b**c", "(expr (expr (atom (name a))) ** (expr (expr (atom (name b))) ** (expr (atom (name c)))))"},
        {"a+b*c", "(expr (expr (atom (name a))) + (expr (expr (atom (name b))) * (expr (atom (name c)))))"},
    };
    for (const auto& r : rows) {
        parsed p(r.text);
        auto* e = p.first<antlr_pp::TParser2::ExprContext>();
        ASSERT_TRUE(e) << r.text;
        EXPECT_EQ(e->toStringTree(&p.parser), r.expr_tree) << r.text;
    }
    {
        // The node found first is the outer one, with "and" as its operator. The "not" sits on its
        // first operand, so it binds tighter than "and".
        parsed p("not a and b");
        auto* lt = p.first<antlr_pp::TParser2::Logical_testContext>();
        ASSERT_TRUE(lt && lt->op);
        EXPECT_EQ(lt->op->getText(), "and");
        ASSERT_EQ(lt->logical_test().size(), 2u);
        EXPECT_TRUE(lt->logical_test(0)->NOT());
    }
    struct cmp_row {
        const char* text;
        bool negation;
    };
    for (const cmp_row& r : {cmp_row{"a not in b", true}, cmp_row{"a is not b", true}, cmp_row{"a in b", false},
                             cmp_row{"a is b", false}, cmp_row{"a <> b", false}}) {
        parsed p(r.text);
        auto* c = p.first<antlr_pp::TParser2::ComparisonContext>();
        ASSERT_TRUE(c) << r.text;
        // The negation label is set for the two-word operators "not in" and "is not". It stays
        // null for the plain ones and for "<>", which is a single operator.
        EXPECT_EQ(c->negation != nullptr, r.negation) << r.text;
        EXPECT_EQ(c->comparison().size(), 2u) << r.text;
    }
    EXPECT_EQ(s.count("antl"), 0u);
}

TEST(Parser, StatementForms) {
    enc_test::quiet_services s;
    struct row {
        const char* text;
        size_t syntax_errors;
    };
    // Empty text and a lone comment cost one syntax error, while blanks or line breaks alone cost
    // none. A starred name needs a comma after it: "*a" fails, "*a, b" passes.
    const row rows[] = {
        {"print x\n", 1}, {"exec 'a'\n", 1},       {"nonlocal a, b\n", 0}, {"x: int = 5\n", 0},
        {"print(x)\n", 0}, {"x += 1\n", 0},         {"a = b = c\n", 0},     {"from ..a import (b, c,)\n", 0},
        {"", 1},           {"# only a comment", 1}, {"   ", 0},            {"\n\n", 0},
        {"a; b;\n", 0},    {"*a\n", 1},            {"*a, b\n", 0},        {"try:\n  x\nexcept E as e:\n  y\n", 0},
    };
    for (const auto& r : rows) {
        parsed p(r.text);
        EXPECT_EQ(p.parser.getNumberOfSyntaxErrors(), r.syntax_errors) << r.text;
        // A tree comes back even when errors were counted, so a non-null tree says nothing about
        // whether the text was accepted.
        EXPECT_TRUE(p.tree) << r.text;
    }
    {
        parsed p("x += 1\n");
        auto* a = p.first<antlr_pp::TParser2::Assign_partContext>();
        ASSERT_TRUE(a && a->op);
        EXPECT_EQ(a->op->getType(), antlr_pp::TParser2::ADD_ASSIGN);
    }
    {
        parsed p("if a:\n  b\nelif c:\n  d\n");
        auto* i = p.first<antlr_pp::TParser2::If_stmtContext>();
        ASSERT_TRUE(i && i->condition);
        // The label holds the condition of the "if" itself; that of the "elif" lives in its own
        // clause node.
        EXPECT_EQ(i->condition->getText(), "a");
        EXPECT_EQ(i->elif_clause().size(), 1u);
    }
}

TEST(Parser, TryWithoutHandlerTakesTheLoggedErrorPath) {
    enc_test::quiet_services s;
    // The parameters must be registered before one can be set. Function names are switched on
    // because the loop below looks for compound_stmt in the record.
    bh::register_framework_params(s->param_manager);
    ASSERT_TRUE(s->param_manager.set_bool(bh::params::log_func_name, true));
    s->log_manager.set_log_file(::testing::TempDir() + "enc_error_path");
    s->log_manager.set_file_level(bh::logs::debug);
    s.mark();
    parsed p("try:\n  x\ny\n");
    // This failure leaves the parser's own error count at zero, so a caller that reads just that
    // count would take the text as good. The separate error_path_count is what tells.
    EXPECT_EQ(p.parser.getNumberOfSyntaxErrors(), 0u);
    EXPECT_EQ(p.parser.error_path_count, 1u);
    size_t found = 0;
    for (const auto& r : s.records()) {
        if (r.find("NoViableAltException: No viable alternative") == std::string::npos) continue;
        ++found;
        EXPECT_NE(r.find("antlr_pp::TParser2::compound_stmt"), std::string::npos) << r;
        EXPECT_NE(r.find("encd"), std::string::npos) << r;
    }
    EXPECT_EQ(found, 1u);
    // The record goes out under "encd", and nothing may appear under "antl" for the same failure.
    EXPECT_EQ(s.count("antl]"), 0u);
}

// Records the enter/exit events of a walk.
struct recording_listener : antlr_pp::TParser2BaseListener {
    std::vector<std::string> events;
    // Writes the rule index of the node, so a generic event such as "+4" can be told from the
    // named ones written by the overrides below.
    void enterEveryRule(antlr4::ParserRuleContext* ctx) override { events.push_back("+" + std::to_string(ctx->getRuleIndex())); }
    void enterStmt(antlr_pp::TParser2::StmtContext*) override { events.push_back("stmt"); }
    void enterExpr_stmt(antlr_pp::TParser2::Expr_stmtContext*) override { events.push_back("expr_stmt"); }
};

TEST(Parser, WalkCallsEnterOperationsOuterFirst) {
    enc_test::quiet_services s;
    parsed p("a\nb\n");
    recording_listener l;
    antlr4::tree::ParseTreeWalker walker;
    walker.walk(&l, p.tree);
    const names head(l.events.begin(), l.events.begin() + 6);
    // For one node the generic event comes before the specific one: "+4" then "stmt", "+22" then
    // "expr_stmt". Rule 2 is file_input, the root, and 21 is a node between them with no override
    // here.
    EXPECT_EQ(head, (names{"+2", "+4", "stmt", "+21", "+22", "expr_stmt"}));
    EXPECT_EQ(std::count(l.events.begin(), l.events.end(), "stmt"), 2);
}

}  // namespace
