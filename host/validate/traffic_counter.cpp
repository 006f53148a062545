#include "host/validate/traffic_counter.h"

#include <cstring>

namespace host::validate {
namespace {

struct ThreadCounter {
    bool armed;
    int heapFill;  // -1: blocks are left as the allocator hands them out
    TrafficCount count;
};

// Initial-exec TLS: reading it never allocates, which matters inside malloc itself.
constinit thread_local ThreadCounter tCounter __attribute__((tls_model("initial-exec"))) = {};

}  // namespace

namespace hook {
void CountAllocation() {
    if (tCounter.armed) ++tCounter.count.allocations;
}
void FillNewBlock(const volatile void* block, size_t size) {
    if (block != nullptr && tCounter.armed && tCounter.heapFill >= 0) {
        std::memset(const_cast<void*>(block), tCounter.heapFill, size);
    }
}
void CountFree(const volatile void* block) {
    if (block != nullptr && tCounter.armed) ++tCounter.count.frees;
}
void CountLock() {
    if (tCounter.armed) ++tCounter.count.locks;
}
}  // namespace hook

TrafficScope::TrafficScope(int heapFill) {
    hook::PrepareAllocationHooks();
    tCounter.count = {};
    tCounter.heapFill = heapFill;
    tCounter.armed = true;
}

TrafficScope::~TrafficScope() { Stop(); }

TrafficCount TrafficScope::Stop() {
    if (running_) {
        tCounter.armed = false;
        tCounter.heapFill = -1;
        result_ = tCounter.count;
        running_ = false;
    }
    return result_;
}

}  // namespace host::validate
