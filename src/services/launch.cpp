#include "services/launch.h"

#include "core/pools.h"

#include <mutex>
#include <utility>
#include <vector>

namespace zuvo::services {

Result<std::optional<LaunchRequest>> take_launch_request(BrowserState& state)
{
    auto slot = TRY(lock_or(state.launch_request, unavailable::launch_request));
    return std::exchange(*slot, std::nullopt);
}

namespace {

std::mutex held_mutex;
bool holding = false;
std::vector<std::function<void()>> held;

} // namespace

void hold_second_launches()
{
    std::lock_guard lock(held_mutex);
    holding = true;
}

bool keep_second_launch(std::function<void()> deliver)
{
    {
        std::lock_guard lock(held_mutex);
        if (holding) {
            held.push_back(std::move(deliver));
            return true;
        }
    }
    return false;
}

void release_second_launches()
{
    std::vector<std::function<void()>> waiting;
    {
        std::lock_guard lock(held_mutex);
        holding = false;
        waiting.swap(held);
    }
    for (auto& deliver : waiting)
        worker_pool().spawn(std::move(deliver));
}

} // namespace zuvo::services
