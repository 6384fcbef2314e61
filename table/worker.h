// Starting a task on a worker thread, with a fallback: when the system cannot start another
// thread (std::system_error from std::async), the task is run by the thread that asks for its
// result instead, so a step never fails for want of threads; it only runs slower.
//
// Like std::async, the future of a started task waits for it when destroyed; a task that got
// no thread runs only when its result is asked for (wait() or get()), so a caller may skip it
// (future_status::deferred) when it no longer needs the result.
#pragma once

#include <atomic>
#include <future>
#include <memory>
#include <system_error>
#include <type_traits>
#include <utility>

#include "table/heartbeat.h"

namespace vantorel {

// For tests: behave as if the system could start no thread at all.
inline std::atomic<bool> g_refuse_worker_threads{false};

template <class F>
std::future<std::invoke_result_t<std::decay_t<F>&>> start_task(F&& f) {
    // Shared, so a failed start leaves the task whole for the fallback.
    auto task = std::make_shared<std::decay_t<F>>(std::forward<F>(f));
    try {
        if (g_refuse_worker_threads.load(std::memory_order_relaxed))
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::async(std::launch::async, [task] { return (*task)(); });
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, [task] { return (*task)(); });
    }
}

// The result of a started task; the waiting beats (table/heartbeat.h), so a window that runs
// the step keeps taking its messages however long the task takes.
template <class T>
T get_beating(std::future<T>& f) {
    if (f.wait_for(std::chrono::seconds(0)) != std::future_status::deferred)
        while (f.wait_for(kBeatInterval) == std::future_status::timeout) heartbeat_now();
    return f.get();
}

}  // namespace vantorel
