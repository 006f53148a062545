#include "host/validate/traffic_counter.h"

namespace host::validate {
namespace {

struct ThreadCounter {
    bool armed;
    TrafficCount count;
};

// Initial-exec TLS: reading it never allocates, which matters inside malloc itself.
constinit thread_local ThreadCounter tCounter __attribute__((tls_model("initial-exec"))) = {};

}  // namespace

namespace hook {
void CountAllocation() {
    if (tCounter.armed) ++tCounter.count.allocations;
}
void CountFree(const volatile void* block) {
    if (block != nullptr && tCounter.armed) ++tCounter.count.frees;
}
void CountLock() {
    if (tCounter.armed) ++tCounter.count.locks;
}
}  // namespace hook

TrafficScope::TrafficScope() {
    hook::PrepareAllocationHooks();
    tCounter.count = {};
    tCounter.armed = true;
}

TrafficScope::~TrafficScope() { Stop(); }

TrafficCount TrafficScope::Stop() {
    if (running_) {
        tCounter.armed = false;
        result_ = tCounter.count;
        running_ = false;
    }
    return result_;
}

}  // namespace host::validate
