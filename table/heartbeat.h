// The heartbeat of a long step. Loops that may run for a long time (rows read, bytes decoded,
// blocks written) call heartbeat() as they go; the thread that runs a step for a window sets
// a hook, which is called at most every kBeatInterval from those calls (the window takes its
// messages in it). Without a hook (worker threads, the command line) a beat costs a counter.
//
// The hook may give the step up (abandon_step): the next beat on any thread (the step's
// workers too) throws StepAbandoned. It is no std::exception, so nothing that turns a failure
// into a reason (a file that cannot be read, a write that failed) takes it for one; it unwinds
// to the one who set the hook, and the writers' temporary files go with the unwinding, so an
// earlier output file stays as it was.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace vantorel {

struct StepAbandoned {};

inline constexpr std::chrono::milliseconds kBeatInterval{20};

namespace beat_detail {
inline thread_local std::uint32_t count = 0;
void slow();
}  // namespace beat_detail

// Gives up the step that runs under a hook: every later beat throws StepAbandoned, until the
// hook is gone. Without a hook set it does nothing.
void abandon_step();

// One unit of work done: a row, a few KiB. The clock is looked at every 1024 units.
inline void heartbeat(std::uint32_t units = 1) {
    beat_detail::count += units;
    if (beat_detail::count >= 1024) beat_detail::slow();
}
// Looks at the clock now: for a wait, or work whose units are large.
inline void heartbeat_now() {
    beat_detail::count = 1024;
    beat_detail::slow();
}

// Sets the hook of this thread while it lives (the previous one comes back after). One step
// at a time runs under a hook.
class HeartbeatHook {
public:
    explicit HeartbeatHook(std::function<void()> hook);
    ~HeartbeatHook();
    HeartbeatHook(const HeartbeatHook&) = delete;
    HeartbeatHook& operator=(const HeartbeatHook&) = delete;

private:
    std::function<void()> hook_;
    HeartbeatHook* previous_;
};

}  // namespace vantorel
