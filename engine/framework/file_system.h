#pragma once
// Placeholder until the service lands.
namespace bh::fs {
class file_system {};
}  // namespace bh::fs
