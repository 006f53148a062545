// The process's lock functions: each counts, then forwards to the next definition, the
// C library's (or a thread sanitizer's, which forwards in turn). A plug-in that takes a
// std::mutex, a pthread mutex, rwlock or spin lock reaches one of these.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <ctime>

#include "host/validate/traffic_counter.h"

namespace {

// Counts one lock, then calls the next definition of name with args; the definition is
// looked up on first use and kept in next (constant-initialised, so no guard, which
// might itself take a lock).
template <typename... Args>
int CountAndForward(std::atomic<void*>& next, const char* name, Args... args) {
    host::validate::hook::CountLock();
    void* function = next.load(std::memory_order_acquire);
    if (function == nullptr) {
        function = dlsym(RTLD_NEXT, name);
        next.store(function, std::memory_order_release);
    }
    return reinterpret_cast<int (*)(Args...)>(function)(args...);
}

}  // namespace

#define MACHINES_LOCK_FUNCTION(name, ...)    \
    static std::atomic<void*> next{nullptr}; \
    return CountAndForward(next, #name, __VA_ARGS__)

extern "C" {
int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept {
    MACHINES_LOCK_FUNCTION(pthread_mutex_lock, mutex);
}
int pthread_mutex_trylock(pthread_mutex_t* mutex) noexcept {
    MACHINES_LOCK_FUNCTION(pthread_mutex_trylock, mutex);
}
int pthread_mutex_timedlock(pthread_mutex_t* mutex, const timespec* until) noexcept {
    MACHINES_LOCK_FUNCTION(pthread_mutex_timedlock, mutex, until);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* lock) noexcept {
    MACHINES_LOCK_FUNCTION(pthread_rwlock_rdlock, lock);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* lock) noexcept {
    MACHINES_LOCK_FUNCTION(pthread_rwlock_wrlock, lock);
}
int pthread_rwlock_tryrdlock(pthread_rwlock_t* lock) noexcept {
    MACHINES_LOCK_FUNCTION(pthread_rwlock_tryrdlock, lock);
}
int pthread_rwlock_trywrlock(pthread_rwlock_t* lock) noexcept {
    MACHINES_LOCK_FUNCTION(pthread_rwlock_trywrlock, lock);
}
int pthread_spin_lock(pthread_spinlock_t* lock) noexcept {
    MACHINES_LOCK_FUNCTION(pthread_spin_lock, lock);
}
int pthread_spin_trylock(pthread_spinlock_t* lock) noexcept {
    MACHINES_LOCK_FUNCTION(pthread_spin_trylock, lock);
}
}  // extern "C"

#undef MACHINES_LOCK_FUNCTION

namespace host::validate {

bool LockCountingWorks() {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    int (*volatile lock)(pthread_mutex_t*) = pthread_mutex_lock;
    TrafficScope scope;
    lock(&mutex);
    const TrafficCount count = scope.Stop();
    pthread_mutex_unlock(&mutex);
    return count.locks == 1;
}

}  // namespace host::validate
