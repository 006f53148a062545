// Counts every heap allocation and release in the process while a machine plays: this
// program replaces the global allocation functions (and, outside the sanitizer builds,
// malloc and its family), so the library's allocations are seen too.
//
// Nothing in the audio path may allocate: Render, PatternRow, ParameterChanged and
// StopAll, with notes sounding, the arpeggiator, vibrato, slides, a note cut and every
// filter type. Creating a machine allocates exactly its object and its parameter array
// (and returns null, leaking nothing, when either cannot be had), and Destroy releases
// them as its flags say.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "host/loader/dynamic_library.h"
#include "library_helpers.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define COUNT_MALLOC 0  // the sanitizer owns malloc; operator new is still counted
#else
#define COUNT_MALLOC 1
#endif

namespace {

std::atomic<bool> counting{false};
std::atomic<int> allocations{0};
// While counting: the number of the allocation that finds no memory (0: none does).
// Only the allocation functions that may report failure (nothrow new, malloc) fail.
std::atomic<int> failingAllocation{0};
void* firstAllocation = nullptr;
std::atomic<int> releases{0};
constexpr int kRecordedReleases = 64;
void* released[kRecordedReleases];

// Counts an allocation; returns false when it is the one that is to find no memory.
bool CountAllocation() {
    if (!counting.load(std::memory_order_relaxed)) return true;
    const int number = allocations.fetch_add(1, std::memory_order_relaxed) + 1;
    return number != failingAllocation.load(std::memory_order_relaxed);
}

void* Recorded(void* pointer) {
    if (counting.load(std::memory_order_relaxed) &&
        allocations.load(std::memory_order_relaxed) == 1)
        firstAllocation = pointer;
    return pointer;
}

void CountRelease(void* pointer) {
    if (pointer == nullptr || !counting.load(std::memory_order_relaxed)) return;
    const int index = releases.fetch_add(1, std::memory_order_relaxed);
    if (index < kRecordedReleases) released[index] = pointer;
}

}  // namespace

#if COUNT_MALLOC
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void __libc_free(void* pointer);

void* malloc(size_t size) {
    if (!CountAllocation()) return nullptr;
    return Recorded(__libc_malloc(size));
}
void* calloc(size_t count, size_t size) {
    if (!CountAllocation()) return nullptr;
    return Recorded(__libc_calloc(count, size));
}
void* realloc(void* pointer, size_t size) {
    if (!CountAllocation()) return nullptr;
    return Recorded(__libc_realloc(pointer, size));
}
void free(void* pointer) {
    CountRelease(pointer);
    __libc_free(pointer);
}
}
#define RAW_ALLOCATE(size) __libc_malloc(size)
#define RAW_RELEASE(pointer) __libc_free(pointer)
#else
#define RAW_ALLOCATE(size) std::malloc(size)
#define RAW_RELEASE(pointer) std::free(pointer)
#endif

namespace {

// mayFail: the caller can report failure with a null pointer (the nothrow forms).
void* Allocate(std::size_t size, bool mayFail) {
    if (!CountAllocation() && mayFail) return nullptr;
    return Recorded(RAW_ALLOCATE(size == 0 ? 1 : size));
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment, bool mayFail) {
    if (!CountAllocation() && mayFail) return nullptr;
    const auto align = static_cast<std::size_t>(alignment);
    return Recorded(std::aligned_alloc(align, (size + align - 1) / align * align));
}

// Kept out of line: the compiler must not pair a release seen here with the allocation
// function it came from, which is ours.
[[gnu::noinline]] void Release(void* pointer) {
    CountRelease(pointer);
    RAW_RELEASE(pointer);
}

[[gnu::noinline]] void ReleaseAligned(void* pointer) {
    CountRelease(pointer);
    RAW_RELEASE(pointer);  // the C library's allocator took the aligned blocks too
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* pointer = Allocate(size, false)) return pointer;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size, true);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size, true);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* pointer = AllocateAligned(size, alignment, false)) return pointer;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return ::operator new(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return AllocateAligned(size, alignment, true);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return AllocateAligned(size, alignment, true);
}
void operator delete(void* pointer) noexcept { Release(pointer); }
void operator delete[](void* pointer) noexcept { Release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { Release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { Release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { Release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { Release(pointer); }
void operator delete(void* pointer, std::align_val_t) noexcept { ReleaseAligned(pointer); }
void operator delete[](void* pointer, std::align_val_t) noexcept { ReleaseAligned(pointer); }
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept {
    ReleaseAligned(pointer);
}
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept {
    ReleaseAligned(pointer);
}

namespace {

using machines::Machine;
using machines_test::PluginPath;

// Counts what happens between its construction and Stop(); gtest's own allocations
// stay outside the window.
class AllocationWindow {
public:
    explicit AllocationWindow(int failing = 0) {
        allocations = 0;
        releases = 0;
        firstAllocation = nullptr;
        failingAllocation = failing;
        counting = true;
    }
    void Stop() {
        counting = false;
        failingAllocation = 0;
    }
    ~AllocationWindow() { Stop(); }

    static int Allocations() { return allocations; }
    static int Releases() { return releases; }
    static bool Released(const void* pointer) {
        for (int i = 0; i < std::min(releases.load(), kRecordedReleases); ++i)
            if (released[i] == pointer) return true;
        return false;
    }
};

// The counter itself works, for the test program's own allocations and for those made
// inside a loaded library: without this, a silent hook would make every test pass.
TEST(AllocationCountTest, SeesAllocationsInTheProgramAndInTheLibrary) {
    {
        AllocationWindow window;
        delete new volatile int(3);
        window.Stop();
        EXPECT_EQ(AllocationWindow::Allocations(), 1);
        EXPECT_EQ(AllocationWindow::Releases(), 1);
    }
#if COUNT_MALLOC
    {
        AllocationWindow window;
        void* volatile block = std::malloc(16);
        std::free(block);
        window.Stop();
        EXPECT_EQ(AllocationWindow::Allocations(), 1);
    }
#endif
    for (const char* file : {"Velvane.so", "Ostrel.so"}) {
        const host::PluginLibrary library = host::PluginLibrary::Load(PluginPath(file));
        AllocationWindow window;
        host::MachineInstance machine = library.CreateMachine();
        window.Stop();
        ASSERT_TRUE(machine);
        EXPECT_EQ(AllocationWindow::Allocations(), 2)
            << file << ": the object and its parameter array";
    }
}

// Destroy(0) tears the machine down and releases its parameter array but keeps the
// object's storage; Destroy(1) releases that too.
TEST(AllocationCountTest, DestroyReleasesAsItsFlagsSay) {
    for (const char* file : {"Velvane.so", "Ostrel.so"}) {
        const host::PluginLibrary library = host::PluginLibrary::Load(PluginPath(file));
        for (const int32_t flags : {0, 1}) {
            Machine* machine = library.CreateMachine().release();
            const void* parameters = machine->parameterValues;
            AllocationWindow window;
            machine->Destroy(flags);
            window.Stop();
            EXPECT_EQ(AllocationWindow::Allocations(), 0) << file;
            EXPECT_TRUE(AllocationWindow::Released(parameters)) << file << " flags " << flags;
            EXPECT_EQ(AllocationWindow::Released(machine), flags == 1)
                << file << " flags " << flags;
            EXPECT_EQ(AllocationWindow::Releases(), flags == 1 ? 2 : 1)
                << file << " flags " << flags;
            if (flags == 0)
                ::operator delete(static_cast<void*>(machine));  // the storage the library kept
        }
    }
}

// Without memory for the object, or for its parameter array, CreateMachine returns a
// null pointer, having released whatever it had obtained.
TEST(AllocationCountTest, CreateMachineWithoutMemoryReturnsNull) {
    for (const char* file : {"Velvane.so", "Ostrel.so"}) {
        const host::PluginLibrary library = host::PluginLibrary::Load(PluginPath(file));
        // The export itself: the loader's CreateMachine would add allocations of its own
        // when the library returns no machine.
        const host::DynamicLibrary opened = host::DynamicLibrary::Open(PluginPath(file));
        const auto createMachine =
            opened.FunctionNamed<machines::CreateMachineFunction>("CreateMachine");
        ASSERT_NE(createMachine, nullptr);
        for (const int failing : {1, 2}) {
            AllocationWindow window(failing);
            Machine* machine = createMachine();
            window.Stop();
            EXPECT_EQ(machine, nullptr) << file << ": allocation " << failing << " failed";
            EXPECT_EQ(AllocationWindow::Allocations(), failing) << file;
            EXPECT_EQ(AllocationWindow::Releases(), failing - 1)
                << file << ": what it had is released";
            if (failing == 2) {
                EXPECT_TRUE(AllocationWindow::Released(firstAllocation)) << file;
            }
        }
    }
}

// A busy session: every kind of row and parameter change, every filter type, odd block
// sizes, more tracks than voices, StopAll; then the voices' releases play out.
TEST(AllocationCountTest, PlayingAllocatesNothing) {
    const host::PluginLibrary library = host::PluginLibrary::Load(PluginPath("Velvane.so"));
    host::MachineInstance machine = library.CreateMachine();
    std::vector<float> left(1024);
    std::vector<float> right(1024);
    const int32_t blockSizes[] = {256, 1, 300, 0, 64, 1024, 21};

    AllocationWindow window;
    machine->ParameterChanged(7, 100);  // sustain, so that StopAll leaves releases to play
    machine->ParameterChanged(21, 2);
    machine->ParameterChanged(22, 1024);
    machine->ParameterChanged(14, 120);
    for (int32_t track = 0; track < 32; ++track) {
        const int32_t commands[] = {0x00, 0x01, 0x02, 0x04, 0x0E, 0x11, 0x12, 0x06,
                                    0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x05};
        machine->PatternRow(track, 24 + track * 2, 0, commands[track % 16], 0x37);
    }
    for (int32_t type = 0; type < 10; ++type) {
        machine->ParameterChanged(17, type);
        for (const int32_t size : blockSizes) machine->Render(left.data(), right.data(), size, 40);
        machine->PatternRow(type, 120, 0, 0, 0);
        machine->PatternRow(type + 10, 50 + type, 0, 0x04, 0x48);
    }
    machine->StopAll();
    for (int32_t block = 0; block < 20; ++block)
        machine->Render(left.data(), right.data(), 256, 32);
    window.Stop();

    EXPECT_EQ(AllocationWindow::Allocations(), 0);
    EXPECT_EQ(AllocationWindow::Releases(), 0);
}

}  // namespace
