/*
 * Exercises a value that is reached through a lock and becomes poisoned when an exception leaves
 * the section holding that lock. Threads first show that the lock excludes others. The later tests
 * draw the line between exceptions that poison and those that do not, and check that a moved lock
 * keeps its state.
 */
#include "core/guarded.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using zuvo::Guarded;

TEST(Guarded, LockGivesTheValueAndSerialisesWriters)
{
    Guarded<int> counter(0);
    std::vector<std::thread> threads;
    // Eight threads add 1000 each, 8000 in all. The plain int has no protection of its own, so a
    // lock that let two writers in could lose additions.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                auto l = counter.lock();
                ASSERT_TRUE(l);
                ++*l;
            }
        });
    for (auto& t : threads)
        t.join();
    auto l = counter.lock();
    ASSERT_TRUE(l);
    EXPECT_EQ(*l, 8000);
    EXPECT_FALSE(counter.is_poisoned());
}

TEST(Guarded, ExceptionLeavingTheCriticalSectionPoisonsForEveryLaterUser)
{
    Guarded<std::vector<int>> values(std::vector<int> { 1, 2 });
    EXPECT_THROW(
        {
            auto l = values.lock();
            l->push_back(3);
            throw std::runtime_error("half-way");
        },
        std::runtime_error);
    EXPECT_TRUE(values.is_poisoned());
    // Asked twice, because a refused lock must not clear the mark when it goes away.
    for (int i = 0; i < 2; ++i) {
        auto l = values.lock();
        EXPECT_FALSE(l);
        EXPECT_TRUE(l.poisoned());
    }
}

TEST(Guarded, ExceptionCaughtInsideOrThrownAfterReleaseDoesNotPoison)
{
    Guarded<std::string> text(std::string("a"));
    {
        auto l = text.lock();
        try {
            throw std::runtime_error("handled");
        } catch (const std::exception&) {
        }
        *l += "b";
    }
    // The lock is given up before the throw, so the exception no longer passes through a held
    // section. The text grows from "a" to "ab" to "abc" over the two sections.
    EXPECT_THROW(
        {
            auto l = text.lock();
            *l += "c";
            l.release();
            throw std::runtime_error("after release");
        },
        std::runtime_error);
    auto l = text.lock();
    ASSERT_TRUE(l);
    EXPECT_EQ(*l, "abc");
}

TEST(Guarded, LockTakenDuringUnwindingIsNotBlamedForThatException)
{
    Guarded<int> value(1);
    // Its destructor takes the lock while an exception is already in flight. Merely asking whether
    // one is in flight at release would poison the value wrongly; what counts is whether it began
    // under this lock.
    struct UsesLockInDestructor {
        Guarded<int>& g;
        ~UsesLockInDestructor()
        {
            auto l = g.lock();
            if (l)
                *l = 2;
        }
    };
    try {
        UsesLockInDestructor user { value };
        throw std::runtime_error("unrelated");
    } catch (const std::exception&) {
    }
    EXPECT_FALSE(value.is_poisoned());
    auto l = value.lock();
    ASSERT_TRUE(l);
    EXPECT_EQ(*l, 2);
}

// A lock handed on (returned from a helper, kept in a Result) still says what it found.
TEST(Guarded, AMovedLockKeepsWhetherItWasPoisoned)
{
    Guarded<int> value(1);
    value.poison();
    auto taken = value.lock();
    ASSERT_FALSE(taken);
    auto moved = std::move(taken);
    EXPECT_FALSE(moved);
    EXPECT_TRUE(moved.poisoned());

    Guarded<int> sound(2);
    auto kept = sound.lock();
    auto handed = std::move(kept);
    ASSERT_TRUE(handed);
    EXPECT_FALSE(handed.poisoned());
    EXPECT_EQ(*handed, 2);
}
