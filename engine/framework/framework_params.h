#pragma once
// The framework's own parameters: ids 1 to 28, names without a prefix.

#include <cstdint>

namespace bh {

namespace store {
class i_param_manager;
}

namespace params {

inline constexpr uint32_t log_file_enable = 1;
inline constexpr uint32_t log_vs_enable = 2;
inline constexpr uint32_t log_console_enable = 3;
inline constexpr uint32_t log_stdout_dumped = 4;
inline constexpr uint32_t log_debug_info = 5;
inline constexpr uint32_t log_func_name = 6;
inline constexpr uint32_t log_thread_id = 7;
inline constexpr uint32_t log_time = 8;
inline constexpr uint32_t log_global_time = 9;
inline constexpr uint32_t log_os_ext_folder = 10;
inline constexpr uint32_t log_console_output_level = 12;
inline constexpr uint32_t log_file_output_level = 13;
inline constexpr uint32_t log_syslog_output_level = 14;
inline constexpr uint32_t log_file_folder = 15;
inline constexpr uint32_t syslog_server = 17;
inline constexpr uint32_t show_file_load_info = 18;
inline constexpr uint32_t show_parameters = 19;
inline constexpr uint32_t show_parameters_help = 20;
inline constexpr uint32_t input_cnf_file = 21;
inline constexpr uint32_t input_lp_file = 22;
inline constexpr uint32_t input_pcs_file = 23;
inline constexpr uint32_t input_solut_file = 24;
inline constexpr uint32_t cnf_storage_clean_clauses = 25;
inline constexpr uint32_t show_var_mapping = 26;
inline constexpr uint32_t py_module_mode = 27;
inline constexpr uint32_t witness_interpreter_use = 28;

// Ids up to this one belong to the framework (0 is the placeholder).
inline constexpr uint32_t last_framework_param = 28;

}  // namespace params

// Registers the table above through one merge_map; the result is not used.
void register_framework_params(store::i_param_manager& manager);

}  // namespace bh
