/*
 * Builds the table of the framework's own settings and gives it to the parameter manager in one
 * merge. A row pairs an id from the params namespace with a descriptor whose default is held as
 * text, for booleans too. Two small helpers fill in what rows of the same type share. The log
 * manager later looks up some of these ids for its switches and level names.
 */
#include "framework/framework_params.h"

#include "framework/param_manager.h"

namespace bh {

void register_framework_params(store::i_param_manager& manager) {
    using store::param_desc;
    using store::type_bool;
    using store::type_string;
    // The strings "false" and "true", the type and the closing false are the same in every boolean
    // row, so a row gives just its name, default and description.
    auto flag = [](const char* name, const char* value, const char* description) {
        return param_desc(name, value, "false", "true", type_bool, description, false);
    };
    // A level such as "info" is plain text at this point. It becomes a level when
    // log_manager::read_level_param looks it up, and a name that lands outside the accepted range
    // leaves the present level as it was.
    auto text = [](const char* name, const char* value, const char* description) {
        return param_desc(name, value, "", "", type_string, description, false);
    };
    // A new parameter needs a constant in the header and a row here, and last_framework_param must
    // grow when the id goes beyond 28. Ids 11 and 16 have no constant and no row.
    const store::param_map table = {
        {params::log_file_enable, flag("log_file_enable", "true", "Enable/disable logging to file")},
        {params::log_vs_enable,
         flag("log_vs_enable", "false", "Enable/disable logging to MS Visual Studio debug output")},
        {params::log_console_enable,
         flag("log_console_enable", "true", "Enable/disable logging to console (terminal)")},
        {params::log_stdout_dumped, flag("log_stdout_dumped", "false", "Enable/disable stdout dump to log file")},
        {params::log_debug_info, flag("log_debug_info", "false", "Enable/disable debug mode fot log system")},
        {params::log_func_name,
         flag("log_func_name", "false", "Enable/disable showing function name in log file")},
        {params::log_thread_id, flag("log_thread_id", "false", "Enable/disable showing thread ID in log file")},
        {params::log_time, flag("log_time", "true", "Enable/disable showing log time in log file")},
        {params::log_global_time,
         flag("log_global_time", "false", "Enable/disable showing log global time in log file")},
        {params::log_os_ext_folder, flag("log_os_ext_folder", "false", "Use extra OS folder")},
        {params::log_console_output_level,
         text("log_console_output_level", "info",
              "Log level for console output (trace, debug, info, notice, warning..)")},
        {params::log_file_output_level,
         text("log_file_output_level", "info", "Log level for file output (trace, debug, info, notice, warning..)")},
        {params::log_syslog_output_level,
         text("log_syslog_output_level", "info", "Log level for syslog (trace, debug, info, notice, warning..)")},
        {params::log_file_folder, text("log_file_folder", "logs", "Relative path to log folder")},
        {params::syslog_server, text("syslog_server", "", "IP address or hostname of linux syslog server")},
        {params::show_file_load_info, flag("show_file_load_info", "false", "Show input file loading information")},
        {params::show_parameters, flag("show_parameters", "false", "Show all parameters")},
        {params::show_parameters_help,
         flag("show_parameters_help", "false", "Show help (description) for all parameters")},
        {params::input_cnf_file,
         text("input_cnf_file", "", "Input CNF (or WCNF) file for all (max)SAT algorithms")},
        {params::input_lp_file,
         text("input_lp_file", "", "Input LP (lp, mps, bhlp) file for all LP algorithms (Linear programming)")},
        {params::input_pcs_file, text("input_pcs_file", "", "Input PCS file for parameters in <1+1> algorithm")},
        {params::input_solut_file,
         text("input_solut_file", "", "Input solution file of CNF file for verification")},
        {params::cnf_storage_clean_clauses,
         flag("cnf_storage_clean_clauses", "false", "Clauses into CNF storage will be cleared")},
        {params::show_var_mapping,
         flag("show_var_mapping", "false", "Show variables mapping (index - name) when saving CNF file")},
        {params::py_module_mode,
         flag("py_module_mode", "false", "Python module mode (*.PYD, *.SO): <import tesmire>")},
        {params::witness_interpreter_use,
         flag("witness_interpreter_use", "false", "Enable/disable using witness interpreter")},
    };
    // The manager is first touched here, with the table complete, so an exception thrown while the
    // rows are built leaves it unchanged.
    manager.merge_map(table);
}

}  // namespace bh
