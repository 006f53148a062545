// Counts heap and lock traffic on the calling thread while a plug-in call runs.
//
// The host process provides its own allocation functions (malloc and the rest, every
// global operator new and delete) and lock functions (the pthread mutex, rwlock and spin
// locks), each of which counts and forwards to the C library (under a sanitizer, whose
// runtime owns the allocator, the runtime's allocation hooks count instead). A plug-in
// library resolves these functions from the process, so its calls pass through the same
// counter. The counter is per thread and only counts while armed, so the host's own
// bookkeeping and other threads never show up in a machine's figures.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host::validate {

struct TrafficCount {
    uint64_t allocations = 0;  // blocks obtained (malloc, calloc, realloc, new, ...)
    uint64_t frees = 0;        // blocks returned (free, realloc, delete, ...)
    uint64_t locks = 0;        // locks taken or tried (mutexes, rwlocks, spin locks)

    bool Any() const { return allocations != 0 || frees != 0 || locks != 0; }
    TrafficCount& operator+=(const TrafficCount& other) {
        allocations += other.allocations;
        frees += other.frees;
        locks += other.locks;
        return *this;
    }
};

// Counts from construction to destruction (or Stop) on this thread. Scopes do not nest.
// With heapFill from 0 to 255, the blocks obtained meanwhile (but calloc's) start
// filled with that byte.
class TrafficScope {
public:
    explicit TrafficScope(int heapFill = -1);
    ~TrafficScope();
    TrafficScope(const TrafficScope&) = delete;
    TrafficScope& operator=(const TrafficScope&) = delete;

    // Disarms the counter and returns what it saw; later calls return the same figures.
    TrafficCount Stop();

private:
    bool running_ = true;
    TrafficCount result_;
};

// Whether this process sees allocations and locks at all (false would make every count
// 0, so the checks that rely on it report it instead of passing blindly).
bool AllocationCountingWorks();
bool LockCountingWorks();
// Whether blocks obtained inside a TrafficScope with a heap fill come filled.
bool HeapFillWorks();

// For the hook functions (validate_allocation_hook.cpp, validate_lock_hook.cpp): each
// counts on the calling thread when its counter is armed.
namespace hook {
void CountAllocation();
// Fills a new block of size bytes when the counter is armed with a heap fill.
void FillNewBlock(const volatile void* block, size_t size);
void CountFree(const volatile void* block);
void CountLock();
// Sets up whatever the allocation hooks need before the first count.
void PrepareAllocationHooks();
}  // namespace hook

}  // namespace host::validate
