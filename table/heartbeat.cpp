/*
 * Calls a thread's hook at a limited rate from inside long work and stops that work on request.
 * Hook, clock and reentry mark belong to one thread, but the abandon flag is shared, so beats on
 * worker threads see it too. Nested hooks form a chain and must be destroyed in reverse order, on
 * their own thread.
 */
#include "table/heartbeat.h"

#include <atomic>

namespace vantorel {

namespace {
std::atomic<bool> abandoned{false};
std::atomic<int> hooks{0};  // hooks set on any thread
thread_local HeartbeatHook* current = nullptr;
thread_local std::function<void()>* current_hook = nullptr;
thread_local std::chrono::steady_clock::time_point last{};
thread_local bool inside = false;
}  // namespace

void abandon_step() {
    if (hooks.load(std::memory_order_relaxed) > 0) abandoned.store(true, std::memory_order_relaxed);
}

void beat_detail::slow() {
    count = 0;
    if (abandoned.load(std::memory_order_relaxed)) throw StepAbandoned{};
    if (!current_hook || inside) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last < kBeatInterval) return;
    last = now;
    // A hook that starts work of its own (a nested event loop) does not beat into itself.
    struct Inside {
        Inside() { inside = true; }
        ~Inside() { inside = false; }
    } guard;
    (*current_hook)();
    // The hook itself may have called abandon_step(), so the flag is read again and the step ends
    // here, not 1024 units later.
    if (abandoned.load(std::memory_order_relaxed)) throw StepAbandoned{};
}

HeartbeatHook::HeartbeatHook(std::function<void()> hook) : hook_(std::move(hook)), previous_(current) {
    current = this;
    current_hook = &hook_;
    abandoned.store(false, std::memory_order_relaxed);
    hooks.fetch_add(1, std::memory_order_relaxed);
    last = std::chrono::steady_clock::now();
}

HeartbeatHook::~HeartbeatHook() {
    hooks.fetch_sub(1, std::memory_order_relaxed);
    abandoned.store(false, std::memory_order_relaxed);
    current = previous_;
    current_hook = previous_ ? &previous_->hook_ : nullptr;
}

}  // namespace vantorel
