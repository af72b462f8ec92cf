#pragma once
// The scip. parameter family: nine parameters with the ids 10001 to 10009.

#include <cstddef>
#include <string>

#include "framework/param_table.h"

namespace scipa {

namespace params {

using bh::store::param;

inline constexpr param algorithm_enable = 10001;
inline constexpr param use_bh_reader = 10002;
inline constexpr param lib_scip_path = 10003;
inline constexpr param saving_statistics = 10004;
inline constexpr param solut_only_non_zeros = 10005;
inline constexpr param write_solution_prefix = 10006;
inline constexpr param write_solution_dir = 10007;
inline constexpr param statistics_prefix = 10008;
inline constexpr param statistics_dir = 10009;

inline constexpr param first_id = 10001;
inline constexpr param last_id = 10009;
inline constexpr size_t count = 9;

}  // namespace params

using param_entry = bh::store::param_entry;

// The family in id order; null for an id outside 10001-10009.
const param_entry* find_param_entry(bh::store::param id) noexcept;

// All nine descriptors keyed by id.
bh::store::param_map make_param_map();

// Registers the family through one merge_map of the registry.
void register_params(bh::store::i_param_manager& manager);

// Typed reads through the published services bundle; the registered default
// without a bundle or while the family is not registered there.
bool read_bool(bh::store::param id);
std::string read_string(bh::store::param id);

}  // namespace scipa
