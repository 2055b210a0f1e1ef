/*
 * Replaces the program's global new and delete with versions over malloc and free that count per
 * thread while a trap is alive. The operators all go through allocate, allocateAligned or release,
 * which hold the counting. The counters are never set back; a trap notes their values when made
 * and reports the difference.
 */
#include "support/alloc_trap.h"

#include <cstdlib>
#include <new>

namespace {

// Per thread, so other threads' allocations do not show in a trap and counting needs no lock.
thread_local bool trapActive = false;
thread_local std::size_t allocCount = 0;
thread_local std::size_t freeCount = 0;

void* allocate(std::size_t size) {
    if (trapActive) ++allocCount;
    // new must not return null for a zero size, but malloc(0) may, and the throwing forms would
    // take that for a failure.
    if (size == 0) size = 1;
    return std::malloc(size);
}

void* allocateAligned(std::size_t size, std::align_val_t align) {
    if (trapActive) ++allocCount;
    const auto a = static_cast<std::size_t>(align);
    // Rounds up to a multiple of the alignment, as aligned_alloc expects: 100 bytes at 64 become
    // 163 / 64 * 64 = 128.
    std::size_t rounded = (size + a - 1) / a * a;
    if (rounded == 0) rounded = a;
    return std::aligned_alloc(a, rounded);
}

void release(void* p) noexcept {
    // Deleting null is not counted, but memory allocated before the trap is when it is freed
    // inside it.
    if (p != nullptr && trapActive) ++freeCount;
    std::free(p);
}

}  // namespace

namespace velotest {

// Remembers whether a trap was already counting, so that an inner one ending leaves the outer one
// active. Traps must therefore end in the reverse order of their making, on the thread that made
// them.
AllocationTrap::AllocationTrap() noexcept
    : startAllocs(allocCount), startFrees(freeCount), wasActive(trapActive) {
    trapActive = true;
}

AllocationTrap::~AllocationTrap() { trapActive = wasActive; }

std::size_t AllocationTrap::count() const noexcept { return allocCount - startAllocs; }
std::size_t AllocationTrap::frees() const noexcept { return freeCount - startFrees; }

}  // namespace velotest

void* operator new(std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t align) {
    if (void* p = allocateAligned(size, align)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
    if (void* p = allocateAligned(size, align)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return allocateAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return allocateAligned(size, align);
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
