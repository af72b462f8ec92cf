#pragma once
// The encd. parameter family: 21 parameters with the ids 201 to 221, and the
// settings record that the encoder hands to every compiler.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/param_table.h"

namespace bh::enc {

namespace params {

inline constexpr bh::store::param encoder_enable = 201;
inline constexpr bh::store::param result_to_file = 202;
inline constexpr bh::store::param var_indexes_to_file = 203;
inline constexpr bh::store::param constraint_ids_to_file = 204;
inline constexpr bh::store::param hard_constr_to_file = 205;
inline constexpr bh::store::param soft_constr_to_file = 206;
inline constexpr bh::store::param enable_simplification = 207;
inline constexpr bh::store::param enable_tseytin = 208;
inline constexpr bh::store::param debug_mode_use = 209;
inline constexpr bh::store::param show_expression = 210;
inline constexpr bh::store::param clear_compiles_after_generat = 211;
inline constexpr bh::store::param multithreading_auto = 212;
inline constexpr bh::store::param create_aux_var_names = 213;
inline constexpr bh::store::param metrics_to_log = 214;
inline constexpr bh::store::param metrics_to_file = 215;
inline constexpr bh::store::param metrics_log_level = 216;
inline constexpr bh::store::param generate_ast_threads = 217;
inline constexpr bh::store::param checking_ast_threads = 218;
inline constexpr bh::store::param generate_forall_threads = 219;
inline constexpr bh::store::param generate_template_threads = 220;
inline constexpr bh::store::param generate_constraint_threads = 221;

inline constexpr bh::store::param first_id = 201;
inline constexpr bh::store::param last_id = 221;
inline constexpr size_t count = 21;

}  // namespace params

// The family in id order; null for an id outside 201-221.
const bh::store::param_entry* find_param_entry(bh::store::param id) noexcept;

// All 21 descriptors keyed by id.
bh::store::param_map make_param_map();

// Registers the family through one merge_map of the registry (the manager's
// init calls it after the algorithm families).
void register_params(bh::store::i_param_manager& manager);

// Typed reads through the services bundle; the registered default without one.
bool read_bool(bh::store::param id);
int64_t read_int(bh::store::param id);
std::string read_string(bh::store::param id);

// Settings copied into every compiler.
// An interrupt of the process during generation: a counter of interrupts that
// moved since the watch was taken. Read from any generating thread.
struct interrupt_watch {
    const std::atomic<uint64_t>* count = nullptr;
    uint64_t seen = 0;
    bool raised() const noexcept { return count && count->load(std::memory_order_relaxed) != seen; }
};

// The failure of a constraint that an interrupt cut short.
inline constexpr const char* interrupted_reason = "interrupted";

struct compiler_init_param {
    bool minimization = false;
    bool enable_simplification = false;
    bool enable_tseytin = true;
    int32_t constraint_threads = 1;
    bool result_to_file = false;
    bool var_indexes_to_file = false;
    bool constraint_ids_to_file = false;
    // Auxiliary names go into the variable mapping (read when generation starts).
    bool create_aux_names = false;
    interrupt_watch interrupt;
    std::string log_file_name;

    // Reads the parameters (minimization untouched) and the log file name,
    // then logs the settings.
    void fill_from_param_mng();
};

}  // namespace bh::enc
