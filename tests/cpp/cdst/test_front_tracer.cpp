/*
 * Writes proofs with cdst::Tracer into real files and compares the whole contents with the
 * expected text or bytes. Four switches choose among LRAT, FRAT, DRAT and VeriPB, the first three
 * also in binary. A test opens a tracer, makes its calls and then reads the result through
 * written(), which closes the file and so has to come last. The tests also pin down the tracer's
 * own bookkeeping: the count of additions, the latest id and the deletions still waiting.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "framework/file_system.h"
#include "sat/cdst/proof/tracer.h"
#include "support/log_capture.h"

namespace {

namespace stdfs = std::filesystem;
using lits = std::vector<int32_t>;
using ids = std::vector<uint32_t>;

cdst::raw_clause make(uint32_t id, const lits& l) {
    cdst::raw_clause c;
    c.id = id;
    c.literals.assign(l.begin(), l.end());
    return c;
}

cdst::clause_chain chain_of(const ids& v) {
    cdst::clause_chain c;
    c.assign(v.begin(), v.end());
    return c;
}

// Built byte by byte, because a string made from a C literal would stop at the first 0, and these
// records contain zeros.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int x : b) s.push_back(static_cast<char>(x));
    return s;
}

// The rows fill this by position, so the order of the fields matters: {false, true, true, false}
// is text with LRAT and FRAT on.
struct form {
    bool binary = false;
    bool lrat = false;
    bool frat = false;
    bool veri_pb = false;
};

class CdstTracer : public bh::testing::log_capture_test {
protected:
    void SetUp() override {
        std::string tmpl = ::testing::TempDir() + "cdst_tracer_XXXXXX";
        // mkdtemp replaces the six X in place, which is why it gets the string's own writable
        // buffer.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        stdfs::remove_all(dir_, ec);
    }
    // A tracer writing into a fresh file of the test folder.
    std::unique_ptr<cdst::Tracer> open(const form& f) {
        // A new number for each call keeps the files apart. path_ and file_ follow the latest
        // call, so written() reads only the tracer opened last.
        path_ = dir_ + "/proof" + std::to_string(++files_);
        file_ = std::make_shared<bh::fs::stdio_file>();
        EXPECT_TRUE(file_->open(path_, bh::fs::file_mode::write));
        return std::make_unique<cdst::Tracer>(file_, path_, f.binary, f.lrat, f.frat, f.veri_pb);
    }
    // Everything written so far (closes the file).
    std::string written() {
        // Closing first pushes buffered output to disk; without it the read below could miss data.
        file_->close();
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string dir_;
    std::string path_;
    std::shared_ptr<bh::fs::stdio_file> file_;
    int files_ = 0;
};

// Clause 12 with literals 1, -2 and chain 3, 7, 9 in every form.
TEST_F(CdstTracer, OneAdditionInEveryForm) {
    struct row {
        const char* name;
        form f;
        std::string expected;
    };
    // VeriPB wins over FRAT and over binary, and FRAT wins over LRAT. The VeriPB step walks the
    // chain from its end, so 3, 7, 9 becomes 9 7 and then 3. DRAT writes neither id nor chain.
    const std::vector<row> rows = {
        {"lrat text", {false, true, false, false}, "12  1 -2 0\n3 7 9 0\n"},
        {"frat text", {false, true, true, false}, "a 12  1 -2 0\n  l 3  7  9  0\n"},
        {"drat text", {false, false, false, false}, "1 -2 0\n"},
        {"veripb", {false, true, false, true}, "pol 9 7  + s 3  + s\ne -1 1 x1 1 ~x2 >= 1 ;\n"},
        {"veripb before frat", {false, true, true, true}, "pol 9 7  + s 3  + s\ne -1 1 x1 1 ~x2 >= 1 ;\n"},
        {"veripb is always text", {true, false, true, true}, "pol 9 7  + s 3  + s\ne -1 1 x1 1 ~x2 >= 1 ;\n"},
        {"lrat binary", {true, true, false, false}, bytes({0x61, 12, 2, 5, 0, 6, 14, 18, 0})},
        {"frat binary", {true, false, true, false}, bytes({0x61, 12, 2, 5, 0, 0x6c, 6, 14, 18, 0})},
        {"drat binary", {true, false, false, false}, bytes({0x61, 2, 5, 0})},
    };
    for (const row& r : rows) {
        auto t = open(r.f);
        EXPECT_TRUE(t->add_derived_clause(make(12, {1, -2}), chain_of({3, 7, 9})));
        EXPECT_EQ(t->added(), 1u) << r.name;
        EXPECT_EQ(written(), r.expected) << r.name;
    }
    EXPECT_TRUE(nothing_logged());
}

TEST_F(CdstTracer, BinaryNumbersUseBase128Groups) {
    // Literals in a DRAT addition.
    struct lit_row {
        int32_t lit;
        std::string encoded;
    };
    // A literal is written as twice its variable, plus 1 if negative, in groups of 7 bits with the
    // lowest first and the high bit set on all but the last. So 64 becomes 128, written 0x80 0x01,
    // and -64 becomes 129, written 0x81 0x01.
    for (const lit_row& r : std::vector<lit_row>{{1, bytes({0x02})},
                                                 {-1, bytes({0x03})},
                                                 {63, bytes({0x7e})},
                                                 {64, bytes({0x80, 0x01})},
                                                 {-64, bytes({0x81, 0x01})},
                                                 {2147483647, bytes({0xfe, 0xff, 0xff, 0xff, 0x0f})},
                                                 {-2147483647, bytes({0xff, 0xff, 0xff, 0xff, 0x0f})}}) {
        auto t = open({true, false, false, false});
        t->add_derived_clause(make(1, {r.lit}), chain_of({}));
        EXPECT_EQ(written(), bytes({0x61}) + r.encoded + bytes({0})) << r.lit;
    }
    // Clause ids in the id position and as hints (twice the id, wider than 32 bits at the top).
    struct id_row {
        uint32_t id;
        std::string as_id;
        std::string as_hint;
    };
    // Ids are written as they are, but hints are doubled like positive literals: 200 becomes 400 =
    // 3 * 128 + 16, written 0x90 0x03. Twice 4294967295 needs 33 bits, so the doubling must not be
    // done in 32.
    for (const id_row& r : std::vector<id_row>{{200, bytes({0xc8, 0x01}), bytes({0x90, 0x03})},
                                               {127, bytes({0x7f}), bytes({0xfe, 0x01})},
                                               {4294967295u, bytes({0xff, 0xff, 0xff, 0xff, 0x0f}),
                                                bytes({0xfe, 0xff, 0xff, 0xff, 0x1f})}}) {
        auto t = open({true, true, false, false});
        // The clause names itself as its only hint, which puts both encodings into one record; the
        // tracer does not check the chain.
        t->add_derived_clause(make(r.id, {}), chain_of({r.id}));
        EXPECT_EQ(written(), bytes({0x61}) + r.as_id + bytes({0}) + r.as_hint + bytes({0})) << r.id;
    }
}

TEST_F(CdstTracer, LratDeletionsGoBeforeTheNextAddition) {
    {
        auto t = open({false, true, false, false});
        t->set_first_id(11);
        EXPECT_EQ(t->latest_id(), 11u);
        // A deletion is only queued here and reaches the file with the next addition.
        t->delete_clause(make(4, {1}));
        t->delete_clause(make(5, {2, 3}));
        t->add_derived_clause(make(12, {1, -2}), chain_of({3, 7, 9}));
        EXPECT_TRUE(t->pending_deleted_ids().empty());
        EXPECT_EQ(t->latest_id(), 12u);
        // Nothing pending: no deletion line; the empty clause keeps the two spaces.
        t->add_derived_clause(make(13, {}), chain_of({12}));
        // The deletion line carries the latest id before the addition, 11, and not the new 12.
        EXPECT_EQ(written(), "11  d 4  5  0\n12  1 -2 0\n3 7 9 0\n13  0\n12 0\n");
    }
    {
        auto t = open({true, true, false, false});
        t->set_first_id(11);
        t->delete_clause(make(4, {1}));
        t->delete_clause(make(200, {2}));
        t->add_derived_clause(make(12, {-1}), chain_of({}));
        // The binary deletion record has no id in front, and its ids are doubled like hints: 4
        // becomes 8. The two zeros at the end close the literals and the empty chain.
        EXPECT_EQ(written(), bytes({0x64, 8, 0x90, 0x03, 0, 0x61, 12, 3, 0, 0}));
    }
    // Forms without deletions keep no list.
    for (const form& f : {form{false, true, true, false}, form{false, false, false, false}, form{false, true, false, true}}) {
        auto t = open(f);
        t->delete_clause(make(4, {1}));
        EXPECT_TRUE(t->pending_deleted_ids().empty());
        EXPECT_EQ(written(), "");
    }
}

TEST_F(CdstTracer, VeriPbHeaderStepsAndOneConclusion) {
    auto t = open({false, true, false, true});
    // Writes the VeriPB header, so it has to come before any step.
    t->set_first_id(2);
    t->conclude_unsat(0);  // no empty clause: no conclusion
    t->add_derived_clause(make(3, {-1}), chain_of({2}));
    t->add_derived_clause(make(4, {}), chain_of({}));
    t->conclude_unsat(4);
    t->conclude_unsat(4);  // a later solve call writes nothing more
    // A chain of one id needs no addition step, and an empty chain leaves the pol line without
    // operands. The conclusion appears once, despite the second call.
    EXPECT_EQ(written(),
              "pseudo-Boolean proof version 2.0\nf 2\n"
              "pol 2\ne -1 1 ~x1 >= 1 ;\n"
              "pol \ne -1 >= 1 ;\n"
              "output NONE\nconclusion UNSAT : 4 \nend pseudo-Boolean proof\n");
    EXPECT_EQ(t->added(), 2u);

    // Other forms write neither header nor conclusion.
    auto lrat = open({false, true, false, false});
    lrat->set_first_id(2);
    lrat->conclude_unsat(4);
    EXPECT_EQ(written(), "");
}

TEST_F(CdstTracer, ObserverCallsWithoutChain) {
    auto t = open({false, true, false, false});
    EXPECT_TRUE(t->add_input_clause(make(1, {1, 2})));
    // False, although nothing went wrong: this tracer does not handle finalized clauses.
    EXPECT_FALSE(t->finalize_clause(make(1, {1, 2})));
    EXPECT_TRUE(t->add_derived_clause(make(5, {2})));
    // Input clauses leave no trace in the file, and a missing chain is written like an empty one,
    // as a lone 0.
    EXPECT_EQ(written(), "5  2 0\n0\n");
    EXPECT_EQ(t->added(), 1u);
}

TEST_F(CdstTracer, WithoutFileWarnsAndWritesNothing) {
    // No file at all, and a file that was closed before use.
    for (bool closed_file : {false, true}) {
        std::shared_ptr<bh::fs::stdio_file> file;
        const std::string name = dir_ + "/missing.proof";
        if (closed_file) {
            file = std::make_shared<bh::fs::stdio_file>();
            ASSERT_TRUE(file->open(name, bh::fs::file_mode::write));
            file->close();
        }
        cdst::Tracer t(file, name, true, true, false, true);
        t.set_first_id(3);
        // True even though nothing can be written, so a missing file does not show in the result;
        // it shows in the count and the latest id, which stay unchanged.
        EXPECT_TRUE(t.add_derived_clause(make(4, {1}), chain_of({1})));
        t.conclude_unsat(4);
        EXPECT_TRUE(t.delete_clause(make(1, {1})));
        EXPECT_EQ(t.added(), 0u);
        // set_first_id keeps the id even without a file.
        EXPECT_EQ(t.latest_id(), 3u);
        EXPECT_TRUE(t.pending_deleted_ids().empty());
        // Two warnings in total for the four calls above, not one for each.
        EXPECT_TRUE(logged({"Tracer file for set_first not found. File: <" + name + ">",
                            "Tracer file not found. File: <" + name + ">"},
                           bh::logs::warning));
        if (closed_file) {
            // Opening for writing created the file, so here it exists but is empty; with no file
            // object, nothing may create it.
            EXPECT_EQ(stdfs::file_size(name), 0u);
        } else {
            EXPECT_FALSE(stdfs::exists(name));
        }
    }
}

}  // namespace
