#include "core/subscribers.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using zuvo::Subscribers;

TEST(Subscribers, EveryHandlerHearsEachEventInTheOrderItSubscribed)
{
    Subscribers<const std::string&, int> event;
    event.publish("before anyone listens", 0);
    std::vector<std::string> heard;
    event.subscribe([&](const std::string& what, int n) { heard.push_back("first " + what + std::to_string(n)); });
    event.subscribe([&](const std::string& what, int n) { heard.push_back("second " + what + std::to_string(n)); });
    event.publish("visit ", 1);
    event.publish("visit ", 2);
    EXPECT_EQ(heard,
              (std::vector<std::string> { "first visit 1", "second visit 1", "first visit 2", "second visit 2" }));
}

// A handler may publish again or subscribe another: the list's lock is not held meanwhile, and a
// handler added during an event hears only the next one.
TEST(Subscribers, AHandlerMayPublishAndSubscribeWhileItRuns)
{
    Subscribers<int> event;
    std::vector<int> heard;
    bool added = false;
    event.subscribe([&](int n) {
        heard.push_back(n);
        if (n == 1)
            event.publish(2);
        if (!added) {
            added = true;
            event.subscribe([&](int m) { heard.push_back(100 + m); });
        }
    });
    event.publish(1);
    EXPECT_EQ(heard, (std::vector<int> { 1, 2 }));
    event.publish(3);
    EXPECT_EQ(heard, (std::vector<int> { 1, 2, 3, 103 }));
}
