/*
 * Ends the process after running each registered hook once, in slot order, and replaces the exit
 * status with the failure status when a run was marked as failed, unless it is halting.
 */
#include "platform/halt.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace {

constexpr int kMaxHooks = 4;
std::atomic<void (*)(void)> g_hooks[kMaxHooks];
std::atomic<bool> g_failed{false};

}  // namespace

extern "C" int platform_before_halt(void (*hook)(void)) {
    for (auto& h : g_hooks) {
        void (*expected)(void) = nullptr;
        // Claims the first empty slot atomically, so hooks registered from several threads never
        // overwrite one another.
        if (h.compare_exchange_strong(expected, hook)) return 1;
    }
    return 0;
}

extern "C" void platform_fail_exit(void) { g_failed = true; }

extern "C" void platform_halt(int status) {
    // Exchanging each slot with null means a hook runs at most once, even if two threads halt at
    // the same time.
    for (auto& h : g_hooks)
        if (void (*hook)(void) = h.exchange(nullptr); hook != nullptr) hook();
    // Read after the hooks, which may be the last to lose output.
    if (g_failed && status != TARVELO_EXIT_HALTED) status = TARVELO_EXIT_FAILED;
    std::fflush(stdout);
    ::_exit(status);
}
