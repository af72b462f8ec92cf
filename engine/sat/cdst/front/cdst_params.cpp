#include "sat/cdst/front/cdst_params.h"

#include <cstdlib>
#include <cstring>

#include "framework/app_services.h"

namespace cdst {

namespace {

using bh::store::type_bool;
using bh::store::type_double;
using bh::store::type_int64;

constexpr param_entry flag(bh::store::param id, const char* name, const char* value, const char* description) {
    return {id, name, type_bool, value, "false", "true", description};
}
constexpr param_entry integer(bh::store::param id, const char* name, const char* value, const char* min_value,
                              const char* max_value, const char* description) {
    return {id, name, type_int64, value, min_value, max_value, description};
}
constexpr param_entry real(bh::store::param id, const char* name, const char* value, const char* min_value,
                           const char* max_value, const char* description) {
    return {id, name, type_double, value, min_value, max_value, description};
}

// In id order: entry i has the id 1001 + i.
constexpr param_entry table[] = {
    flag(1001, "cdst.algorithm_enable", "false", "Enable/disable CDST algorithm"),
    flag(1002, "cdst.solver_api_tracing", "false", "Enable/disable tracing for solver API"),
    flag(1003, "cdst.log1", "true", "Enable logging"),
    flag(1004, "cdst.log_sort", "false", "Sort logged clauses"),
    flag(1005, "cdst.quiet_mode", "false", "Disable all messages"),
    flag(1006, "cdst.profile_status", "false", "Enable/disable global profiling"),
    flag(1007, "cdst.arena_use", "true", "Allocate clauses in arena"),
    flag(1008, "cdst.arena_compact", "true", "Keep clauses compact"),
    flag(1009, "cdst.arena_sort", "true", "Sort clauses in arena"),
    flag(1010, "cdst.binary_mode", "true", "Use binary proof format"),
    flag(1011, "cdst.block_use", "false", "Blocked clause elimination"),
    flag(1012, "cdst.bump_use", "true", "Bump variables"),
    flag(1013, "cdst.bump_reason", "true", "Bump reason literals too"),
    flag(1014, "cdst.check_internal", "false", "Enable internal checking"),
    flag(1015, "cdst.check_assign_all_cls", "false", "Check assignment in all clauses"),
    flag(1016, "cdst.check_assumptions", "true", "Check assumptions satisfied"),
    flag(1017, "cdst.check_constraint", "true", "Check constraint satisfied"),
    flag(1018, "cdst.check_failed", "true", "Check failed literals form core"),
    flag(1019, "cdst.check_frozen", "false", "Check all frozen semantics"),
    flag(1020, "cdst.check_proof", "false", "Check proof internally"),
    flag(1021, "cdst.check_proof_lrat", "true", "Use internal LRAT proof checker"),
    flag(1022, "cdst.check_witness", "true", "Check witness internally"),
    flag(1023, "cdst.chrono_use", "true", "Chronological backtracking"),
    flag(1024, "cdst.chrono_always", "false", "Force always chronological"),
    flag(1025, "cdst.chrono_reuse_trail", "true", "Reuse trail chronologically"),
    flag(1026, "cdst.compact_use", "true", "Compact internal variables"),
    flag(1027, "cdst.condition_use", "false", "Globally blocked clause elim"),
    flag(1028, "cdst.cover_use", "false", "Covered clause elimination"),
    flag(1029, "cdst.decompose_use", "true", "Decompose BIG in SCCs and ELS"),
    flag(1030, "cdst.deduplicate_use", "true", "Remove duplicated binaries"),
    flag(1031, "cdst.eager_subsume", "true", "Subsume recently learned"),
    flag(1032, "cdst.elim_use", "true", "Bounded variable elimination"),
    flag(1033, "cdst.elim_and_gates", "true", "Find AND gates"),
    flag(1034, "cdst.elim_equiv_gates", "true", "Find equivalence gates"),
    flag(1035, "cdst.elim_if_then_gates", "true", "Find if-then-else gates"),
    flag(1036, "cdst.elim_xor_gates", "true", "Find XOR gates"),
    flag(1037, "cdst.elim_backward", "true", "Eager backward subsumption"),
    flag(1038, "cdst.elim_limited", "true", "Limit resolutions"),
    flag(1039, "cdst.elim_substitut", "true", "Elimination by substitution"),
    flag(1040, "cdst.extern_propagator_use", "false", "Using external propagator"),
    flag(1041, "cdst.flush_use", "false", "Flush redundant clauses"),
    flag(1042, "cdst.inprocessing", "true", "Enable inprocessing"),
    flag(1043, "cdst.instantiate", "false", "Variable instantiation"),
    flag(1044, "cdst.instantiate_once", "true", "Instantiate each clause once"),
    flag(1045, "cdst.lrat_use", "false", "Use LRAT proof format"),
    flag(1046, "cdst.lrat_external_use", "false", "Use external lrat"),
    flag(1047, "cdst.lrat_frat", "false", "Use frat proof format"),
    flag(1048, "cdst.lrat_veri_pb", "false", "Use veriPB proofs, needs <lrat>"),
    flag(1049, "cdst.lucky", "true", "Search for lucky phases"),
    flag(1050, "cdst.minimize", "true", "Minimize learned clauses"),
    flag(1051, "cdst.otfs_use", "true", "On-the-fly self subsumption"),
    flag(1052, "cdst.phase_use", "true", "Initial phase"),
    flag(1053, "cdst.force_phase", "false", "Always use initial phase"),
    flag(1054, "cdst.probe_use", "true", "Failed literal probing"),
    flag(1055, "cdst.probe_hbr", "true", "Learn hyper binary clauses"),
    flag(1056, "cdst.propagat_lazy", "false", "Lazy propagation mode"),
    flag(1057, "cdst.reducing", "true", "Reduce useless clauses"),
    flag(1058, "cdst.rephasing", "true", "Enable resetting phase"),
    flag(1059, "cdst.report_all", "false", "Report even if not successful"),
    flag(1060, "cdst.report_solve", "false", "Use solving not process time"),
    flag(1061, "cdst.report", "false", "Enable reporting"),
    flag(1062, "cdst.restart", "true", "Enable restarts"),
    flag(1063, "cdst.restart_reuse_trail", "true", "Enable trail reuse"),
    flag(1064, "cdst.restore_flush", "false", "Remove satisfied clauses"),
    flag(1065, "cdst.reverse", "false", "Reverse variable ordering"),
    flag(1066, "cdst.prefatory_use", "false", "Using prefatory values of variables (warm variables)"),
    flag(1067, "cdst.score", "true", "Use EVSIDS scores"),
    flag(1068, "cdst.shrink_reap", "true", "Use a reap for shrinking"),
    flag(1069, "cdst.shuffle", "false", "Shuffle variables"),
    flag(1070, "cdst.shuffle_queue", "true", "Shuffle variable queue"),
    flag(1071, "cdst.shuffle_random", "false", "Not reverse but random"),
    flag(1072, "cdst.shuffle_scores", "true", "Shuffle variable scores"),
    flag(1073, "cdst.univ_cnf_parser_use", "true", "Use universal CNF parser"),
    flag(1074, "cdst.stabilize", "true", "Enable stabilizing phases"),
    flag(1075, "cdst.stabilize_only", "false", "Only stabilizing phases"),
    flag(1076, "cdst.stats", "false", "Print all statistics at the end of the run"),
    flag(1077, "cdst.subsume", "true", "Enable clause subsumption"),
    flag(1078, "cdst.subsume_limited", "true", "Limit subsumption checks"),
    flag(1079, "cdst.subsume_strengthen", "true", "Strengthen during subsume"),
    flag(1080, "cdst.ternary_mode", "true", "Hyper ternary resolution"),
    flag(1081, "cdst.trans_reduct_mode", "true", "Transitive reduction of BIG"),
    flag(1082, "cdst.vivify", "true", "Vivification"),
    flag(1083, "cdst.vivify_instant", "true", "Instantiate last literal when vivify"),
    flag(1084, "cdst.walk_use", "true", "Enable random walks"),
    flag(1085, "cdst.walk_non_stable", "true", "Walk in non-stabilizing phase"),
    flag(1086, "cdst.walk_redundant", "false", "Walk redundant clauses too"),
    flag(1087, "cdst.witness_output", "false", "Witness (answer) output"),
    flag(1088, "cdst.witness_in_file", "false", "Witness (answer) is written to file (*.w)"),
    flag(1089, "cdst.witness_binary_format", "false", "Witness (answer) in binary format [01]"),
    integer(1090, "cdst.verbose_level", "0", "0", "3", "Verbose level for log messages"),
    integer(1091, "cdst.arena_type", "3", "1", "3", "Arena type: 1=clause, 2=var, 3=queue"),
    integer(1092, "cdst.block_min_clause_limit", "2", "1", "2000000000", "Minimum clause size"),
    integer(1093, "cdst.block_max_clause_limit", "100000", "1", "2000000000", "Maximum clause size"),
    integer(1094, "cdst.block_occur_limit", "100", "1", "2000000000", "Occurrence limit"),
    integer(1095, "cdst.bump_reason_depth", "1", "1", "3", "Bump reason depth"),
    integer(1096, "cdst.chrono_level_limit", "100", "1", "2000000000", "Chronological level limit"),
    integer(1097, "cdst.compact_int", "2000", "1", "2000000000", "Compacting interval"),
    integer(1098, "cdst.compact_limit", "100", "0", "1000", "Inactive limit per mille"),
    integer(1099, "cdst.compact_min", "100", "1", "2000000000", "Minimum inactive limit"),
    integer(1100, "cdst.condition_interval", "10000", "1", "2000000000", "Initial conflict interval"),
    integer(1101, "cdst.condition_min_eff", "1000000", "0", "2000000000", "Minimum condition efficiency"),
    integer(1102, "cdst.condition_max_eff", "10000000", "0", "2000000000", "Maximum condition efficiency"),
    integer(1103, "cdst.condition_rel_eff", "100", "1", "100000", "Relative efficiency per mille"),
    integer(1104, "cdst.condition_max_ratio", "100", "1", "2000000000", "Maximum clause variable ratio"),
    integer(1105, "cdst.cover_min_eff", "1000000", "0", "2000000000", "Minimum cover efficiency"),
    integer(1106, "cdst.cover_max_eff", "100000000", "0", "2000000000", "Maximum cover efficiency"),
    integer(1107, "cdst.cover_rel_eff", "4", "1", "100000", "Relative efficiency per mille"),
    integer(1108, "cdst.cover_min_clause_limit", "2", "2", "2000000000", "Minimum clause size"),
    integer(1109, "cdst.cover_max_clause_limit", "100000", "1", "2000000000", "Maximum clause size"),
    integer(1110, "cdst.decompose_rounds", "2", "1", "16", "Number of decompose rounds"),
    integer(1111, "cdst.eager_subsume_limit", "20", "1", "1000", "Limit on subsumed candidates"),
    integer(1112, "cdst.elim_min_eff", "10000000", "0", "2000000000", "Minimum elimination efficiency"),
    integer(1113, "cdst.elim_max_eff", "2000000000", "0", "2000000000", "Maximum elimination efficiency"),
    integer(1114, "cdst.elim_rel_eff", "1000", "1", "100000", "Relative efficiency per mille"),
    integer(1115, "cdst.elim_bound_min", "0", "-1", "2000000", "Minimum elimination bound"),
    integer(1116, "cdst.elim_bound_max", "16", "-1", "2000000", "Maximum elimination bound"),
    integer(1117, "cdst.elim_clause_limit", "100", "2", "2000000000", "Resolvent size limit"),
    integer(1118, "cdst.elim_occur_limit", "100", "0", "2000000000", "Occurrence limit"),
    integer(1119, "cdst.elim_xor_limit", "5", "2", "27", "Maximum XOR size"),
    integer(1120, "cdst.elim_interval", "2000", "1", "2000000000", "Elimination interval"),
    integer(1121, "cdst.elim_rounds", "2", "1", "512", "Usual number of rounds"),
    integer(1122, "cdst.elim_prod", "1", "0", "10000", "Elim score product weight"),
    integer(1123, "cdst.elim_sum", "1", "0", "10000", "Elimination score sum weight"),
    integer(1124, "cdst.ema_jump", "100000", "1", "2000000000", "Window back-jump level"),
    integer(1125, "cdst.ema_level", "100000", "1", "2000000000", "Window back-track level"),
    integer(1126, "cdst.ema_size", "100000", "1", "2000000000", "Window learned clause size"),
    integer(1127, "cdst.ema_glue_slow", "100000", "1", "2000000000", "Window slow glue"),
    integer(1128, "cdst.ema_glue_fast", "33", "1", "2000000000", "Window fast glue"),
    integer(1129, "cdst.ema_trail_slow", "100000", "1", "2000000000", "Window slow trail"),
    integer(1130, "cdst.ema_trail_fast", "100", "1", "2000000000", "Window fast trail"),
    integer(1131, "cdst.flush_factor", "3", "1", "1000", "Interval increase"),
    integer(1132, "cdst.flush_init", "100000", "1", "2000000000", "Initial limit"),
    integer(1133, "cdst.instant_clause_limit", "3", "2", "2000000000", "Minimum clause size"),
    integer(1134, "cdst.instant_occur_limit", "1", "1", "2000000000", "Maximum occurrence limit"),
    integer(1135, "cdst.minimize_depth", "1000", "0", "1000", "Minimization depth"),
    integer(1136, "cdst.probe_interval", "5000", "1", "2000000000", "Probing interval"),
    integer(1137, "cdst.probe_max_eff", "100000000", "0", "2000000000", "Maximum probing efficiency"),
    integer(1138, "cdst.probe_min_eff", "1000000", "0", "2000000000", "Minimum probing efficiency"),
    integer(1139, "cdst.probe_rel_eff", "20", "1", "100000", "Relative efficiency per mille"),
    integer(1140, "cdst.probe_rounds", "1", "1", "16", "Probing rounds"),
    integer(1141, "cdst.profile_level", "0", "0", "4", "Profiling level"),
    integer(1142, "cdst.propagat_freq", "1", "1", "1000000000", "Propagation frequency value"),
    integer(1143, "cdst.radix_sort_limit", "800", "0", "2000000000", "Radix sort limit"),
    integer(1144, "cdst.reduce_interval", "300", "10", "1000000", "Reduce interval"),
    integer(1145, "cdst.reduce_target", "75", "10", "100", "Reduce fraction in percent"),
    integer(1146, "cdst.reduce_tier1_glue", "2", "1", "2000000000", "Glue of kept learned clauses"),
    integer(1147, "cdst.reduce_tier2_glue", "6", "1", "2000000000", "Glue of tier two clauses"),
    integer(1148, "cdst.reluctant_period", "1024", "0", "2000000000", "Reluctant doubling period"),
    integer(1149, "cdst.reluctant_max", "1048576", "0", "2000000000", "Reluctant doubling period"),
    integer(1150, "cdst.rephase_interval", "1000", "1", "2000000000", "Rephase interval"),
    integer(1151, "cdst.restart_interval", "2", "1", "2000000000", "Restart interval"),
    integer(1152, "cdst.restart_margin", "10", "0", "100", "Slow fast margin in percent"),
    integer(1153, "cdst.restore_all", "0", "0", "2", "Restore all clauses (2=really)"),
    integer(1154, "cdst.score_factor", "950", "500", "1000", "Score factor per mille"),
    integer(1155, "cdst.seed", "0", "0", "2000000000", "Random seed"),
    integer(1156, "cdst.shrink_count", "3", "0", "3", "Shrink conflict clause"),
    integer(1157, "cdst.stabilize_factor", "200", "101", "2000000000", "Phase increase in percent"),
    integer(1158, "cdst.stabilize_interval", "1000", "1", "2000000000", "Stabilizing interval"),
    integer(1159, "cdst.stabilize_max_int", "2000000000", "1", "2000000000", "Maximum stabilizing phase"),
    integer(1160, "cdst.subsume_bin_limit", "10000", "0", "2000000000", "Watch list length limit"),
    integer(1161, "cdst.subsume_clause_limit", "100", "0", "2000000000", "Clause length limit"),
    integer(1162, "cdst.subsume_interval", "10000", "1", "2000000000", "Subsume interval"),
    integer(1163, "cdst.subsume_min_eff", "1000000", "0", "2000000000", "Minimum subsuming efficiency"),
    integer(1164, "cdst.subsume_max_eff", "100000000", "0", "2000000000", "Maximum subsuming efficiency"),
    integer(1165, "cdst.subsume_rel_eff", "1000", "1", "100000", "Relative efficiency per mille"),
    integer(1166, "cdst.subsume_occur_limit", "100", "0", "2000000000", "Watch list length limit"),
    integer(1167, "cdst.target_mode", "1", "0", "2", "Target phases (1=stable only)"),
    integer(1168, "cdst.terminate_interval", "10", "0", "10000", "Termination check interval"),
    integer(1169, "cdst.ternary_max_add", "1000", "0", "10000", "Max clauses added in percent"),
    integer(1170, "cdst.ternary_min_eff", "1000000", "1", "2000000000", "Minimum ternary efficiency"),
    integer(1171, "cdst.ternary_max_eff", "100000000", "0", "2000000000", "Ternary maximum efficiency"),
    integer(1172, "cdst.ternary_rel_eff", "10", "1", "100000", "Relative efficiency per mille"),
    integer(1173, "cdst.ternary_occur_limit", "100", "1", "2000000000", "Ternary occurrence limit"),
    integer(1174, "cdst.ternary_rounds", "2", "1", "16", "Maximum ternary rounds"),
    integer(1175, "cdst.trans_reduct_min_eff", "1000000", "0", "2000000000", "Minimum efficiency"),
    integer(1176, "cdst.trans_reduct_max_eff", "100000000", "0", "2000000000", "Maximum efficiency"),
    integer(1177, "cdst.trans_reduct_rel_eff", "100", "1", "100000", "Relative efficiency per mille"),
    integer(1178, "cdst.vivify_min_eff", "20000", "0", "2000000000", "Minimum efficiency"),
    integer(1179, "cdst.vivify_max_eff", "20000000", "0", "2000000000", "Maximum efficiency"),
    integer(1180, "cdst.vivify_rel_eff", "20", "1", "100000", "Relative efficiency per mille"),
    integer(1181, "cdst.vivify_once", "0", "0", "2", "Vivify once: 1=red, 2=red+irr"),
    integer(1182, "cdst.vivify_redundant_eff", "75", "0", "1000", "Redundant efficiency per mille"),
    integer(1183, "cdst.walk_min_eff", "100000", "0", "10000000", "Minimum efficiency"),
    integer(1184, "cdst.walk_max_eff", "10000000", "0", "2000000000", "Maximum efficiency"),
    integer(1185, "cdst.walk_rel_eff", "20", "1", "100000", "Relative efficiency per mille"),
    real(1186, "cdst.search_time_limit", "86400", "1.0", "864000.0", "Search time limit (sec)"),
};

static_assert(sizeof(table) / sizeof(table[0]) == params::count);

constexpr bool ids_in_order() {
    for (size_t i = 0; i < params::count; ++i)
        if (table[i].id != params::first_id + i) return false;
    return true;
}
static_assert(ids_in_order());

}  // namespace

const param_entry* find_param_entry(bh::store::param id) noexcept {
    if (id < params::first_id || id > params::last_id) return nullptr;
    return &table[id - params::first_id];
}

bh::store::param_map make_param_map() {
    bh::store::param_map map;
    for (const param_entry& e : table)
        map.emplace(e.id, bh::store::param_desc(e.name, e.default_value, e.min_value, e.max_value, e.type,
                                                e.description, false));
    return map;
}

void register_params(bh::store::i_param_manager& manager) {
    const bh::store::param_map map = make_param_map();
    manager.merge_map(map);
}

namespace {

bh::store::param_manager* registry_with(bh::store::param id, uint8_t type) {
    bh::app_services* s = bh::services();
    if (!s || !s->param_manager.has_value(id, type)) return nullptr;
    return &s->param_manager;
}

}  // namespace

bool read_bool(bh::store::param id) {
    if (bh::store::param_manager* m = registry_with(id, type_bool)) return m->get_bool(id);
    const param_entry* e = find_param_entry(id);
    return e && std::strcmp(e->default_value, "true") == 0;
}

int32_t read_int(bh::store::param id) {
    if (bh::store::param_manager* m = registry_with(id, type_int64)) return m->get_int(id);
    const param_entry* e = find_param_entry(id);
    return e ? static_cast<int32_t>(std::strtol(e->default_value, nullptr, 10)) : 0;
}

double read_double(bh::store::param id) {
    if (bh::store::param_manager* m = registry_with(id, type_double)) return m->get_double(id);
    const param_entry* e = find_param_entry(id);
    return e ? std::strtod(e->default_value, nullptr) : 0.0;
}

}  // namespace cdst
