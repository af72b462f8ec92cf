#pragma once
// Placeholder until the service lands.
namespace bh::store {
class param_manager {};
}  // namespace bh::store
