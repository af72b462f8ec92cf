#pragma once
// Placeholder until the service lands.
namespace bh::stat {
class profiler {};
}  // namespace bh::stat
