#include "model/lp_storage.h"

#include "framework/app_services.h"
#include "framework/path_utils.h"

namespace bh::lp {

void lp_storage::save_input_statistics() const {
    app_services* s = services();
    if (!s) return;
    stat::stat_unit& unit = s->profiler.get_stat_unit("input_model");
    std::string file_name;
    get_file_name(file_path_, file_name);
    unit.text_values[stat::key_lp_path] = file_path_;
    unit.text_values[stat::key_lp_file] = file_name;
    unit.text_values[stat::key_model_name] = model_name_;
}

}  // namespace bh::lp
