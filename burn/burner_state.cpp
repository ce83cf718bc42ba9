// The burner's process-wide state and the lock of its lists.
#include "burner_state.h"

namespace pyrelle {

void ListsLock::lock()
{
    // mutex_ is held only while the fields are examined or changed; the lock itself is owner_ plus
    // depth_, so it outlives this call.
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(mutex_);
    if (depth_ > 0 && owner_ == self) {
        ++depth_;
        return;
    }
    // Waiting lets go of mutex_, so the holder can get into unlock() and bring depth_ to 0.
    changed_.wait(guard, [&] { return depth_ == 0; });
    owner_ = self;
    depth_ = 1;
}

bool ListsLock::try_lock()
{
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> guard(mutex_);
    if (depth_ > 0 && owner_ != self)
        return false;
    owner_ = self;
    ++depth_;
    return true;
}

void ListsLock::unlock()
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (depth_ == 0 || owner_ != std::this_thread::get_id())
        return; // not held by this thread: nothing to undo
    // Waiters wake only at the outermost unlock: after two locks by one thread, depth_ goes 2, 1,
    // 0 and the second unlock frees it.
    if (--depth_ == 0) {
        owner_ = std::thread::id();
        changed_.notify_all();
    }
}

bool ListsLock::lockUnlessReleasing()
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(mutex_);
    if (depth_ > 0 && owner_ == self) {
        ++depth_;
        return true;
    }
    changed_.wait(guard, [&] { return depth_ == 0 || releasing_; });
    // Depth decides, not releasing_: a free lock is still taken during a release, and only one
    // held elsewhere gives false.
    if (depth_ != 0)
        return false;
    owner_ = self;
    depth_ = 1;
    return true;
}

void ListsLock::beginRelease()
{
    std::lock_guard<std::mutex> guard(mutex_);
    releasing_ = true;
    // Without this wake-up, waiters already asleep would not recheck releasing_.
    changed_.notify_all();
}

void ListsLock::endRelease()
{
    std::lock_guard<std::mutex> guard(mutex_);
    releasing_ = false;
}

BurnerState& burner()
{
    static BurnerState state;
    return state;
}

} // namespace pyrelle
