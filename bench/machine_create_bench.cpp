// Cost of a machine's life without sound: CreateMachine followed by Destroy, as a host
// does when it loads a song or adds the machine to one, and the bytes a machine takes.
//
// Counters: bytes_per_machine (everything the machine allocates: the object and its
// parameter values) and allocations_per_machine, counted by the allocation functions
// below, which this program replaces.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "synth/synth_machine.h"

namespace {

std::atomic<size_t> allocatedBytes{0};
std::atomic<size_t> allocationCount{0};

void* Allocate(size_t size) {
    allocatedBytes += size;
    ++allocationCount;
    return std::malloc(size == 0 ? 1 : size);
}
// Out of line, so that the compiler does not pair the frees with the news it inlined.
[[gnu::noinline]] void Release(void* p) { std::free(p); }

}  // namespace

void* operator new(size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

namespace {

void CreateAndDestroy(benchmark::State& state) {
    size_t bytes = 0;
    size_t allocations = 0;
    for (auto _ : state) {
        const size_t bytesBefore = allocatedBytes;
        const size_t allocationsBefore = allocationCount;
        velvane::SynthMachine* machine = velvane::SynthMachine::Create();
        bytes = allocatedBytes - bytesBefore;
        allocations = allocationCount - allocationsBefore;
        benchmark::DoNotOptimize(machine);
        machine->Destroy(1);
    }
    state.counters["bytes_per_machine"] = static_cast<double>(bytes);
    state.counters["allocations_per_machine"] = static_cast<double>(allocations);
}
BENCHMARK(CreateAndDestroy)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
