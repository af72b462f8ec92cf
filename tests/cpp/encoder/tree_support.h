#pragma once
// Parsing constraint texts through a compiler and reading back the trees.

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "encoder/parse/compiler.h"

namespace enc_test {

// Compact JSON text of a dump (key order kept).
inline std::string compact(const std::string& dump) {
    if (dump.empty()) return "";
    return nlohmann::ordered_json::parse(dump).dump();
}

inline std::string short_form(const bh::enc::expression_ptr& e) {
    if (!e) return "<none>";
    bh::enc::bst_ptree tree;
    e->fill_short_tree(tree);
    std::string text;
    tree.get_dump(text);
    return compact(text);
}

inline std::string full_form(const bh::enc::expression_ptr& e) { return e ? compact(e->to_string()) : "<none>"; }

// A dictionary with x[4,4], y[4] and z[2,2,2].
inline std::shared_ptr<bh::enc::var_dictionary> sample_dictionary() {
    auto d = std::make_shared<bh::enc::var_dictionary>();
    d->add_new_variable("dummy_var", bh::bh_vector<int>{1});
    d->add_new_variable("x", bh::bh_vector<int>{4, 4});
    d->add_new_variable("y", bh::bh_vector<int>{4});
    d->add_new_variable("z", bh::bh_vector<int>{2, 2, 2});
    return d;
}

// A compiler over a constraint text and foralls line, parsed.
struct compiled {
    compiled(const std::string& text, const std::string& foralls = "Foralls: {}",
             std::shared_ptr<bh::enc::var_dictionary> dictionary = sample_dictionary())
        : c(std::make_shared<bh::enc::compiler>(bh::enc::type_expr::hard)) {
        c->m_dictionary = std::move(dictionary);
        c->init(0, bh::enc::compiler_init_param{});
        c->m_text = text;
        c->m_foralls = foralls;
        ok = c->parse_python_constraint();
    }
    bh::enc::expression_ptr formula() const {
        if (!c->m_mission || !c->m_mission->formula) return {};
        return c->m_mission->formula->as_foralls_stmt()->expression;
    }
    std::string formula_short() const { return short_form(formula()); }
    std::string foralls_short() const {
        return c->m_mission && c->m_mission->foralls ? short_form(c->m_mission->foralls) : "<none>";
    }

    std::shared_ptr<bh::enc::compiler> c;
    bool ok = false;
};

}  // namespace enc_test
