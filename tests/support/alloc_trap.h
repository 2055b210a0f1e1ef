#pragma once

#include <cstddef>

// Counts heap allocations made on the current thread while a guard is alive.
// The program's global operator new and delete are replaced for this (in
// alloc_trap.cpp), so every allocation through new, including those of the
// standard library, is seen.
//
//   {
//       velotest::AllocationTrap trap;
//       stage.process(buffer);
//       EXPECT_EQ(trap.count(), 0u);
//   }
namespace velotest {

class AllocationTrap {
public:
    AllocationTrap() noexcept;
    ~AllocationTrap();
    AllocationTrap(const AllocationTrap&) = delete;
    AllocationTrap& operator=(const AllocationTrap&) = delete;

    // Allocations (and frees) on this thread since the guard was made.
    std::size_t count() const noexcept;
    std::size_t frees() const noexcept;

private:
    std::size_t startAllocs;
    std::size_t startFrees;
    bool wasActive;
};

}  // namespace velotest

// Fails the current test when the statement allocates.
#define EXPECT_NO_ALLOCATION(statement)                                          \
    do {                                                                         \
        velotest::AllocationTrap velo_trap_;                                     \
        statement;                                                               \
        EXPECT_EQ(velo_trap_.count(), 0u) << "allocated in: " #statement;        \
    } while (0)
