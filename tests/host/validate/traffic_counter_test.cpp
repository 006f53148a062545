// The counter the battery arms around plug-in calls: it must see the C allocation
// functions, operator new and the lock functions, and only on the thread that armed it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "host/validate/traffic_counter.h"

namespace {

using host::validate::TrafficScope;

// Through volatile pointers, so that the compiler cannot drop a pair it can see.
void* (*volatile gMalloc)(size_t) = std::malloc;
void (*volatile gFree)(void*) = std::free;
void* (*volatile gRealloc)(void*, size_t) = std::realloc;

TEST(TrafficCounter, CountsMallocReallocAndNewOnTheArmedThread) {
    TrafficScope scope;
    void* block = gMalloc(8);
    block = gRealloc(block, 4096);
    gFree(block);
    auto owned = std::make_unique<int[]>(100);
    owned.reset();
    const host::validate::TrafficCount count = scope.Stop();
    // realloc counts as one allocation and, for its existing block, one free.
    EXPECT_EQ(count.allocations, 3u);
    EXPECT_EQ(count.frees, 3u);
}

// Allocations a thread makes while another thread's counter is armed.
uint64_t CountedWhileAThreadAllocates(int blocks) {
    TrafficScope scope;
    std::thread other([blocks] {
        for (int i = 0; i < blocks; ++i) gFree(gMalloc(64));
    });
    other.join();
    return scope.Stop().allocations;
}

TEST(TrafficCounter, IgnoresOtherThreadsAndTimesWhenDisarmed) {
    // Starting a thread allocates on the armed thread (more so the first time); what
    // the thread itself does must not count.
    CountedWhileAThreadAllocates(0);
    EXPECT_EQ(CountedWhileAThreadAllocates(0), CountedWhileAThreadAllocates(50));

    TrafficScope scope;
    const uint64_t before = scope.Stop().allocations;
    gFree(gMalloc(8));
    EXPECT_EQ(scope.Stop().allocations, before);
    EXPECT_EQ(before, 0u);
}

TEST(TrafficCounter, CountsMutexAndReaderWriterLocksButNotUnlocks) {
    std::mutex mutex;
    std::shared_mutex shared;
    TrafficScope scope;
    { std::lock_guard lock(mutex); }
    if (mutex.try_lock()) mutex.unlock();
    { std::shared_lock lock(shared); }
    { std::unique_lock lock(shared); }
    const host::validate::TrafficCount count = scope.Stop();
    EXPECT_EQ(count.locks, 4u);
    EXPECT_EQ(count.allocations, 0u);
}

}  // namespace
