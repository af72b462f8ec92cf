/*
 * Holds the descriptors of the SCIP parameters in one constant table and builds a param_table over
 * it. Lookup, map building, registration and typed reads are all forwarded to that object, so the
 * table is the single place for names, defaults and help texts. The ids repeat the constants of
 * the header and have to stay in step with them.
 */
#include "lp/scip/front/scip_params.h"

namespace scipa {

namespace {

using namespace bh::store::entries;

// In id order: entry i has the id 10001 + i.
constexpr param_entry table[] = {
    flag(10001, "scip.algorithm_enable", "false", "Enable/disable SCIP solver"),
    flag(10002, "scip.use_bh_reader", "true", "Usage BH reader for MPS and LP files reading"),
    text(10003, "scip.lib_scip_path", "libscip.dll", "Full path of SCIP dynamic library (libscip.dll, libscip.so)"),
    flag(10004, "scip.saving_statistics", "false", "Enable/disable statistics saving into JSON file"),
    flag(10005, "scip.solut_only_non_zeros", "false", "Write only non-zero answer values to solution file"),
    text(10006, "scip.write_solution_prefix", "solut", "Prefix for solution file name (default = <solut>)"),
    text(10007, "scip.write_solution_dir", "", "Folder for output solution file"),
    text(10008, "scip.statistics_prefix", "stat", "Prefix for statistics file name (default = <stat>"),
    text(10009, "scip.statistics_dir", "", "Folder for statistics file"),
};

constexpr bh::store::param_table family(table);
// Table and header are compared at compile time: a tenth row with params::count left at 9, or a
// first row with an id other than 10001, stops the build.
static_assert(family.size() == params::count && table[0].id == params::first_id && family.ids_in_order());

}  // namespace

const param_entry* find_param_entry(bh::store::param id) noexcept { return family.find(id); }

bh::store::param_map make_param_map() { return family.make_map(); }

void register_params(bh::store::i_param_manager& manager) { family.register_into(manager); }

bool read_bool(bh::store::param id) { return family.read_bool(id); }

std::string read_string(bh::store::param id) { return family.read_string(id); }

}  // namespace scipa
