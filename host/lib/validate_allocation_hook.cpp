/*
 * Counts the heap blocks a thread obtains and returns while an AllocationScope is running on it.
 * Two builds feed the same per-thread counter: under a sanitizer, callbacks registered with its
 * runtime; otherwise, definitions of the allocation functions that count and then forward to the C
 * library's __libc_ entry points. The scope's constructor clears and arms the counter, and Stop
 * disarms it and keeps a copy of the figures. The operator new and delete forms do no counting
 * themselves, because they go through malloc, aligned_alloc and free, which do.
 */
#include "validate_allocation_hook.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MACHINES_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MACHINES_SANITIZER_ALLOCATOR 1
#endif
#endif

namespace host::validate {
namespace {

// Starts zeroed in every thread, so a thread that has not opened a scope stays disarmed and its
// traffic is ignored.
struct ThreadCounter {
    bool armed;
    AllocationCount count;
};

// Initial-exec TLS: reading it never allocates, which matters inside malloc itself.
constinit thread_local ThreadCounter tCounter __attribute__((tls_model("initial-exec"))) = {};

// Runs inside malloc, so nothing in here may allocate: that would re-enter malloc.
inline void CountAllocation() {
    if (tCounter.armed) ++tCounter.count.allocations;
}
// Freeing null returns no block and is not counted. For the same reason realloc(nullptr, 64) adds
// one allocation and no free.
inline void CountFree(const volatile void* block) {
    if (block != nullptr && tCounter.armed) ++tCounter.count.frees;
}

}  // namespace
}  // namespace host::validate

#if defined(MACHINES_SANITIZER_ALLOCATOR)

// The sanitizer runtime owns malloc and operator new; it calls these hooks for every
// block, whichever function obtained it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));

namespace host::validate {
namespace {

void OnMalloc(const volatile void*, size_t) { CountAllocation(); }
void OnFree(const volatile void* block) { CountFree(block); }

void InstallHooks() {
    // The static makes registration happen once per process. The runtime accepts several hook
    // pairs, so registering again for each scope would count every block more than once.
    static const int installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
    (void)installed;
}

}  // namespace
}  // namespace host::validate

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

// The count is taken before forwarding, so a request the C library then refuses is counted as
// well.
void* malloc(size_t size) noexcept {
    host::validate::CountAllocation();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept {
    host::validate::CountAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) noexcept {
    // A resize may move the block: it counts as one allocation and, for an existing
    // block, one free.
    host::validate::CountAllocation();
    host::validate::CountFree(block);
    return __libc_realloc(block, size);
}
void free(void* block) noexcept {
    host::validate::CountFree(block);
    __libc_free(block);
}
void* memalign(size_t alignment, size_t size) noexcept {
    host::validate::CountAllocation();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) noexcept {
    host::validate::CountAllocation();
    // The size is passed on as given and need not be a multiple of the alignment. The aligned
    // operator new forms rely on this, for example for 1 byte aligned to 64.
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** block, size_t alignment, size_t size) noexcept {
    // A power of two shares no bit with its predecessor: 32 & 31 is 0, while 24 & 23 is 16 and is
    // refused. Zero would pass that test and is caught by the size comparison. Refused calls are
    // not counted.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return 22;  // EINVAL
    host::validate::CountAllocation();
    void* p = __libc_memalign(alignment, size);
    // Failure is reported by the return value alone, and the caller's pointer is left as it was.
    if (p == nullptr) return 12;  // ENOMEM
    *block = p;
    return 0;
}
}  // extern "C"

namespace {
// A size of 0 is raised to 1 because operator new must return a non-null pointer, while malloc(0)
// may return null, which would be taken for exhausted memory here.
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
// The nothrow forms hand malloc's null straight to the caller instead of throwing.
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
// Plain and aligned blocks both come from the C library's allocator, whose free takes either kind.
// The size and alignment arguments can therefore be ignored.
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

namespace host::validate {
namespace {
// The counting definitions are in force as soon as the process is linked, so there is nothing to
// install; the empty function lets the scope's constructor be the same in both builds.
void InstallHooks() {}
}  // namespace
}  // namespace host::validate

#endif

namespace host::validate {

// Arming comes last, so that whatever the hook installation allocates is not counted and the count
// starts from zero.
AllocationScope::AllocationScope() {
    InstallHooks();
    tCounter.count = {};
    tCounter.armed = true;
}

AllocationScope::~AllocationScope() { Stop(); }

AllocationCount AllocationScope::Stop() {
    // Only the first call touches the shared counter. Without this test, destroying a scope that
    // was already stopped would disarm another one opened on the thread in the meantime.
    if (running_) {
        tCounter.armed = false;
        result_ = tCounter.count;
        running_ = false;
    }
    return result_;
}

// Obtains and returns one 16-byte block and expects exactly one count of each kind. It opens a
// scope of its own, so calling it while another runs on this thread would clear and disarm that
// one's counter.
bool AllocationCountingWorks() {
    // Called through a volatile pointer so that the compiler cannot drop the pair.
    void* (*volatile allocate)(size_t) = std::malloc;
    void (*volatile release)(void*) = std::free;
    AllocationScope scope;
    release(allocate(16));
    const AllocationCount count = scope.Stop();
    return count.allocations == 1 && count.frees == 1;
}

}  // namespace host::validate
