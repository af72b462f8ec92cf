/*
 * Checks the parts beneath the encoder without running an encoding: array names mapped to serial
 * numbers, text helpers, parameters and the metrics writers. Where log records are counted, a
 * quiet_services object is created first and mark() is called shortly before the step in question,
 * so the order of those calls matters. Output files get their path from temp_name, which clears
 * whatever was there, and read_file returns their exact bytes. sample_store builds one fixed set
 * of metrics, and the writer test varies its level to see what reaches the JSON and CSV files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "encoder/front/encoder_params.h"
#include "encoder/front/metrics.h"
#include "encoder/front/var_dictionary.h"
#include "encoder_test_support.h"
#include "support/scratch_files.h"

namespace {

using namespace bh::enc;

// Binary mode keeps line ends as written, so expected strings compare byte for byte. A file that
// cannot be opened reads as an empty string, just like an empty file.
std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The static scratch list is shared by all calls in the process. Removing a leftover file matters
// to the append test, which expects no file at first, and to the level loop, which reuses one name
// for five rounds.
std::string temp_name(const std::string& stem) {
    static bh::testing::scratch_files scratch;
    const std::string name = scratch.add(::testing::TempDir() + "enc_front_" + stem);
    std::filesystem::remove(name);
    return name;
}

TEST(VarDictionary, SerialNumbersAndElementNames) {
    enc_test::quiet_services s;
    var_dictionary d;
    // dummy_var takes serial 0, so the first real element gets 1. A 0 ends a clause in the clause
    // store and cannot stand for an element there.
    ASSERT_TRUE(d.add_new_variable("dummy_var", bh::bh_vector<int>{1}));
    ASSERT_TRUE(d.add_new_variable("x", bh::bh_vector<int>{2, 3}));
    ASSERT_TRUE(d.add_new_variable("y", bh::bh_vector<int>{4}));
    const auto& names = d.get_var_mapping()->get_var_map();
    // The last index runs fastest: x[1,2] is base 1 plus 1 * 3 + 2, so 6, and y starts at 1 + 2 *
    // 3 = 7.
    const std::pair<const char*, uint64_t> expected[] = {
        {"dummy_var[0]", 0}, {"x[0,0]", 1}, {"x[0,1]", 2}, {"x[0,2]", 3}, {"x[1,0]", 4}, {"x[1,1]", 5},
        {"x[1,2]", 6},       {"y[0]", 7},   {"y[1]", 8},   {"y[2]", 9},   {"y[3]", 10}};
    for (const auto& [name, serial] : expected) {
        auto it = names.find(name);
        ASSERT_NE(it, names.end()) << name;
        EXPECT_EQ(it->second, serial) << name;
    }
    EXPECT_EQ(names.size(), 11u);
    EXPECT_EQ(d.get_element_count(), 11u);
    EXPECT_EQ(d.blocks[2].base_serial, 7u);

    s.mark();
    EXPECT_FALSE(d.add_new_variable("x", bh::bh_vector<int>{5}));
    EXPECT_EQ(s.count("Variable name <x> already exists! No new variable will be added."), 1u);
    // The shapes are empty, zero-sized, and two with a 1 or a -1 before the last size. The last
    // two are refused with the same log line, which is why it is counted twice below.
    for (const auto& dims : {bh::bh_vector<int>{}, bh::bh_vector<int>{2, 0}, bh::bh_vector<int>{2, 1, 3},
                             bh::bh_vector<int>{2, -1, 3}}) {
        EXPECT_FALSE(d.add_new_variable("z", dims));
    }
    EXPECT_FALSE(d.add_new_variable("", bh::bh_vector<int>{2}));
    EXPECT_EQ(d.blocks.size(), 3u);
    EXPECT_EQ(names.size(), 11u);
    // A size of 1 before the last is named in the log and in the reason the
    // array is missing; empty and zero sizes are only kept as the reason.
    EXPECT_EQ(s.count("Variable <z> is not declared: a size of 1 before the last size"), 2u);
    EXPECT_EQ(s.records().size(), 3u);
    // The kept reason is that of the latest refusal, hence [2, -1, 3] and not [2, 1, 3].
    EXPECT_EQ(d.undeclared_reason("z"),
              "array <z> is not declared (its declaration was refused: a size of 1 before the last size ([2, -1, "
              "3]): leave such sizes out)");
    EXPECT_EQ(d.undeclared_reason("w"), "array <w> is not declared");
    EXPECT_TRUE(d.add_new_variable("z", bh::bh_vector<int>{3}));
    EXPECT_EQ(d.undeclared_reason("z"), "array <z> is not declared");

    const var_specification& x = d.blocks[1];
    struct row {
        bh::bh_vector<int> indices;
        uint64_t inner;
    };
    // The result counts from the start of the block: {1, 2} gives 1 * 3 + 2 = 5, while its serial
    // is 6. Bounds hold per dimension; without that, {1, 3} would give 6 and land on y[0]. A wrong
    // number of indices gives no_index too.
    for (const row& r : {row{{1, 2}, 5}, row{{0, 0}, 0}, row{{2, 0}, no_index}, row{{1}, no_index},
                         row{{-1, 1}, no_index}, row{{1, 3}, no_index}, row{{0, 0, 0}, no_index}})
        EXPECT_EQ(x.get_inner_serial_index(r.indices), r.inner);
    s.mark();
    EXPECT_EQ(x.get_inner_serial_index(bh::bh_vector<int>{}), no_index);
    EXPECT_EQ(s.count("Indexes dims is empty."), 1u);
}

TEST(VarDictionary, WeightTextsAndSplitting) {
    EXPECT_STREQ(bh::sat::weight_to_string(uint64_t(5)).c_str(), "5");
    EXPECT_STREQ(bh::sat::weight_to_string(uint64_t(9223372036854775807ull)).c_str(), "hard_weight");
    EXPECT_STREQ(bh::sat::weight_to_string(~uint64_t(0)).c_str(), "weight_max");

    struct row {
        const char* text;
        std::vector<std::string> parts;
    };
    // Empty pieces are dropped, but a separator at the front stays attached to the first piece:
    // ",a,b" gives ",a" and "b".
    for (const row& r : {row{"a,b", {"a", "b"}}, row{"a,,b", {"a", "b"}}, row{"a,", {"a"}}, row{",a,b", {",a", "b"}},
                         row{"abc", {"abc"}}}) {
        std::vector<std::string> out;
        EXPECT_TRUE(split_text(out, r.text, ','));
        EXPECT_EQ(out, r.parts) << r.text;
    }
    std::vector<std::string> out{"keep"};
    EXPECT_FALSE(split_text(out, "", ','));
    EXPECT_EQ(out, std::vector<std::string>{"keep"});
}

TEST(EncoderParams, DefaultsClampingAndSettings) {
    enc_test::quiet_services s;
    register_params(s->param_manager);
    struct row {
        bh::store::param id;
        const char* name;
        const char* value;
    };
    const row rows[] = {
        {201, "encd.encoder_enable", "true"},          {202, "encd.result_to_file", "false"},
        {208, "encd.enable_tseytin", "true"},          {211, "encd.clear_compiles_after_generat", "true"},
        {212, "encd.multithreading_auto", "true"},     {216, "encd.metrics_log_level", "none"},
        {217, "encd.generate_ast_threads", "1"},       {221, "encd.generate_constraint_threads", "1"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(s->param_manager.get_param_name(r.id), r.name);
        std::string value;
        ASSERT_TRUE(s->param_manager.get_value_as_string(r.id, value)) << r.name;
        EXPECT_EQ(value, r.value) << r.name;
    }
    EXPECT_EQ(make_param_map().size(), 21u);
    EXPECT_FALSE(find_param_entry(222));

    // Values out of range are not refused but moved to the nearest limit, 100 to 64 and 0 to 1.
    s->param_manager.set_values_from_json(R"({"encd.generate_ast_threads": 100})");
    EXPECT_EQ(read_int(params::generate_ast_threads), 64);
    s->param_manager.set_values_from_json(R"({"encd.generate_ast_threads": 0})");
    EXPECT_EQ(read_int(params::generate_ast_threads), 1);

    s->param_manager.set_bool(params::enable_tseytin, false);
    s->param_manager.set_int64(params::generate_constraint_threads, 4);
    s.mark();
    compiler_init_param p;
    // Set by hand before the fill, which must leave it true while the other two fields take the
    // values stored above.
    p.minimization = true;
    p.fill_from_param_mng();
    EXPECT_TRUE(p.minimization);
    EXPECT_FALSE(p.enable_tseytin);
    EXPECT_EQ(p.constraint_threads, 4);
    EXPECT_EQ(s.count("formula encoder : Simplification = false; Tseytin = false; Constraint encoding threads = 4"), 1u);
}

std::shared_ptr<metrics_store> sample_store(uint8_t level) {
    auto store = std::make_shared<metrics_store>();
    store->level = level;
    auto v = std::make_shared<variable_metric>("x", bh::bh_vector<int>{2, 3});
    store->variable_metrics.push_back(v);
    store->business_vars = 6;
    // The constraint gets a raw pointer to the store that will hold it, so the two form no owning
    // cycle and the store has to outlive it.
    auto c = std::make_shared<constraint_metric>("bx.and_s([x[0,0]])", "Foralls: {}", store.get());
    // These come out in the CSV row as 4 and 2 ms, the fraction cut off, with a total of 6.
    c->time_generated_ast = 4000;
    c->time_check_ast = 2500;
    auto it = std::make_shared<constraint_iteration_metric>();
    it->add_clause_size(2);
    it->add_clause_size(2);
    it->add_clause_size(3);
    // Pairs of positive and negative uses, declared elements first. The CSV row shows 3 + 1 = 4
    // for those, and the remaining 2 + 0 + 0 + 1 = 3 make up the extra variables, 7 in all.
    it->var_counters = {3, 1, 2, 0, 0, 1};
    it->iteration = {"1 -2 0"};
    it->known_indexes.emplace("i", 4);
    c->add_iteration(it);
    auto q = std::make_shared<inequality_metric>();
    q->expr = "e";
    q->pb_const = "1 <= 2";
    q->added_pb = 3;
    c->ineqs.push_back(q);
    store->constraint_metrics.push_back(c);
    store->number_of_constraints = 1;
    store->start_time = "start";
    // Comes after the entries are in place, because the totals are drawn from them.
    store->summarize();
    return store;
}

TEST(Metrics, WritersFollowTheLevel) {
    enc_test::quiet_services s;
    {
        // At this level both writers still create their file and return true.
        auto store = sample_store(none);
        const std::string json = temp_name("none.json"), csv = temp_name("none.csv");
        EXPECT_TRUE(store->save_json(json));
        EXPECT_EQ(read_file(json), "null");
        EXPECT_TRUE(store->save_csv(csv));
        EXPECT_EQ(read_file(csv), "\n");
    }
    struct row {
        uint8_t level;
        std::vector<const char*> present;
        std::vector<const char*> absent;
    };
    const row rows[] = {
        {generation_info, {"constraints_info", "common_info", "duration_ms", "var_metrics", "\"total\": 6"},
         {"common_clauses", "\"variables\"", "\"ast\"", "ineqs"}},
        {generation_detail, {"\"common_clauses\": 3", "\"common_extra_vars\": 3"}, {"\"variables\"", "ineqs"}},
        {generation_deep, {"common_clauses"}, {"\"variables\"", "iteration\""}},
        {debug, {"\"variables\"", "\"ast\"", "\"template\"", "\"iteration\"", "i: 4 "}, {"ineqs"}},
        {deep_debug, {"\"ineqs\"", "\"pb_const\": \"1 <= 2\"", "\"added_pb\": 3"}, {}},
    };
    for (const auto& r : rows) {
        auto store = sample_store(r.level);
        const std::string json = temp_name("level.json");
        ASSERT_TRUE(store->save_json(json));
        const std::string text = read_file(json);
        for (const char* p : r.present) EXPECT_NE(text.find(p), std::string::npos) << int(r.level) << " " << p;
        for (const char* a : r.absent) EXPECT_EQ(text.find(a), std::string::npos) << int(r.level) << " " << a;
        EXPECT_NE(text.find("\"positive\": 3"), std::string::npos);  // first entry of a pair counts positive uses
    }
    auto store = sample_store(generation_detail);
    const std::string csv = temp_name("detail.csv");
    ASSERT_TRUE(store->save_csv(csv));
    const std::string text = read_file(csv);
    const std::string header = text.substr(0, text.find('\n'));
    EXPECT_EQ(header.substr(0, 55), "id\tconstraint\tforalls\ttime_execute\tcommon_clauses\tcommo");
    // The size columns follow the clause sizes that occur, here 2 and 3, so the position of the
    // columns after them depends on the data.
    EXPECT_NE(header.find("clauses_sizes_2\tclauses_sizes_3\tpositive_business_vars"), std::string::npos);
    // id, texts, total ms, clauses, extra vars, six stage times, counts per clause size,
    // twelve counters, then the run summary (first row only).
    EXPECT_EQ(text.substr(header.size() + 1),
              "0\tbx.and_s([x[0,0]])\tForalls: {}\t6\t3\t3\t4\t2\t0\t0\t0\t0\t2\t1\t"
              "3\t1\t4\t2\t0\t2\t0\t1\t1\t5\t2\t7\t"
              "1\t1\t3\t2 3 \t6\t4\t3\t1\t2\tstart\t\t0\t\n");
}

TEST(Metrics, AppendTextToFile) {
    enc_test::quiet_services s;
    const std::string name = temp_name("append.txt");
    // Empty text is refused before the file is touched, so a good name alone creates nothing.
    EXPECT_FALSE(util::append_text_to_file(name, ""));
    EXPECT_FALSE(util::append_text_to_file("", "x"));
    EXPECT_FALSE(std::filesystem::exists(name));
    EXPECT_TRUE(util::append_text_to_file(name, "a\n"));
    EXPECT_TRUE(util::append_text_to_file(name, "b\n"));
    EXPECT_EQ(read_file(name), "a\nb\n");
    // A path below a plain file cannot be opened.
    const std::string blocked = name + "/x.txt";
    s.mark();
    EXPECT_FALSE(util::append_text_to_file(blocked, "x"));
    EXPECT_EQ(s.count("Failed to open file <" + blocked + "> for writing"), 1u);
}

}  // namespace
