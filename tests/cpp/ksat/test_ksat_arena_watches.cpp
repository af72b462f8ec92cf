/*
 * Checks the clause arena and the watch store of the solver by calling their operations directly,
 * without running a search. The arena tests lay out clauses by hand and compare sizes in bytes and
 * words, references, and the messages a bad reference gives. The watch tests push, remove, shrink,
 * enlarge and defragment blocks that share one store. Their common rule is that the store's
 * `usable` counter equals the number of free units after each operation. Expected messages are
 * compared as whole lists in many places, so messages left from set-up are taken first.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ksat_test_support.h"

namespace {

using namespace ksat_test;
using kis::clause;
using kis::INVALID_LIT;
using kis::watch_block;
using kis::watch_unit;
namespace P = kis::params;

// The default flag marks the unit as in use. A unit with no flags set counts as free, whatever its
// value, so a test that wants a free unit passes 0.
watch_unit unit(uint32_t value, uint16_t flags = kis::watch_flags::valid) {
    watch_unit u;
    u.value = value;
    u.flags = flags;
    return u;
}

// Builds clauses straight in the arena, so these tests depend on neither imported variables nor
// watches.
class KsatArena : public KsatFixture {
protected:
    // A clause of the literals in the arena; its reference.
    uint32_t add_clause(kis::ksat_solver& s, std::vector<uint32_t> lits) {
        // The reference is the index of the clause's first word. Allocation comes first because it
        // sets aside room for this many literals, and the header and literals are then written
        // through the returned reference.
        const uint32_t ref = s.arena.allocate_clause(static_cast<uint32_t>(lits.size()));
        clause* c = s.ksat_unchecked_dereference_clause(ref);
        c->size = static_cast<uint32_t>(lits.size());
        // Position 2 is the first literal behind the two that are watched.
        c->searched = 2;
        for (size_t i = 0; i < lits.size(); ++i) c->set_lit(i, lits[i]);
        return ref;
    }
};

TEST_F(KsatArena, ClauseSizesInWords) {
    struct row {
        size_t lits, bytes, words;
    };
    // Sizes are rounded up to 16-byte words, so several literal counts share a size. For 7
    // literals the formula gives 4 * 4 + 30 = 46, then 46 | 15 = 47, plus 1 is 48 bytes or 3
    // words. For 8 literals 50 | 15 = 63 gives 64 bytes or 4 words.
    for (const row& r : {row{2, 32, 2}, row{3, 32, 2}, row{4, 48, 3}, row{7, 48, 3}, row{8, 64, 4}, row{9, 64, 4},
                         row{10, 64, 4}, row{11, 64, 4}, row{12, 80, 5}}) {
        SCOPED_TRACE(r.lits);
        EXPECT_EQ(kis::clause_bytes(r.lits), r.bytes);
        EXPECT_EQ(kis::clause_words(r.lits), r.words);
        if (r.lits >= 3) {
            EXPECT_EQ(kis::clause_bytes(r.lits), (((4 * (r.lits - 3) + 30) | 15) + 1));
        }
    }
    auto s = make_instance();
    // References advance by words, not by clauses: two clauses of 3 literals take 2 words each,
    // and the one of 8 literals takes 4, which puts them at r, r + 2 and r + 4 and makes the arena
    // 8 words long.
    const uint32_t r = add_clause(*s, {0, 3, 4});
    EXPECT_EQ(add_clause(*s, {1, 2, 5}), r + 2);
    EXPECT_EQ(add_clause(*s, {0, 2, 4, 6, 8, 10, 12, 14}), r + 4);
    EXPECT_EQ(s->arena.size(), 8u);
    const clause* c = s->ksat_dereference_clause(r + 2);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(uint32_t{c->size}, 3u);  // a copy: the field is not 4-byte aligned
    EXPECT_EQ(c->lit(2), 5u);
    EXPECT_EQ(s->reference_of(c), r + 2);
    // Flag bits by name.
    clause* d = s->ksat_dereference_clause(r + 4);
    d->set(kis::clause_flags::in_environment, true);
    d->set(kis::clause_flags::redundant, true);
    // Comparing the whole byte shows that the two named bits are set and that no neighbouring flag
    // was touched.
    EXPECT_EQ(d->flags, 0x48);
    EXPECT_TRUE(d->in_environment());
    EXPECT_FALSE(d->vivify_priority());
    EXPECT_EQ(d->lit(7), 14u);
}

TEST_F(KsatArena, DereferenceChecks) {
    auto s = make_instance();
    add_clause(*s, {0, 2, 4});
    add_clause(*s, {1, 3, 5});
    take();
    struct row {
        bool debug;
        uint32_t ref;
        bool found;
        std::vector<std::string> errors;
    };
    // The arena holds two clauses of 2 words, so references 0 and 2 are real and 4 is the first
    // one out of range. Debug mode adds a second check that a clause fits at the reference.
    // INVALID_LIT gives one message in both modes, while 4 gives two in debug mode.
    const std::vector<row> rows = {
        {false, INVALID_LIT, false, {"Invalid reference in dereference clause: ref = <-1>"}},
        {true, INVALID_LIT, false, {"Invalid reference in dereference clause: ref = <-1>"}},
        {false, 4, false, {"Clause reference (4) >= arena size [4]. (returned null)"}},
        {true, 4, false,
         {"Clause reference (4) >= arena size [4]. (returned null)",
          "Error: clause is not in arena: ref = <4> (returned null)"}},
        {false, 2, true, {}},
        {true, 2, true, {}},
        // Inside the first clause: the word there reads as a clause of size 0, which fits.
        {true, 1, true, {}},
        // The last word cannot hold a header.
        {true, 3, false, {"Error: clause is not in arena: ref = <3> (returned null)"}},
        {false, 3, true, {}},
    };
    // Taking the errors in each round keeps one row's messages out of the next row's list.
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.ref) + (r.debug ? " debug" : ""));
        s->debug_mode = r.debug;
        EXPECT_EQ(s->ksat_dereference_clause(r.ref) != nullptr, r.found);
        EXPECT_EQ(take(bh::logs::error), r.errors);
    }
    // The read-only forms.
    const kis::ksat_solver& cs = *s;
    // The const overloads have message texts of their own, so they are checked apart from the loop
    // above. Reference 9 fails both the range check and the debug check, which makes three
    // messages for the two bad references.
    s->debug_mode = true;
    EXPECT_EQ(cs.ksat_dereference_clause(INVALID_LIT), nullptr);
    EXPECT_EQ(cs.ksat_dereference_clause(9), nullptr);
    EXPECT_NE(cs.ksat_dereference_clause(0), nullptr);
    EXPECT_EQ(take(bh::logs::error),
              (std::vector<std::string>{"Invalid reference in dereference clause - const ref = <-1>",
                                        "Clause const reference (9) >= arena size [4]. (returned null)",
                                        "Error: clause is not in arena - const ref = <9> (returned null)"}));
    // Literal checks.
    for (const int32_t ok : {1, -1, 2147483647, -2147483647}) EXPECT_TRUE(s->ksat_require_valid_external_internal(ok));
    EXPECT_FALSE(s->ksat_require_valid_external_internal(0));
    EXPECT_FALSE(s->ksat_require_valid_external_internal(INT32_MIN));
    EXPECT_EQ(take(bh::logs::error),
              (std::vector<std::string>{"Invalid literal <0> (zeror or INT_MIN)",
                                        "Invalid literal <-2147483648> (zeror or INT_MIN)"}));
    // A literal's variable is its number divided by 2. Literal 5 reads record 2, while literal 6
    // needs record 3 of a table with 3 entries, so it reports an error and gives level 0.
    s->assigned_records.resize(3);
    s->assigned_records[2].level = 7;
    EXPECT_EQ(s->literal_level(5), 7u);
    EXPECT_EQ(s->literal_level(6), 0u);
    EXPECT_EQ(take(bh::logs::error).size(), 1u);
}

TEST_F(KsatArena, ByteTextsAndUnitTexts) {
    struct row {
        uint64_t bytes;
        const char* text;
    };
    // The unit is picked before the number is rounded. 1048575 is still below 1 MB, so it is shown
    // in KB and rounds up to 1024 KB, and 1536 is 1.5 KB and shows as 2 KB. TB is the last unit,
    // so the largest 64-bit number shows as 16777216 TB.
    for (const row& r : {row{0, "0 bytes"}, row{1023, "1023 bytes"}, row{1024, "1024 bytes (1 KB)"},
                         row{1536, "1536 bytes (2 KB)"}, row{1048575, "1048575 bytes (1024 KB)"},
                         row{1048576, "1048576 bytes (1 MB)"}, row{1073741824, "1073741824 bytes (1 GB)"},
                         row{1099511627776ull, "1099511627776 bytes (1 TB)"},
                         row{~uint64_t(0), "18446744073709551615 bytes (16777216 TB)"}})
        EXPECT_STREQ(kis::format_bytes(r.bytes), r.text);
    EXPECT_STREQ(unit(7, kis::watch_flags::binary | kis::watch_flags::redundant | kis::watch_flags::valid).to_string(),
                 "7 (br-v)");
    EXPECT_STREQ(watch_unit{}.to_string(), "-1 (---^)");
    EXPECT_STREQ(unit(12, kis::watch_flags::bit2 | 0x40).to_string(), "12 (--p^)");
    // Copies move the value and the four low flags; the other bits stay.
    watch_unit a = unit(1, 0x0100);
    // Here 0x0100 keeps its own high bit, takes 0x0f from the source and does not take 0x0200.
    // Freeing the unit afterwards clears the four low flags and leaves 0x0100.
    a.copy_from(unit(9, 0x0f | 0x0200));
    EXPECT_EQ(uint32_t{a.value}, 9u);
    EXPECT_EQ(a.flags, 0x010f);
    a.make_free();
    EXPECT_EQ(a.flags, 0x0100);
    EXPECT_TRUE(a.is_free());
    EXPECT_TRUE(unit(3, 0).is_free());
}

// Watch blocks over one store; units appended as the engine appends them.
class KsatWatches : public KsatFixture {
protected:
    // The parameters are set before the instance is made, because its snapshot is taken in
    // make_instance(). Later changes for this instance go through `s->params` instead. Sixteen
    // blocks are two for each of the 8 variables, one per literal.
    void SetUp() override {
        KsatFixture::SetUp();
        params().set_bool(P::check_vectors_use, true);
        params().set_bool(P::debug_mode_use, true);
        s = make_instance();
        s->vars = 8;
        s->watches.resize(16);
        take();
    }
    void push(watch_block& b, const watch_unit& u) {
        // A block with size equal to capacity has no spare unit behind it, and this includes a new
        // block where both are 0. Enlarging changes `b.first`, so the target index is computed
        // after it.
        if (b.size == b.capacity) {
            ASSERT_TRUE(s->ksat_enlarge_vector(b));
        }
        // The write fills a unit that was counted as free, so `usable` has to drop by one here.
        // Without that, the consistency check and the counts in the tests would be off by one per
        // push.
        s->watch_store.set(b.first + b.size, u);
        ++b.size;
        --s->watch_store.usable;
    }
    std::vector<uint32_t> values(const watch_block& b) {
        std::vector<uint32_t> out;
        for (uint64_t k = 0; k < b.size; ++k) out.push_back(uint32_t{s->watch_store.get(b.first + k).value});
        return out;
    }
    std::unique_ptr<kis::ksat_solver> s;
};

TEST_F(KsatWatches, StoreStartsWithTheDefaultUnit) {
    // The one unit at index 0 is not counted as usable, so real blocks start at index 1 and a
    // block with `first` 0 has no storage.
    EXPECT_EQ(s->watch_store.size(), 1u);
    EXPECT_EQ(s->watch_store.capacity(), 4096u);
    EXPECT_EQ(s->watch_store.usable, 0u);
    EXPECT_TRUE(s->ksat_check_vectors());
    EXPECT_EQ(uint32_t{s->watch_store.get(5).value}, INVALID_LIT);
    const kis::watch_store& cs = s->watch_store;
    EXPECT_EQ(uint32_t{cs.get(6).value}, INVALID_LIT);
    // Writing past the end is refused with a message and does not grow the store, just as reading
    // past it yields the default unit.
    s->watch_store.set(1, unit(3));
    EXPECT_EQ(take(bh::logs::error),
              (std::vector<std::string>{
                  "Invalid index <5> of stack_data into watch_store. (stack_data size = 1). Return default unit.",
                  "Invalid index <6> of stack_data into watch_store. (stack_data size = 1). Return const default "
                  "unit.",
                  "Invalid index <1> of stack_data into watch_store for setting value. (stack_data size = 1)."}));
    watch_block empty;
    EXPECT_FALSE(empty.dec_size());
    EXPECT_EQ(empty.get_last_index(), 0u);
    EXPECT_EQ(take(bh::logs::warning), (std::vector<std::string>{"Unable to decrease size because watch_block is empty.",
                                                                 "Unable to get last index because watch_block is empty."}));
    // The last index is first + size - 1, here 20 + 3 - 1 = 22. The capacity of 4 plays no part in
    // it.
    const watch_block used{20, 3, 4};
    EXPECT_EQ(used.get_last_index(), 22u);
    EXPECT_TRUE(take(bh::logs::warning).empty());
}

TEST_F(KsatWatches, EnlargeMovesTheBlockToTheEnd) {
    watch_block& b = s->watches[0];
    // An empty block gets a first capacity of 4, and these new units are free until something is
    // pushed.
    ASSERT_TRUE(s->ksat_enlarge_vector(b));
    EXPECT_EQ(b.first, 1u);
    EXPECT_EQ(b.capacity, 4u);
    EXPECT_EQ(s->watch_store.usable, 4u);
    for (uint32_t v = 10; v < 14; ++v) push(b, unit(v));
    EXPECT_EQ(s->watch_store.usable, 0u);
    // The move frees the 4 old units and adds 8, of which 4 take the copied values and 1 takes the
    // new value. That leaves 4 + 8 - 4 - 1 = 7 usable units in a store of 1 + 4 + 8 = 13.
    push(b, unit(14));  // full: moves to 5 with capacity 8
    EXPECT_EQ(b.first, 5u);
    EXPECT_EQ(b.capacity, 8u);
    EXPECT_EQ(s->watch_store.size(), 13u);
    EXPECT_EQ(s->watch_store.usable, 7u);  // 4 left behind, 3 spare
    EXPECT_EQ(values(b), (std::vector<uint32_t>{10, 11, 12, 13, 14}));
    EXPECT_EQ(s->watch_store.count_free(), s->watch_store.usable);
    EXPECT_TRUE(take(bh::logs::warning).empty());

    // A store of capacity 4096 and size 4094: one doubling.
    s->watch_store.stack_data.resize(4094);
    // Resizing the raw vector bypasses the counter, so it is recounted before the next operation
    // relies on it.
    s->watch_store.usable = s->watch_store.count_free();
    watch_block& c = s->watches[1];
    // Block 1 is placed by hand in the middle of the free area and is already full, so the next
    // enlargement has to move it.
    c = {20, 4, 4};
    for (uint64_t k = 0; k < 4; ++k) s->watch_store.set(20 + k, unit(static_cast<uint32_t>(100 + k)));
    s->watch_store.usable -= 4;
    take();
    // The new place needs 8 units and 4094 + 8 is more than 4096, so the store itself has to grow.
    // The earlier enlargements fitted into the capacity and did not raise this statistic. The
    // reported 49152 bytes are 8192 units of 6 bytes.
    ASSERT_TRUE(s->ksat_enlarge_vector(c));
    EXPECT_EQ(s->watch_store.capacity(), 8192u);
    EXPECT_EQ(c.first, 4094u);
    EXPECT_EQ(c.capacity, 8u);
    EXPECT_EQ(s->statistics.get(kis::stat_id::vectors_enlarged), 1u);
    EXPECT_EQ(take(bh::logs::info),
              std::vector<std::string>{"phase [   vectors_1] : enlarged stack from <4096> to <8192> elements, "
                                       "entries <49152> bytes (1)"});
    EXPECT_EQ(s->watch_store.count_free(), s->watch_store.usable);
}

TEST_F(KsatWatches, RemoveAndResize) {
    watch_block& b = s->watches[3];
    for (uint32_t v : {1u, 2u, 3u}) push(b, unit(v));
    const uint64_t usable = s->watch_store.usable;
    // The units behind the removed one close the gap in order, and the unit freed is the last one
    // of the block, at first + 2.
    ASSERT_TRUE(s->ksat_remove_from_vector(b, unit(2)));
    EXPECT_EQ(values(b), (std::vector<uint32_t>{1, 3}));
    EXPECT_TRUE(s->watch_store.get(b.first + 2).is_free());
    EXPECT_EQ(s->watch_store.usable, usable + 1);
    // Flags are part of the match.
    EXPECT_FALSE(s->ksat_remove_from_vector(b, unit(3, kis::watch_flags::valid | kis::watch_flags::binary)));
    EXPECT_EQ(take(bh::logs::warning), std::vector<std::string>{"This unit <3 (b--v)> not found."});
    EXPECT_EQ(values(b), (std::vector<uint32_t>{1, 3}));

    watch_block& c = s->watches[4];
    for (uint32_t v = 1; v <= 5; ++v) push(c, unit(v));
    const uint64_t before = s->watch_store.usable;
    // Shrinking keeps the first two units and frees the three behind them at once. The same size
    // is accepted as no change, but a larger size is refused, since growing is the job of
    // ksat_enlarge_vector().
    ASSERT_TRUE(s->ksat_resize_vector(c, 2));
    EXPECT_EQ(c.size, 2u);
    EXPECT_EQ(s->watch_store.usable, before + 3);
    for (uint64_t k = 2; k < 5; ++k) EXPECT_TRUE(s->watch_store.get(c.first + k).is_free());
    EXPECT_TRUE(s->ksat_resize_vector(c, 2));
    EXPECT_FALSE(s->ksat_resize_vector(c, 3));
    EXPECT_EQ(take(bh::logs::error), std::vector<std::string>{"Error: block new size [3] > old size [2]"});
    EXPECT_EQ(c.size, 2u);

    // The checks find a free unit inside a block and a wrong usable count.
    s->watch_store.get(c.first).make_free();
    EXPECT_FALSE(s->ksat_check_vectors());
    EXPECT_EQ(take(bh::logs::warning),
              std::vector<std::string>{"Failed to validate watch_block. Invalid index = <" + std::to_string(c.first) +
                                       ">"});
    s->watch_store.set(c.first, unit(1));
    // The units are intact again at this point, so the single warning comes from the counter
    // alone.
    ++s->watch_store.usable;
    EXPECT_FALSE(s->ksat_check_vectors());
    EXPECT_EQ(take(bh::logs::warning).size(), 1u);
    --s->watch_store.usable;
    EXPECT_TRUE(s->ksat_check_vectors());
    // Without ksat.check_vectors_use nothing is checked.
    s->params->set_bool(P::check_vectors_use, false);
    ++s->watch_store.usable;
    EXPECT_TRUE(s->ksat_check_vectors());
}

TEST_F(KsatWatches, DefragPacksBlocksInOrderOfTheirFirstUnit) {
    kis::watch_store& ws = s->watch_store;
    ws.stack_data.resize(50);
    // Places a block by hand at a chosen position. It leaves `usable` alone, which is why the
    // counter is recounted after the last call.
    auto place = [&](watch_block& b, uint64_t first, std::vector<uint32_t> vals, uint64_t capacity) {
        b = {first, vals.size(), capacity};
        for (size_t k = 0; k < vals.size(); ++k) ws.set(first + k, unit(vals[k]));
    };
    place(s->watches[0], 12, {120, 121}, 2);
    place(s->watches[1], 4, {40, 41, 42}, 3);
    place(s->watches[2], 40, {400}, 4);
    place(s->watches[3], 20, {}, 5);
    ws.usable = ws.count_free();
    EXPECT_EQ(ws.usable, 43u);
    take();
    // The blocks hold 2 + 3 + 1 = 6 units and index 0 stays, so 7 units remain of 50 and 43 are
    // freed. Blocks are packed by their old `first`: 4, 12 and 40 become 1, 4 and 6. Spare
    // capacity is dropped, and the empty block is reset to first 0 and capacity 0 so that it
    // points at no unit.
    s->ksat_defrag_vectors(16);
    EXPECT_EQ(ws.size(), 7u);
    EXPECT_EQ(ws.capacity(), 7u);
    EXPECT_EQ(ws.usable, 0u);
    EXPECT_EQ(s->watches[1].first, 1u);
    EXPECT_EQ(s->watches[0].first, 4u);
    EXPECT_EQ(s->watches[2].first, 6u);
    EXPECT_EQ(s->watches[2].capacity, 1u);
    EXPECT_EQ(s->watches[3].first, 0u);
    EXPECT_EQ(s->watches[3].capacity, 0u);
    EXPECT_EQ(values(s->watches[0]), (std::vector<uint32_t>{120, 121}));
    EXPECT_EQ(values(s->watches[1]), (std::vector<uint32_t>{40, 41, 42}));
    EXPECT_EQ(values(s->watches[2]), (std::vector<uint32_t>{400}));
    EXPECT_EQ(s->statistics.get(kis::stat_id::defragmentations), 1u);
    const auto messages = take();
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "defragmenting watch_store stack_data: size [50], capacity {4096}, usable(free elements) "
                        "<43>(43)"),
              messages.end());
    // 43 of 50 units are 86%, and 43 units of 6 bytes are 258 bytes.
    EXPECT_NE(std::find(messages.begin(), messages.end(), "phase [    defrag_1] : freed <43> usable entries 86% thus 258 bytes"),
              messages.end());
    // A wrong usable count is reported and set to 0 anyway.
    ws.usable = 5;
    // The push enlarges an empty block by 4 units and uses one, so the false count goes from 5 to
    // 8 while 3 units are really free.
    push(s->watches[5], unit(9));
    take();
    s->ksat_defrag_vectors(16);
    EXPECT_TRUE(logged("Defragmentation error: freed <3> != watch_store usable <8>", bh::logs::warning));
    EXPECT_EQ(ws.usable, 0u);
}

// Random block operations against a vector-of-vectors model.
TEST_F(KsatWatches, RandomOperationsKeepContentsAndUsable) {
    s->params->set_bool(P::check_vectors_use, false);  // recounted below after every step
    std::mt19937 rng(20261218);
    std::vector<std::vector<watch_unit>> model(16);
    uint32_t next_value = 1;
    for (int step = 0; step < 100000; ++step) {
        const size_t l = rng() % 16;
        watch_block& b = s->watches[l];
        auto& m = model[l];
        const unsigned op = rng() % 100;
        if (op < 55) {
            const uint16_t flags = static_cast<uint16_t>(kis::watch_flags::valid | (rng() & 3));
            // Values are never reused, so a unit identifies one entry and a removal cannot hit a
            // different unit than the model's.
            const watch_unit u = unit(next_value++, flags);
            push(b, u);
            m.push_back(u);
        } else if (op < 80) {
            if (m.empty()) continue;
            const size_t k = rng() % m.size();
            // The model erases in place and keeps the order, which the position-by-position
            // comparison below then demands of the block too.
            ASSERT_TRUE(s->ksat_remove_from_vector(b, m[k]));
            m.erase(m.begin() + static_cast<std::ptrdiff_t>(k));
        } else if (op < 95) {
            // The new size is drawn from 0 up to the present size, as growing is refused.
            const size_t n = m.empty() ? 0 : rng() % (m.size() + 1);
            ASSERT_TRUE(s->ksat_resize_vector(b, n));
            m.resize(n);
        } else if (op < 97 || s->watch_store.usable > 2000) {
            // Defragmenting moves blocks but must leave the model as it is. It runs for about 2%
            // of the draws, and for the last 3% as well once more than 2000 units lie free.
            s->ksat_defrag_vectors(16);
        } else {
            continue;
        }
        ASSERT_EQ(s->watch_store.usable, s->watch_store.count_free()) << "step " << step;
        ASSERT_EQ(b.size, m.size());
        for (size_t k = 0; k < m.size(); ++k) {
            const watch_unit& got = s->watch_store.get(b.first + k);
            ASSERT_TRUE(got.same_as(m[k])) << "step " << step;
        }
    }
    // Each step compared the block it had drawn, so damage to another block could go unseen until
    // that block is drawn again. This last pass compares all 16.
    for (size_t l = 0; l < 16; ++l) {
        ASSERT_EQ(s->watches[l].size, model[l].size());
        for (size_t k = 0; k < model[l].size(); ++k) ASSERT_TRUE(s->watch_store.get(s->watches[l].first + k).same_as(model[l][k]));
    }
    EXPECT_TRUE(take(bh::logs::warning).empty());
    EXPECT_TRUE(take(bh::logs::error).empty());
}

}  // namespace
