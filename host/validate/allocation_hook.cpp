// The process's allocation functions: each counts, then forwards to the C library.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "host/validate/traffic_counter.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MACHINES_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MACHINES_SANITIZER_ALLOCATOR 1
#endif
#endif

#if defined(MACHINES_SANITIZER_ALLOCATOR)

// The sanitizer runtime owns malloc and operator new; it calls these hooks for every
// block, whichever function obtained it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));

namespace host::validate::hook {
namespace {
void OnMalloc(const volatile void* block, size_t size) {
    CountAllocation();
    FillNewBlock(block, size);  // calloc clears the block after this hook
}
void OnFree(const volatile void* block) { CountFree(block); }
}  // namespace

void PrepareAllocationHooks() {
    static const int installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
    (void)installed;
}
}  // namespace host::validate::hook

#else

// Without a sanitizer the process itself provides the allocation functions: each counts
// and forwards to the C library's allocator. Every plug-in library and the C++ runtime
// resolve malloc and operator new to these definitions.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);

void* malloc(size_t size) noexcept {
    host::validate::hook::CountAllocation();
    void* block = __libc_malloc(size);
    host::validate::hook::FillNewBlock(block, size);
    return block;
}
void* calloc(size_t count, size_t size) noexcept {
    host::validate::hook::CountAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) noexcept {
    // A resize may move the block: it counts as one allocation and, for an existing
    // block, one free.
    host::validate::hook::CountAllocation();
    host::validate::hook::CountFree(block);
    return __libc_realloc(block, size);
}
void free(void* block) noexcept {
    host::validate::hook::CountFree(block);
    __libc_free(block);
}
void* memalign(size_t alignment, size_t size) noexcept {
    host::validate::hook::CountAllocation();
    void* block = __libc_memalign(alignment, size);
    host::validate::hook::FillNewBlock(block, size);
    return block;
}
void* aligned_alloc(size_t alignment, size_t size) noexcept {
    host::validate::hook::CountAllocation();
    void* block = __libc_memalign(alignment, size);
    host::validate::hook::FillNewBlock(block, size);
    return block;
}
int posix_memalign(void** block, size_t alignment, size_t size) noexcept {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return 22;  // EINVAL
    host::validate::hook::CountAllocation();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return 12;  // ENOMEM
    host::validate::hook::FillNewBlock(p, size);
    *block = p;
    return 0;
}
}  // extern "C"

namespace {
void* NewBlock(size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* NewAlignedBlock(size_t size, std::align_val_t alignment) {
    void* p = aligned_alloc(static_cast<size_t>(alignment), size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
}  // namespace

void* operator new(size_t size) { return NewBlock(size); }
void* operator new[](size_t size) { return NewBlock(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size ? size : 1);
}
void* operator new(size_t size, std::align_val_t alignment) {
    return NewAlignedBlock(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment) {
    return NewAlignedBlock(size, alignment);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return aligned_alloc(static_cast<size_t>(alignment), size ? size : 1);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return aligned_alloc(static_cast<size_t>(alignment), size ? size : 1);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { std::free(block); }

namespace host::validate::hook {
void PrepareAllocationHooks() {}
}  // namespace host::validate::hook

#endif

namespace host::validate {

bool AllocationCountingWorks() {
    // Called through volatile pointers so that the compiler cannot drop the pair.
    void* (*volatile allocate)(size_t) = std::malloc;
    void (*volatile release)(void*) = std::free;
    TrafficScope scope;
    release(allocate(16));
    const TrafficCount count = scope.Stop();
    return count.allocations == 1 && count.frees == 1;
}

bool HeapFillWorks() {
    void* (*volatile allocate)(size_t) = std::malloc;
    void (*volatile release)(void*) = std::free;
    unsigned char seen = 0;
    {
        TrafficScope scope(0x5A);
        auto* block = static_cast<volatile unsigned char*>(allocate(64));
        scope.Stop();
        if (block == nullptr) return false;
        seen = block[63];
        release(const_cast<unsigned char*>(block));
    }
    return seen == 0x5A;
}

}  // namespace host::validate
