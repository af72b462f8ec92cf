// A reference to the C++ runtime's thread-local block by TLS descriptor.
// When the module is loaded, the loader resolves it by placing the runtime's
// block in the threads' static area if that area has room and no thread has
// used the block yet: every thread started afterwards then has the block
// from its start, and a thread's first exception allocates nothing. Without
// room the descriptor falls back to the allocation on first use, which
// prepare_thread_locals looks after.

namespace std {
// Defined by libstdc++ (the state of call_once).
extern __thread void* __once_callable __attribute__((tls_model("global-dynamic")));
}  // namespace std

namespace bh::py {

void* runtime_thread_block() noexcept { return &std::__once_callable; }

}  // namespace bh::py
