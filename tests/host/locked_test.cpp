/*
 * Tests Locked: lock() returns an optional guard. If an exception leaves while the guard is held,
 * the value is marked poisoned and every later lock() returns empty. A throw after the guard is
 * gone does not poison it.
 */
#include "host/locked.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace vs::host::test {
namespace {

TEST(Locked, AFailureWhileHeldPoisonsTheLock)
{
    Locked<std::vector<int>> values;
    {
        auto guard = values.lock();
        ASSERT_TRUE(guard.has_value());
        (*guard)->push_back(1);
    }
    EXPECT_FALSE(values.poisoned());

    EXPECT_THROW(
        {
            auto guard = values.lock();
            (*guard)->push_back(2);
            throw std::runtime_error("failed half-way");
        },
        std::runtime_error);
    EXPECT_TRUE(values.poisoned());
    // From now on the owner gets nothing and falls back to its neutral answer.
    EXPECT_FALSE(values.lock().has_value());
}

// The guard is destroyed before the throw, so the write of 6 stands and the lock still works.
TEST(Locked, AFailureAfterTheLockIsReleasedDoesNotPoisonIt)
{
    Locked<int> value(5);
    EXPECT_THROW(
        {
            {
                auto guard = value.lock();
                **guard = 6;
            }
            throw std::runtime_error("unrelated");
        },
        std::runtime_error);
    EXPECT_FALSE(value.poisoned());
    EXPECT_EQ(**value.lock(), 6);
}

} // namespace
} // namespace vs::host::test
