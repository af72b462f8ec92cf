#pragma once
// The cdst. parameter family: 186 parameters with the ids 1001 to 1186
// (1001-1089 bool, 1090-1185 int64, 1186 double). Every reader passes the
// id to the getter of the parameter's own type.

#include <cstddef>
#include <cstdint>

#include "framework/param_table.h"

namespace cdst {

namespace params {

inline constexpr bh::store::param algorithm_enable = 1001;
inline constexpr bh::store::param solver_api_tracing = 1002;
inline constexpr bh::store::param log1 = 1003;
inline constexpr bh::store::param log_sort = 1004;
inline constexpr bh::store::param quiet_mode = 1005;
inline constexpr bh::store::param profile_status = 1006;
inline constexpr bh::store::param arena_use = 1007;
inline constexpr bh::store::param arena_compact = 1008;
inline constexpr bh::store::param arena_sort = 1009;
inline constexpr bh::store::param binary_mode = 1010;
inline constexpr bh::store::param block_use = 1011;
inline constexpr bh::store::param bump_use = 1012;
inline constexpr bh::store::param bump_reason = 1013;
inline constexpr bh::store::param check_internal = 1014;
inline constexpr bh::store::param check_assign_all_cls = 1015;
inline constexpr bh::store::param check_assumptions = 1016;
inline constexpr bh::store::param check_constraint = 1017;
inline constexpr bh::store::param check_failed = 1018;
inline constexpr bh::store::param check_frozen = 1019;
inline constexpr bh::store::param check_proof = 1020;
inline constexpr bh::store::param check_proof_lrat = 1021;
inline constexpr bh::store::param check_witness = 1022;
inline constexpr bh::store::param chrono_use = 1023;
inline constexpr bh::store::param chrono_always = 1024;
inline constexpr bh::store::param chrono_reuse_trail = 1025;
inline constexpr bh::store::param compact_use = 1026;
inline constexpr bh::store::param condition_use = 1027;
inline constexpr bh::store::param cover_use = 1028;
inline constexpr bh::store::param decompose_use = 1029;
inline constexpr bh::store::param deduplicate_use = 1030;
inline constexpr bh::store::param eager_subsume = 1031;
inline constexpr bh::store::param elim_use = 1032;
inline constexpr bh::store::param elim_and_gates = 1033;
inline constexpr bh::store::param elim_equiv_gates = 1034;
inline constexpr bh::store::param elim_if_then_gates = 1035;
inline constexpr bh::store::param elim_xor_gates = 1036;
inline constexpr bh::store::param elim_backward = 1037;
inline constexpr bh::store::param elim_limited = 1038;
inline constexpr bh::store::param elim_substitut = 1039;
inline constexpr bh::store::param extern_propagator_use = 1040;
inline constexpr bh::store::param flush_use = 1041;
inline constexpr bh::store::param inprocessing = 1042;
inline constexpr bh::store::param instantiate = 1043;
inline constexpr bh::store::param instantiate_once = 1044;
inline constexpr bh::store::param lrat_use = 1045;
inline constexpr bh::store::param lrat_external_use = 1046;
inline constexpr bh::store::param lrat_frat = 1047;
inline constexpr bh::store::param lrat_veri_pb = 1048;
inline constexpr bh::store::param lucky = 1049;
inline constexpr bh::store::param minimize = 1050;
inline constexpr bh::store::param otfs_use = 1051;
inline constexpr bh::store::param phase_use = 1052;
inline constexpr bh::store::param force_phase = 1053;
inline constexpr bh::store::param probe_use = 1054;
inline constexpr bh::store::param probe_hbr = 1055;
inline constexpr bh::store::param propagat_lazy = 1056;
inline constexpr bh::store::param reducing = 1057;
inline constexpr bh::store::param rephasing = 1058;
inline constexpr bh::store::param report_all = 1059;
inline constexpr bh::store::param report_solve = 1060;
inline constexpr bh::store::param report = 1061;
inline constexpr bh::store::param restart = 1062;
inline constexpr bh::store::param restart_reuse_trail = 1063;
inline constexpr bh::store::param restore_flush = 1064;
inline constexpr bh::store::param reverse = 1065;
inline constexpr bh::store::param prefatory_use = 1066;
inline constexpr bh::store::param score = 1067;
inline constexpr bh::store::param shrink_reap = 1068;
inline constexpr bh::store::param shuffle = 1069;
inline constexpr bh::store::param shuffle_queue = 1070;
inline constexpr bh::store::param shuffle_random = 1071;
inline constexpr bh::store::param shuffle_scores = 1072;
inline constexpr bh::store::param univ_cnf_parser_use = 1073;
inline constexpr bh::store::param stabilize = 1074;
inline constexpr bh::store::param stabilize_only = 1075;
inline constexpr bh::store::param stats = 1076;
inline constexpr bh::store::param subsume = 1077;
inline constexpr bh::store::param subsume_limited = 1078;
inline constexpr bh::store::param subsume_strengthen = 1079;
inline constexpr bh::store::param ternary_mode = 1080;
inline constexpr bh::store::param trans_reduct_mode = 1081;
inline constexpr bh::store::param vivify = 1082;
inline constexpr bh::store::param vivify_instant = 1083;
inline constexpr bh::store::param walk_use = 1084;
inline constexpr bh::store::param walk_non_stable = 1085;
inline constexpr bh::store::param walk_redundant = 1086;
inline constexpr bh::store::param witness_output = 1087;
inline constexpr bh::store::param witness_in_file = 1088;
inline constexpr bh::store::param witness_binary_format = 1089;
inline constexpr bh::store::param verbose_level = 1090;
inline constexpr bh::store::param arena_type = 1091;
inline constexpr bh::store::param block_min_clause_limit = 1092;
inline constexpr bh::store::param block_max_clause_limit = 1093;
inline constexpr bh::store::param block_occur_limit = 1094;
inline constexpr bh::store::param bump_reason_depth = 1095;
inline constexpr bh::store::param chrono_level_limit = 1096;
inline constexpr bh::store::param compact_int = 1097;
inline constexpr bh::store::param compact_limit = 1098;
inline constexpr bh::store::param compact_min = 1099;
inline constexpr bh::store::param condition_interval = 1100;
inline constexpr bh::store::param condition_min_eff = 1101;
inline constexpr bh::store::param condition_max_eff = 1102;
inline constexpr bh::store::param condition_rel_eff = 1103;
inline constexpr bh::store::param condition_max_ratio = 1104;
inline constexpr bh::store::param cover_min_eff = 1105;
inline constexpr bh::store::param cover_max_eff = 1106;
inline constexpr bh::store::param cover_rel_eff = 1107;
inline constexpr bh::store::param cover_min_clause_limit = 1108;
inline constexpr bh::store::param cover_max_clause_limit = 1109;
inline constexpr bh::store::param decompose_rounds = 1110;
inline constexpr bh::store::param eager_subsume_limit = 1111;
inline constexpr bh::store::param elim_min_eff = 1112;
inline constexpr bh::store::param elim_max_eff = 1113;
inline constexpr bh::store::param elim_rel_eff = 1114;
inline constexpr bh::store::param elim_bound_min = 1115;
inline constexpr bh::store::param elim_bound_max = 1116;
inline constexpr bh::store::param elim_clause_limit = 1117;
inline constexpr bh::store::param elim_occur_limit = 1118;
inline constexpr bh::store::param elim_xor_limit = 1119;
inline constexpr bh::store::param elim_interval = 1120;
inline constexpr bh::store::param elim_rounds = 1121;
inline constexpr bh::store::param elim_prod = 1122;
inline constexpr bh::store::param elim_sum = 1123;
inline constexpr bh::store::param ema_jump = 1124;
inline constexpr bh::store::param ema_level = 1125;
inline constexpr bh::store::param ema_size = 1126;
inline constexpr bh::store::param ema_glue_slow = 1127;
inline constexpr bh::store::param ema_glue_fast = 1128;
inline constexpr bh::store::param ema_trail_slow = 1129;
inline constexpr bh::store::param ema_trail_fast = 1130;
inline constexpr bh::store::param flush_factor = 1131;
inline constexpr bh::store::param flush_init = 1132;
inline constexpr bh::store::param instant_clause_limit = 1133;
inline constexpr bh::store::param instant_occur_limit = 1134;
inline constexpr bh::store::param minimize_depth = 1135;
inline constexpr bh::store::param probe_interval = 1136;
inline constexpr bh::store::param probe_max_eff = 1137;
inline constexpr bh::store::param probe_min_eff = 1138;
inline constexpr bh::store::param probe_rel_eff = 1139;
inline constexpr bh::store::param probe_rounds = 1140;
inline constexpr bh::store::param profile_level = 1141;
inline constexpr bh::store::param propagat_freq = 1142;
inline constexpr bh::store::param radix_sort_limit = 1143;
inline constexpr bh::store::param reduce_interval = 1144;
inline constexpr bh::store::param reduce_target = 1145;
inline constexpr bh::store::param reduce_tier1_glue = 1146;
inline constexpr bh::store::param reduce_tier2_glue = 1147;
inline constexpr bh::store::param reluctant_period = 1148;
inline constexpr bh::store::param reluctant_max = 1149;
inline constexpr bh::store::param rephase_interval = 1150;
inline constexpr bh::store::param restart_interval = 1151;
inline constexpr bh::store::param restart_margin = 1152;
inline constexpr bh::store::param restore_all = 1153;
inline constexpr bh::store::param score_factor = 1154;
inline constexpr bh::store::param seed = 1155;
inline constexpr bh::store::param shrink_count = 1156;
inline constexpr bh::store::param stabilize_factor = 1157;
inline constexpr bh::store::param stabilize_interval = 1158;
inline constexpr bh::store::param stabilize_max_int = 1159;
inline constexpr bh::store::param subsume_bin_limit = 1160;
inline constexpr bh::store::param subsume_clause_limit = 1161;
inline constexpr bh::store::param subsume_interval = 1162;
inline constexpr bh::store::param subsume_min_eff = 1163;
inline constexpr bh::store::param subsume_max_eff = 1164;
inline constexpr bh::store::param subsume_rel_eff = 1165;
inline constexpr bh::store::param subsume_occur_limit = 1166;
inline constexpr bh::store::param target_mode = 1167;
inline constexpr bh::store::param terminate_interval = 1168;
inline constexpr bh::store::param ternary_max_add = 1169;
inline constexpr bh::store::param ternary_min_eff = 1170;
inline constexpr bh::store::param ternary_max_eff = 1171;
inline constexpr bh::store::param ternary_rel_eff = 1172;
inline constexpr bh::store::param ternary_occur_limit = 1173;
inline constexpr bh::store::param ternary_rounds = 1174;
inline constexpr bh::store::param trans_reduct_min_eff = 1175;
inline constexpr bh::store::param trans_reduct_max_eff = 1176;
inline constexpr bh::store::param trans_reduct_rel_eff = 1177;
inline constexpr bh::store::param vivify_min_eff = 1178;
inline constexpr bh::store::param vivify_max_eff = 1179;
inline constexpr bh::store::param vivify_rel_eff = 1180;
inline constexpr bh::store::param vivify_once = 1181;
inline constexpr bh::store::param vivify_redundant_eff = 1182;
inline constexpr bh::store::param walk_min_eff = 1183;
inline constexpr bh::store::param walk_max_eff = 1184;
inline constexpr bh::store::param walk_rel_eff = 1185;
inline constexpr bh::store::param search_time_limit = 1186;

inline constexpr bh::store::param first_id = 1001;
inline constexpr bh::store::param last_id = 1186;
inline constexpr size_t count = 186;

}  // namespace params

// One descriptor of the family.
using param_entry = bh::store::param_entry;

// The family in id order; null for an id outside 1001-1186.
const param_entry* find_param_entry(bh::store::param id) noexcept;

// All 186 descriptors keyed by id.
bh::store::param_map make_param_map();

// Registers the family through one merge_map of the registry; the result
// of the merge is not used.
void register_params(bh::store::i_param_manager& manager);

// Typed reads through the published services bundle. Without a bundle, or
// while the family is not registered there, the registered default.
bool read_bool(bh::store::param id);
int32_t read_int(bh::store::param id);
double read_double(bh::store::param id);

}  // namespace cdst
