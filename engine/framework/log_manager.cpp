#include "framework/log_manager.h"
namespace bh::logs {
log_manager::log_manager() {}
log_manager::~log_manager() {}
}
