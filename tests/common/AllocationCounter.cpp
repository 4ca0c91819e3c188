/*
 * Keeps two running figures beside the real allocator: how many allocations each thread has made,
 * and how many bytes the whole process holds. Outside sanitizer builds, malloc and its relatives
 * forward to glibc's __libc_ entry points and update both figures, and operator new is counted
 * because it calls malloc. In sanitizer builds, operator new does the counting itself and the live
 * bytes are asked of the sanitizer. The array, nothrow and sized forms all end in the plain
 * operator new or delete, so no block is counted twice.
 */
#include "AllocationCounter.h"

#include <errno.h>
#include <malloc.h>
#include <stdlib.h>

#include <atomic>
#include <new>

// The sanitizers bring allocators of their own; there only operator new is counted.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ALLOC_COUNT_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ALLOC_COUNT_MALLOC 0
#endif
#endif
#ifndef ALLOC_COUNT_MALLOC
#define ALLOC_COUNT_MALLOC 1
#endif

namespace {

// Constant-initialized, so it can be touched from inside malloc before any constructor has run. It
// never goes down; callers compare two readings.
thread_local long t_nAllocations = 0;
#if ALLOC_COUNT_MALLOC
// Shared by all threads, since a block may be freed by another thread than the one that allocated
// it.
std::atomic<long long> g_nLiveBytes{0};
#endif

// Takes the block's usable size, not the requested one, because released() can learn only the
// former; the two then cancel exactly.
void noted(void* p) {
    if (p == nullptr) return;
    ++t_nAllocations;
#if ALLOC_COUNT_MALLOC
    g_nLiveBytes.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
#endif
}

// Must run before the block is really freed, as it reads the size from the block.
void released(void* p) {
#if ALLOC_COUNT_MALLOC
    if (p != nullptr)
        g_nLiveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
#else
    (void)p;
#endif
}

}  // namespace

#if !ALLOC_COUNT_MALLOC
// The sanitizer's allocator keeps the count itself.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace alloccount {
long threadAllocations() { return t_nAllocations; }
long long liveBytes() {
#if ALLOC_COUNT_MALLOC
    return g_nLiveBytes.load(std::memory_order_relaxed);
#else
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#endif
}
bool countsMalloc() { return ALLOC_COUNT_MALLOC != 0; }
}  // namespace alloccount

#if ALLOC_COUNT_MALLOC
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);

void* malloc(size_t size) {
    void* p = __libc_malloc(size);
    noted(p);
    return p;
}

void* calloc(size_t count, size_t size) {
    void* p = __libc_calloc(count, size);
    noted(p);
    return p;
}

void* realloc(void* p, size_t size) {
    if (p == nullptr) return malloc(size);
    // Read before the call, since p may no longer exist after it.
    const long long old = static_cast<long long>(malloc_usable_size(p));
    void* q = __libc_realloc(p, size);
    if (q != nullptr) {
        // Counts as one allocation even when the block is resized in place.
        ++t_nAllocations;
        // Only the difference is added: from 24 usable bytes to 104 adds 80, and shrinking adds a
        // negative number.
        g_nLiveBytes.fetch_add(static_cast<long long>(malloc_usable_size(q)) - old,
                               std::memory_order_relaxed);
    } else if (size == 0) {
        // A null result for size 0 means the old block was freed. For any other size it means
        // failure: the old block lives on and stays counted.
        g_nLiveBytes.fetch_sub(old, std::memory_order_relaxed);
    }
    return q;
}

void* memalign(size_t alignment, size_t size) {
    void* p = __libc_memalign(alignment, size);
    noted(p);
    return p;
}

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, size_t alignment, size_t size) {
    void* p = memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}

void free(void* p) {
    released(p);
    __libc_free(p);
}
}  // extern "C"

void* operator new(size_t size) {
    // A request for zero bytes must still give a non-null pointer, so it becomes one byte.
    void* p = malloc(size != 0 ? size : 1);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void operator delete(void* p) noexcept { free(p); }
#else
void* operator new(size_t size) {
    void* p = malloc(size != 0 ? size : 1);
    if (p == nullptr) throw std::bad_alloc();
    // Here malloc is the sanitizer's own and counts nothing, so the block is noted by hand.
    noted(p);
    return p;
}
void operator delete(void* p) noexcept {
    released(p);
    free(p);
}
#endif

void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return operator new(size, std::nothrow); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }
