// Heap allocations counted by a replaced global allocator. Link AllocationCounter.cpp
// into an executable (not a library): it replaces operator new and, outside sanitizer
// builds, malloc and its relatives for the whole process.
#ifndef TESTS_ALLOCATION_COUNTER_H
#define TESTS_ALLOCATION_COUNTER_H

#include <stddef.h>

namespace alloccount {

// Allocations made so far by the calling thread.
long threadAllocations();
// Bytes in use on the heap, counted as the allocator hands them out (in sanitizer
// builds, as the sanitizer's allocator counts them).
long long liveBytes();
// Whether malloc and the C allocations are counted as well as operator new.
bool countsMalloc();

// Allocations fn makes on the calling thread.
template <typename Fn>
long allocationsOf(Fn fn) {
    const long before = threadAllocations();
    fn();
    return threadAllocations() - before;
}

}  // namespace alloccount

#endif
