/*
 * Drives closures from worker threads to the thread that turns GLib's default context, carries
 * answers back over one-shot channels, and runs tasks in thread pools. The MainThread fixture
 * registers the test's own thread as the main one. Worker threads then post while the test either
 * turns the loop through iterate_until or leaves it still, which decides whether a waiter gets a
 * value, a timeout or a closed channel. A closed channel reports different texts for a receive
 * with a time limit and one without. The pool tests hold a thread on a gate channel, so the order
 * of events does not hang on timing.
 */
#include "core/main_thread.h"
#include "core/pools.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <glib.h>
#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The test's own thread is the main thread and turns GLib's default context.
class MainThread : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two tests below call main_thread_stopped(), so the state is reset before this thread is
        // registered.
        zuvo::reset_main_thread_for_tests();
        zuvo::set_main_thread();
    }
    void TearDown() override
    {
        // Leave no hand-off queued for the next test.
        while (g_main_context_iteration(nullptr, FALSE)) { }
        zuvo::reset_main_thread_for_tests();
    }

    // Turns the loop until `done` or 10 s, so a broken hand-off fails instead of hanging.
    template<typename Pred>
    bool iterate_until(Pred done)
    {
        auto deadline = std::chrono::steady_clock::now() + 10s;
        // The condition is tested before the deadline, so one that already holds returns true
        // without an iteration. FALSE keeps the iteration from blocking, which would keep the
        // deadline from being checked.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            g_main_context_iteration(nullptr, FALSE);
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
};

} // namespace

TEST_F(MainThread, ClosureFromAWorkerRunsOnTheMainThreadAndAnswers)
{
    std::atomic<bool> done = false;
    // Starts as an error, so an answer the worker does not write fails the test.
    zuvo::Result<bool> answer = zuvo::Error { "not answered" };
    std::thread worker([&] {
        answer = zuvo::call_on_main([] { return zuvo::is_main_thread(); }, 5000ms);
        // Set after the answer is written, so a true value means the call has returned.
        done = true;
    });
    ASSERT_TRUE(iterate_until([&] { return done.load(); }));
    worker.join();
    ASSERT_TRUE(answer) << answer.message();
    EXPECT_TRUE(*answer);
}

TEST_F(MainThread, OnTheMainThreadTheClosureRunsInline)
{
    EXPECT_TRUE(zuvo::is_main_thread());
    int runs = 0;
    ASSERT_TRUE(zuvo::run_on_main([&] { ++runs; }));
    EXPECT_EQ(runs, 1); // no loop iteration needed
    // Without a time limit, a queued closure would leave this call waiting for a loop that its own
    // thread is not turning.
    auto answer = zuvo::call_on_main([] { return 42; });
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, 42);
}

TEST_F(MainThread, ClosuresRunInTheOrderTheyWerePosted)
{
    std::vector<int> order;
    std::atomic<bool> posted = false;
    std::thread worker([&] {
        // The index is captured by value because the closure runs after the counter has moved on.
        // The vector needs no lock: push_back and size() both run on the main thread, inside
        // iterate_until.
        for (int i = 0; i < 50; ++i)
            (void)zuvo::run_on_main([&order, i] { order.push_back(i); });
        posted = true;
    });
    ASSERT_TRUE(iterate_until([&] { return posted.load() && order.size() == 50; }));
    worker.join();
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
}

TEST_F(MainThread, TimeLimitRunsOutWhenTheLoopDoesNotTurn)
{
    // The main thread does not iterate while the worker waits.
    zuvo::Result<int> answer = 0;
    std::thread worker([&] { answer = zuvo::call_on_main([] { return 1; }, 50ms); });
    // The main thread blocks here, so the loop stands still while the worker's 50 ms run out. The
    // answer started as a success, so the failure below must come from the call.
    worker.join();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.message(), "timed out waiting on channel");
    // The step still runs later and is not undone; its answer goes nowhere.
    while (g_main_context_iteration(nullptr, FALSE)) { }
}

TEST_F(MainThread, ChannelTexts)
{
    // An empty expected text means that "hello" must arrive; otherwise it is the exact error of
    // the receive.
    struct Case {
        const char* name;
        bool send;
        bool drop_sender;
        bool limit;
        const char* expected;
    };
    const Case cases[] = {
        { "value with limit", true, false, true, "" },
        { "value without limit", true, false, false, "" },
        { "dropped, with limit", false, true, true, "channel is empty and sending half is closed" },
        { "dropped, without limit", false, true, false, "receiving on a closed channel" },
        { "kept but silent, with limit", false, false, true, "timed out waiting on channel" },
    };
    for (const auto& c : cases) {
        auto [sender, receiver] = zuvo::oneshot<std::string>();
        // Keeps the sender alive beyond the other thread, so the receiver sees silence and not a
        // closed channel.
        std::optional<zuvo::OneshotSender<std::string>> kept;
        // The thread's closure owns the sender. When it neither sends nor hands it to `kept`, the
        // sender is destroyed with the closure and the channel closes.
        std::thread other([&, s = std::move(sender)]() mutable {
            if (c.send)
                s.send("hello");
            else if (!c.drop_sender)
                kept.emplace(std::move(s));
        });
        auto r = c.limit ? receiver.receive_for(100ms) : receiver.receive();
        other.join();
        if (*c.expected) {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.message(), c.expected) << c.name;
        } else {
            ASSERT_TRUE(r) << c.name << ": " << r.message();
            EXPECT_EQ(*r, "hello") << c.name;
        }
    }
}

TEST_F(MainThread, ClosureDroppedUnrunClosesTheChannel)
{
    auto [sender, receiver] = zuvo::oneshot<int>();
    zuvo::main_thread_stopped();
    std::thread worker([&, s = std::move(sender)]() mutable {
        // The closure owns the sender, so refusing the closure destroys both. That is why the
        // receive below ends although it has no time limit.
        auto posted = zuvo::run_on_main([s = std::move(s)]() mutable { s.send(1); });
        EXPECT_FALSE(posted);
    });
    worker.join();
    auto r = receiver.receive();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message(), "receiving on a closed channel");
}

TEST_F(MainThread, StoppingDropsPostedClosuresSoTheirWaitersEnd)
{
    // A worker waits without a limit for a closure the loop will never run.
    std::atomic<bool> posted = false;
    zuvo::Result<int> answer = 0;
    std::thread worker([&] {
        auto [sender, receiver] = zuvo::oneshot<int>();
        EXPECT_TRUE(zuvo::run_on_main([s = std::move(sender)]() mutable { s.send(1); }));
        posted = true;
        answer = receiver.receive();
    });
    // Waits without turning the loop, so the closure is still queued when the main thread is
    // stopped.
    while (!posted)
        std::this_thread::sleep_for(1ms);
    zuvo::main_thread_stopped();
    worker.join();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.message(), "receiving on a closed channel");
    EXPECT_FALSE(g_main_context_pending(nullptr));
}

TEST_F(MainThread, ThrowingClosureClosesTheChannelAndTheLoopGoesOn)
{
    std::atomic<bool> done = false;
    zuvo::Result<int> answer = 0;
    std::thread worker([&] {
        // The exception is thrown on the main thread, inside a loop iteration. Reaching `done`
        // shows that the loop survived it, and the worker gets the closed-channel text of a
        // limited receive, not the exception's own.
        answer = zuvo::call_on_main([]() -> int { throw std::runtime_error("boom"); }, 5000ms);
        done = true;
    });
    ASSERT_TRUE(iterate_until([&] { return done.load(); }));
    worker.join();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.message(), "channel is empty and sending half is closed");
}

TEST(Pools, SubmitAnswersAndShutdownDropsQueuedTasks)
{
    zuvo::ThreadPool pool("test", 1, 1);
    auto first = pool.submit([] { return 7; });
    auto r = first.receive_for(10s);
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(*r, 7);

    // Hold the only thread, queue one more task, then shut down: the queued one is dropped.
    auto [gate_tx, gate_rx] = zuvo::oneshot<int>();
    std::atomic<bool> started = false;
    pool.spawn([&, rx = std::move(gate_rx)]() mutable {
        started = true;
        (void)rx.receive_for(10s);
    });
    auto queued = pool.submit([] { return 1; });
    // Until the gate task has started, it is itself queued and shutdown could drop it too.
    while (!started)
        std::this_thread::sleep_for(1ms);
    // Shutdown waits for the gate task, which ends when the gate opens further down. Called on
    // this thread, it would sit there until the task's 10 s ran out.
    std::thread stopper([&] { pool.shutdown(); });
    // Shutdown drops the queued task at once, then waits for the running one.
    auto dropped = queued.receive_for(10s);
    gate_tx.send(0);
    stopper.join();
    ASSERT_FALSE(dropped);
    EXPECT_EQ(dropped.message(), "channel is empty and sending half is closed");
    EXPECT_FALSE(pool.spawn([] {}));
}

TEST(Pools, IdleOnlyWithNothingQueuedOrRunning)
{
    zuvo::ThreadPool pool("test", 1, 1);
    auto until = [](const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + 10s;
        while (!done() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(1ms);
        return done();
    };
    ASSERT_TRUE(until([&] { return pool.idle(); })) << "the thread never started waiting";
    auto [gate_tx, gate_rx] = zuvo::oneshot<int>();
    std::atomic<bool> started = false;
    pool.spawn([&, rx = std::move(gate_rx)]() mutable {
        started = true;
        (void)rx.receive_for(10s);
    });
    ASSERT_TRUE(until([&] { return started.load(); }));
    // Nothing is queued at this point; the running task alone makes the pool busy.
    EXPECT_FALSE(pool.idle());
    auto queued = pool.submit([] { return 1; });
    gate_tx.send(0);
    EXPECT_EQ(queued.receive_for(10s).value(), 1);
    // Polled, because the value can arrive before the thread has gone back to waiting.
    EXPECT_TRUE(until([&] { return pool.idle(); }));
}

TEST(Pools, BlockingPoolGrowsSoWaitersDoNotStarveTheirSenders)
{
    // Eight tasks each wait for the next one's value: with a fixed small pool this deadlocks.
    constexpr int n = 8;
    std::vector<zuvo::OneshotReceiver<int>> results;
    // Task i sends on links[i] and waits on waits[i + 1]. The last task waits for nobody and gives
    // 0 + 1 = 1, the one before it 2, and so on up to 8 from task 0.
    std::vector<std::optional<zuvo::OneshotSender<int>>> links(n);
    std::vector<std::optional<zuvo::OneshotReceiver<int>>> waits(n);
    // Declared after what its tasks use, so that it is joined before those go.
    zuvo::ThreadPool pool("blocking-test", 0, 16);
    for (int i = 0; i < n; ++i) {
        auto [tx, rx] = zuvo::oneshot<int>();
        links[i].emplace(std::move(tx));
        waits[i].emplace(std::move(rx));
    }
    for (int i = 0; i < n; ++i) {
        results.push_back(pool.submit([&, i]() mutable {
            int v = i == n - 1 ? 0 : waits[i + 1]->receive_for(10s).value();
            links[i]->send(v + 1);
            return v + 1;
        }));
    }
    auto r = results[0].receive_for(10s);
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(*r, n);
    EXPECT_EQ(zuvo::blocking_pool().submit([] { return 3; }).receive_for(10s).value(), 3);
}
