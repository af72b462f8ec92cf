/*
 * Checks how the interpreter turns solver output back into arrays, one per named variable block.
 * On the witness path, names such as "x[1,0]" with their serials become index tables, a witness
 * then fills those tables, and each block is read as a dense int8 array. On the LP path no names
 * are parsed: a storage describes column blocks and a solution vector supplies their values. Order
 * matters on the witness path: mapping, table build, witness, then values. Refusals are checked
 * through both the return value and the logged text, so message wording is part of what these
 * tests pin.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/witness_interpreter.h"
#include "support/log_capture.h"

namespace {

using bh::logs::error;
using bh::logs::info;
using bh::logs::warning;
using bh::wit::index_node;
using bh::wit::witness_data;
using bh::wit::witness_interpreter;

constexpr double inf = std::numeric_limits<double>::infinity();

// The serial given with each name is the variable number that a witness literal refers to, so
// {"x[0,1]", 1} is set by literal 1 or -1.
std::shared_ptr<bh::var_mapping> mapping(const std::vector<std::pair<std::string, uint64_t>>& names) {
    auto m = std::make_shared<bh::var_mapping>();
    for (const auto& [name, serial] : names) m->add_var(name, serial);
    return m;
}

// The variable count is taken from the number of literals, so a literal larger than the list
// length is out of range. For example, {1, -2, 4} declares 3 variables but mentions variable 4.
std::shared_ptr<witness_data> witness(const std::vector<int32_t>& values) {
    auto w = std::make_shared<witness_data>();
    w->set_variable_count(values.size());
    for (int32_t v : values) w->add_witness_item(v);
    return w;
}

// Copies the flat data into a plain vector so that a whole array can be compared at once; the
// expected lists are therefore in row-major order.
template <typename T>
std::vector<T> values_of(const bh::math::mdn_array_t<T>& a) {
    return std::vector<T>(a.get_data().begin(), a.get_data().end());
}

class WitnessInterpreter : public bh::testing::log_capture_test {};

TEST_F(WitnessInterpreter, BlocksFromNamesAndValuesFromTheWitness) {
    witness_interpreter wi;
    wi.set_var_mapping(mapping({{"x[0,1]", 1}, {"x[1,0]", 2}, {"y[2]", 3}}));
    ASSERT_TRUE(wi.build_mapping_tables(true));
    EXPECT_TRUE(logged({"wit interpreter : Building variable mapping tables was completed successfully (only main "
                        "vars = true)."}));
    ASSERT_EQ(wi.get_blocks().size(), 2u);
    // Each dimension is the largest index seen plus one: x reaches 1 in both positions, giving 2
    // by 2, and the lone y[2] gives length 3.
    EXPECT_EQ(wi.get_blocks().at("x").shape, (std::vector<int32_t>{2, 2}));
    EXPECT_EQ(wi.get_blocks().at("y").shape, (std::vector<int32_t>{3}));
    EXPECT_EQ(wi.get_index_node_map().size(), 3u);

    ASSERT_TRUE(wi.apply_sat_witness(witness({1, -2, 3})));
    auto x = wi.get_sat_var_values("x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->get_shape().get_dim(0), 2u);
    EXPECT_EQ(x->get_shape().get_dim(1), 2u);
    // Flat offset is row * 2 + column. x[0,1] has serial 1 and literal 1, so offset 1 holds 1;
    // x[1,0] has serial 2 and literal -2, so offset 2 holds 0. The corners x[0,0] and x[1,1] have
    // no name in the mapping and keep -1, which is why the log reports 2 of 4.
    EXPECT_EQ(values_of(*x), (std::vector<int8_t>{-1, 1, 0, -1}));
    EXPECT_TRUE(logged({"Not all elements of mdn_array_t for variable <x> were filled (2 of 4)."}));

    auto y = wi.get_sat_var_values("y");
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(values_of(*y), (std::vector<int8_t>{-1, -1, 1}));
    EXPECT_TRUE(logged({"Not all elements of mdn_array_t for variable <y> were filled (1 of 3)."}));

    // An unknown block gives a null pointer and a message, not an empty array.
    EXPECT_EQ(wi.get_sat_var_values("z"), nullptr);
    EXPECT_TRUE(logged({"This variable name <z> was not found. No result will be returned."}));
}

TEST_F(WitnessInterpreter, ReadsNames) {
    struct name_case {
        const char* text;
        bool accepted;
        const char* block;
        std::vector<int64_t> indexes;
    };
    // Parsing is lenient inside the brackets but needs a block name and a first index. Spaces and
    // a plus sign are accepted, a letter reads as 0, and a list stops at an empty item, so
    // "x[1,,2]" yields just 1. An overlong number comes back as a shorter run of nines that still
    // fits in int64_t.
    const name_case cases[] = {
        {"x[ 3 , 4 ]", true, "x", {3, 4}},
        {"x[a]", true, "x", {0}},
        {"x[-2]", true, "x", {-2}},
        {"x[+7]", true, "x", {7}},
        {"  \tblk \t[5]", true, "blk", {5}},
        {"x[1,2", true, "x", {1}},  // without "]" the list ends before the last character
        {"x[1,,2]", true, "x", {1}},
        {"x[99999999999999999999]", true, "x", {999999999999999999}},
        {"x[]", false, "", {}},
        {"abc", false, "", {}},
        {"x12", false, "", {}},
        {"name", false, "", {}},
        {" [1]", false, "", {}},
        {"x[,1]", false, "", {}},
    };
    for (const name_case& c : cases) {
        std::string block;
        std::vector<int64_t> indexes;
        EXPECT_EQ(witness_interpreter::parse_var_name(c.text, block, indexes), c.accepted) << c.text;
        // For a refused name the outputs are not compared, so this test promises nothing about
        // what they hold.
        if (!c.accepted) continue;
        EXPECT_EQ(block, c.block) << c.text;
        EXPECT_EQ(indexes, c.indexes) << c.text;
    }
}

TEST_F(WitnessInterpreter, SkipsNamesThatAreNoElements) {
    witness_interpreter wi;
    // One of these six names survives. The name without an index list and the element with serial
    // 0 are dropped without a warning, which leaves three warnings for the other rejects.
    // 4294967297 is 2^32 + 1, so narrowing it to 32 bits before the range check would turn it into
    // 1 and collide with x[1].
    wi.set_var_mapping(mapping({{"__placeholder", 1}, {"x[0]", 0}, {"x[1]", 2}, {"x[-2]", 3},
                                {"x[0,0,0,0,0,0,0,0,0,1]", 4}, {"x[4294967297]", 5}}));
    ASSERT_TRUE(wi.build_mapping_tables(true));
    const auto warnings = take_messages(warning);
    EXPECT_EQ(warnings.size(), 3u);
    EXPECT_TRUE(bh::testing::any_ends_with(warnings, "variable <x[-2]> has an invalid index (-2). The variable is skipped."));
    EXPECT_TRUE(bh::testing::any_ends_with(
        warnings, "variable <x[0,0,0,0,0,0,0,0,0,1]> has 10 indexes, more than 9 dimensions. The variable is skipped."));
    EXPECT_TRUE(bh::testing::any_ends_with(
        warnings, "variable <x[4294967297]> has an invalid index (4294967297). The variable is skipped."));
    ASSERT_EQ(wi.get_index_node_map().size(), 1u);
    // The map is keyed by serial, not by position, so x[1] is found under 2. The shape {2} comes
    // from that element alone; skipped names do not stretch it.
    EXPECT_EQ(wi.get_index_node_map().at(2).indexes, (bh::bh_vector<int>{1}));
    EXPECT_EQ(wi.get_blocks().at("x").shape, (std::vector<int32_t>{2}));

    // The same guard holds for direct entries.
    EXPECT_FALSE(wi.add_to_node_map(9, bh::bh_vector<int>{-1}, 1, "x"));
    EXPECT_TRUE(logged({"Witness interpreter: key (9) for var <x> has invalid indexes [-1]. The variable is skipped."},
                       warning));
}

TEST_F(WitnessInterpreter, AuxiliaryBlocks) {
    witness_interpreter wi;
    wi.set_var_mapping(mapping({{"x[0]", 1}, {"aux[0]", 2}}));
    wi.set_auxiliary_vars({"aux"});
    EXPECT_TRUE(wi.check_auxiliary_var_name("aux"));
    EXPECT_FALSE(wi.check_auxiliary_var_name("x"));
    // With true, elements of auxiliary blocks stay out of the tables, so x[0] is the single node.
    ASSERT_TRUE(wi.build_mapping_tables(true));
    EXPECT_EQ(wi.get_index_node_map().size(), 1u);

    wi.clear_maps();
    // The names are given again after the clear, so the second build does not depend on whether
    // clear_maps keeps them.
    wi.set_auxiliary_vars({"aux"});
    take_messages();
    ASSERT_TRUE(wi.build_mapping_tables(false));
    EXPECT_TRUE(logged({"wit interpreter : Building variable mapping tables was completed successfully (only main "
                        "vars = false)."}));
    EXPECT_EQ(wi.get_index_node_map().size(), 2u);
    ASSERT_TRUE(wi.apply_sat_witness(witness({1, 2})));
    // Building with false puts aux[0] in the tables, yet reading it is still refused by name. The
    // flag widens the tables, not the set of blocks a caller can read.
    EXPECT_EQ(wi.get_sat_var_values("aux"), nullptr);
    EXPECT_TRUE(logged({"<aux> is auxiliary variable name. No result will be returned."}));
    EXPECT_NE(wi.get_sat_var_values("x"), nullptr);
}

TEST_F(WitnessInterpreter, SecondBuildReportsEveryKey) {
    witness_interpreter wi;
    wi.set_var_mapping(mapping({{"x[0]", 1}}));
    ASSERT_TRUE(wi.build_mapping_tables(true));
    take_messages();
    // Tables are not cleared between the builds, so key 1 is already present. The build still
    // succeeds, warns about the key and keeps one block number. In the logged node, [0] is the
    // index list, <1> the key and -1 the value before a witness is applied.
    ASSERT_TRUE(wi.build_mapping_tables(true));
    EXPECT_TRUE(logged({"Witness interpreter: such key (1) for var <x>(1) with indexes [0] already found in index node "
                        "map: [0]<1>=-1, var(x)"},
                       warning));
    EXPECT_EQ(wi.get_block_numbers().size(), 1u);
}

TEST_F(WitnessInterpreter, WitnessChecks) {
    witness_interpreter wi;
    EXPECT_FALSE(wi.build_mapping_tables(true));
    EXPECT_TRUE(logged({"Variable mapping is null."}, error));

    EXPECT_FALSE(wi.apply_sat_witness(nullptr));
    EXPECT_TRUE(logged({"Witness data is empty"}));
    // A default-constructed witness gets the same refusal as a null pointer.
    EXPECT_FALSE(wi.apply_sat_witness(std::make_shared<witness_data>()));
    EXPECT_TRUE(logged({"Witness data is empty"}));
    EXPECT_FALSE(wi.apply_sat_witness(witness({1, -2, 4})));
    EXPECT_TRUE(logged({"Witness data is incorrect"}));
    // This witness passes the data checks, so the refusal comes from the missing tables. That case
    // is logged as info, not as an error.
    EXPECT_FALSE(wi.apply_sat_witness(witness({1})));
    EXPECT_TRUE(logged({"Witness interpreter does not have variable mapping tables and cannot use them."}, info));

    wi.set_var_mapping(mapping({{"x[0]", 1}, {"x[1]", 3}}));
    ASSERT_TRUE(wi.build_mapping_tables(true));
    take_messages();
    // A literal is looked up at serial minus one. Serial 3 needs index 2, but two literals end at
    // index 1, so the witness is refused even though x[0] could be filled.
    EXPECT_FALSE(wi.apply_sat_witness(witness({1, -2})));
    EXPECT_TRUE(logged({"Key(3) and index(2) in index node map {size = 2} are incorrect.",
                        "Index node map check is incorrect."}));
    EXPECT_FALSE(wi.is_witness_applied());
    // After a refused witness the tables exist but hold no usable values, so reading a known block
    // also gives null.
    EXPECT_EQ(wi.get_sat_var_values("x"), nullptr);
    EXPECT_TRUE(logged({"Values in index node map were empty or incorrect."}, error));

    // A longer witness succeeds on the same tables, so the earlier refusal leaves them usable.
    // Serial 1 is negative and gives 0, serial 3 is positive and gives 1; serial 2 belongs to no
    // name and has no effect on the block.
    ASSERT_TRUE(wi.apply_sat_witness(witness({-1, 2, 3})));
    EXPECT_EQ(values_of(*wi.get_sat_var_values("x")), (std::vector<int8_t>{0, 1}));

    // A new mapping drops the built flag but keeps the tables.
    wi.set_var_mapping(mapping({{"y[0]", 1}}));
    EXPECT_FALSE(wi.is_tables_built());
    // The two entries still come from the x mapping; the y mapping takes effect with the next
    // build.
    EXPECT_EQ(wi.get_index_node_map().size(), 2u);
    wi.reset_data();
    EXPECT_EQ(wi.get_var_mapping(), nullptr);
    EXPECT_TRUE(wi.get_index_node_map().empty());
    EXPECT_FALSE(wi.is_witness_applied());
}

TEST_F(WitnessInterpreter, InnerDimensionOfSizeOneKeepsElementsApart) {
    witness_interpreter wi;
    // With shape {2, 1, 2} the offset is first * 2 + last, so the four elements land on 0, 1, 2
    // and 3. If the size-one dimension upset the strides, two elements could share an offset and
    // one value would be lost.
    wi.set_var_mapping(mapping({{"x[0,0,0]", 1}, {"x[0,0,1]", 2}, {"x[1,0,0]", 3}, {"x[1,0,1]", 4}}));
    ASSERT_TRUE(wi.build_mapping_tables(true));
    EXPECT_EQ(wi.get_blocks().at("x").shape, (std::vector<int32_t>{2, 1, 2}));
    ASSERT_TRUE(wi.apply_sat_witness(witness({1, -2, -3, 4})));
    // Earlier messages are dropped here so that the final check covers just the read. All four
    // elements are filled, so the "Not all elements" message must not appear.
    take_messages();
    auto x = wi.get_sat_var_values("x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(values_of(*x), (std::vector<int8_t>{1, 0, 0, 1}));
    EXPECT_TRUE(nothing_logged());
}

TEST_F(WitnessInterpreter, NodeText) {
    index_node empty;
    EXPECT_TRUE(empty.is_empty());
    index_node node(bh::bh_vector<int>{2, 5}, 3);
    EXPECT_FALSE(node.is_empty());
    EXPECT_STREQ(node.to_string().c_str(), "[2, 5]<3>=-1");
    // Key 0 marks a node as empty even when it has indexes.
    EXPECT_TRUE(index_node(bh::bh_vector<int>{1}, 0).is_empty());
}

// --- LP road ----------------------------------------------------------------------------------------

class WitnessInterpreterLp : public WitnessInterpreter {
protected:
    // Lays out nine columns: "first" at 0, block x at 1 to 6 and block y at 7 and 8. The single
    // leading column shifts both blocks, so code that ignored a block's start column would return
    // wrong values.
    void SetUp() override {
        store_ = std::make_shared<bh::lp::lp_storage>();
        store_->add_var("first");
        ASSERT_EQ(store_->create_variable_block("x", {2, 3}, bh::lp::var_type::floating, 0, inf), 0u);
        ASSERT_EQ(store_->create_variable_block("y", {2}, bh::lp::var_type::floating, 0, inf), 1u);
        // The row and the objective item make the storage non-empty in the sense of is_empty(),
        // which a storage with columns alone is not.
        const size_t r = store_->add_row_info(bh::lp::ineq_type::less_equal, "r");
        store_->set_row_borders(r, -inf, 1);
        store_->add_cell(r, 0, 1.0);
        store_->add_objective_item(0, 1.0);
        solution_ = std::make_shared<bh::lp::lp_solution>();
        bh::math::vec_t<double> x;
        // 9 belongs to "first"; x then reads 0 to 5 and y reads 6 and 7, so a value shows which
        // column it came from.
        x.set_data(std::vector<double>{9, 0, 1, 2, 3, 4, 5, 6, 7});
        solution_->set_full_x(x);
        // The objective must be finite, because an infinite one makes the solution count as
        // invalid.
        solution_->set_objective_value(1);
        take_messages();
    }

    std::shared_ptr<bh::lp::lp_storage> store_;
    std::shared_ptr<bh::lp::lp_solution> solution_;
};

TEST_F(WitnessInterpreterLp, BlockValuesFromTheSolution) {
    witness_interpreter wi;
    ASSERT_TRUE(wi.apply_lp_solution(store_, solution_));
    auto x = wi.get_lp_var_values("x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->get_shape().get_dim(0), 2u);
    EXPECT_EQ(x->get_shape().get_dim(1), 3u);
    EXPECT_EQ(values_of(*x), (std::vector<double>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(values_of(*wi.get_lp_var_values("y")), (std::vector<double>{6, 7}));
    EXPECT_TRUE(nothing_logged());

    EXPECT_EQ(wi.get_lp_var_values("w"), nullptr);
    EXPECT_TRUE(logged({"Variable block for <w> is missing."}));
    EXPECT_EQ(wi.get_lp_var_values("invalid_column_name"), nullptr);
    EXPECT_TRUE(logged({"Variable block for <invalid_column_name> is missing."}));

    // The kept solution shrinks below the block.
    solution_->resize_x(8);
    // The interpreter shares the solution it was given, so a later resize is seen here. Block y
    // ends at column 9 (1 + 6 + 2) while 8 values remain, and the read is refused before going
    // past the end.
    EXPECT_EQ(wi.get_lp_var_values("y"), nullptr);
    EXPECT_TRUE(logged({"Variable block size(9) exceeds the number of solution variables (8)"}, error));
    solution_->set_objective_value(inf);
    // The vector is still too short, but the message now concerns validity, so that check comes
    // before the size check.
    EXPECT_EQ(wi.get_lp_var_values("y"), nullptr);
    EXPECT_TRUE(logged({"LP solution is invalid (get_lp_var_values)"}));
}

TEST_F(WitnessInterpreterLp, ApplyRefusals) {
    witness_interpreter wi;
    EXPECT_EQ(wi.get_lp_var_values("x"), nullptr);
    EXPECT_TRUE(logged({"LP storage is empty (get_lp_var_values)"}));
    EXPECT_FALSE(wi.apply_lp_solution(std::make_shared<bh::lp::lp_storage>(), solution_));
    EXPECT_TRUE(logged({"LP storage is empty"}));
    EXPECT_FALSE(wi.apply_lp_solution(store_, std::make_shared<bh::lp::lp_solution>()));
    EXPECT_TRUE(logged({"LP solution is empty or invalid"}));
    solution_->resize_x(8);
    EXPECT_FALSE(wi.apply_lp_solution(store_, solution_));
    EXPECT_TRUE(logged({"LP solution data(X) is too small: Input LP storage has <9> vars, LP solution has <8> vars."},
                       error));
    // None of the refused calls leaves its storage behind in the interpreter.
    EXPECT_EQ(wi.get_lp_storage(), nullptr);
}

// A feasibility LP or a model without rows still has a value per column.
TEST_F(WitnessInterpreterLp, ColumnsWithoutRowsOrObjectiveKeepTheirValues) {
    auto bare = std::make_shared<bh::lp::lp_storage>();
    bare->add_var("first");
    ASSERT_EQ(bare->create_variable_block("x", {2, 3}, bh::lp::var_type::floating, 0, inf), 0u);
    ASSERT_EQ(bare->create_variable_block("y", {2}, bh::lp::var_type::floating, 0, inf), 1u);
    // Nine columns exist, yet is_empty() is true without rows or objective. Applying a solution
    // must therefore not use is_empty() as its test, while a storage without columns is still
    // refused.
    ASSERT_TRUE(bare->is_empty());
    witness_interpreter wi;
    ASSERT_TRUE(wi.apply_lp_solution(bare, solution_));
    EXPECT_EQ(values_of(*wi.get_lp_var_values("y")), (std::vector<double>{6, 7}));
    EXPECT_TRUE(nothing_logged());
}

}  // namespace
