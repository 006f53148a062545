// Counts heap traffic on the calling thread while a plug-in call runs.
//
// The host process replaces the C allocation functions and the global operator new and
// delete with counting forwarders (under a sanitizer, whose runtime owns the allocator,
// it installs the runtime's allocation hooks instead). A plug-in library resolves these
// functions from the process, so its allocations pass through the same counter. The
// counter is per thread and only counts while armed, so the host's own bookkeeping and
// other threads never show up in a machine's figures.
#pragma once

#include <cstdint>

namespace host::validate {

struct AllocationCount {
    uint64_t allocations = 0;  // blocks obtained (malloc, calloc, realloc, new, ...)
    uint64_t frees = 0;        // blocks returned (free, realloc, delete, ...)

    bool Any() const { return allocations != 0 || frees != 0; }
    AllocationCount& operator+=(const AllocationCount& other) {
        allocations += other.allocations;
        frees += other.frees;
        return *this;
    }
};

// Counts from construction to destruction (or Stop) on this thread. Scopes do not nest.
class AllocationScope {
public:
    AllocationScope();
    ~AllocationScope();
    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;

    // Disarms the counter and returns what it saw; later calls return the same figures.
    AllocationCount Stop();

private:
    bool running_ = true;
    AllocationCount result_;
};

// Whether this process can see allocations at all (false would make every count 0, so
// the checks that rely on it report it instead of passing blindly).
bool AllocationCountingWorks();

}  // namespace host::validate
