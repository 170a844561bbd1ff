// The select task and the parking of green threads.
#include "port/net/async_select.h"

#include <cerrno>
#include <cstring>

#include "FreeRTOS.h"
#include "platform/address.h"
#include "port/net/select_requests.h"
#include "port/net/select_wakeup.h"
#include "semphr.h"
#include "task.h"
#include "vm/core/engine/sni.h"
#include "vm/core/port/os_port.h"

#include "port/net/lwip_socket_api.h"

namespace {

using tarvelo::net::SelectPlan;
using tarvelo::net::SelectRequest;
using tarvelo::net::SelectRequestLists;

// 2048 bytes of stack, expressed in stack words.
constexpr configSTACK_DEPTH_TYPE kTaskStackWords = 2048 / sizeof(StackType_t);
constexpr UBaseType_t kTaskPriority = 7;

// The pending and free select requests, shared by parking threads and the select task; every
// access holds async_select_mutex.
SelectRequestLists requests;
// The wake-up socket (select_wakeup.h), -1 while there is none.
std::int32_t notify_fd_cache = -1;
SemaphoreHandle_t async_select_mutex = nullptr;
TaskHandle_t async_select_task = nullptr;

std::int64_t now_ms() { return LLOSTV_IMPL_getCurrentTime__Z(1); }

bool socket_invalid(std::int32_t s) {
    if (s < 0 || s >= tarvelo::net::kSelectSockets) return false;  // only its deadline ends it
    // A socket counts as invalid only when lwIP reports a bad descriptor; any other fcntl failure
    // leaves its request waiting.
    return lwip_fcntl(s, F_GETFL, 0) < 0 && errno == EBADF;
}

void to_lwip(const tarvelo::net::SocketSet& in, lwip_fd_set_t* out) {
    FD_ZERO(out);
    static_assert(sizeof in.bits <= sizeof out->fd_bits, "lwIP's socket set is smaller than ours");
    // Zeroing first means that sockets beyond the range of our set are absent from lwIP's.
    std::memcpy(out->fd_bits, in.bits, sizeof in.bits);
}

void from_lwip(const lwip_fd_set_t& in, tarvelo::net::SocketSet* out) { std::memcpy(out->bits, in.fd_bits, sizeof out->bits); }

void resume(std::int32_t threadId) { (void)SNI_resumeJavaThread(threadId); }

// Builds a plan under the lock from the pending requests and the wake-up socket, then selects
// without the lock so that parking threads can add requests meanwhile. Afterwards, under the lock
// again, it hands the outcome to the request lists, which resume threads through resume.
void async_select_task_main(void*) {
    for (;;) {
        async_select_lock();
        // A wake-up socket closed by async_select is reopened here, so each new plan watches one
        // again.
        if (notify_fd_cache == -1) notify_fd_cache = tarvelo::net::open_select_wakeup();
        // Its number is kept to tell, after a failed select, whether async_select closed it in the
        // meantime.
        const std::int32_t wake = notify_fd_cache;
        const std::int64_t start = now_ms();
        const SelectPlan plan = requests.plan(wake, start);
        async_select_unlock();

        lwip_fd_set_t readset;
        lwip_fd_set_t writeset;
        to_lwip(plan.read, &readset);
        to_lwip(plan.write, &writeset);
        lwip_timeval_t timeout{};
        // With no deadline the limit stays null, and select waits until a watched socket is ready
        // or the wake-up socket is closed.
        lwip_timeval_t* limit = nullptr;
        if (plan.earliest != tarvelo::net::kNoDeadline) {
            // A past deadline gives a zero timeout, so select only polls; for example, earliest
            // 1500 and start 250 give 1 s and 250000 µs.
            std::int64_t remaining = plan.earliest - start;
            if (remaining < 0) remaining = 0;
            timeout.tv_sec = static_cast<long>(remaining / 1000);
            timeout.tv_usec = static_cast<long>((remaining % 1000) * 1000);
            limit = &timeout;
        }
        const int n = lwip_select(plan.width, &readset, &writeset, nullptr, limit);

        const std::int64_t now = now_ms();
        if (n >= 0) {
            tarvelo::net::SocketSet read;
            tarvelo::net::SocketSet write;
            from_lwip(readset, &read);
            from_lwip(writeset, &write);
            async_select_lock();
            (void)requests.finishReady(read, write, now, resume);
            async_select_unlock();
            continue;
        }
        // A failed select leaves the sets meaningless. When a parking closed
        // the wake-up socket, that is the wake-up and nothing failed.
        async_select_lock();
        // A changed cache means async_select closed the socket this select was watching.
        const bool woken = notify_fd_cache != wake;
        if (!woken) (void)requests.finishInvalid(now, socket_invalid, resume);
        async_select_unlock();
        // Waiting before the next round keeps a select that fails repeatedly from spinning the
        // task.
        if (!woken) vTaskDelay(pdMS_TO_TICKS(tarvelo::net::kSelectPollMs));
    }
}

}  // namespace

extern "C" {

// Waits without limit; async_select_init must have created the mutex before any call.
void async_select_lock(void) { (void)xSemaphoreTake(async_select_mutex, portMAX_DELAY); }

void async_select_unlock(void) { (void)xSemaphoreGive(async_select_mutex); }

void async_select_request_fifo_init(void) { requests.init(); }

// Repeated calls create neither the mutex nor the task again, but do run requests.init again.
std::int32_t async_select_init(void) {
    if (async_select_mutex == nullptr) {
        async_select_mutex = xSemaphoreCreateMutex();
        if (async_select_mutex == nullptr) return -1;
    }
    async_select_request_fifo_init();
    if (async_select_task == nullptr &&
        xTaskCreate(async_select_task_main, "AsyncSelect", kTaskStackWords, nullptr, kTaskPriority,
                    &async_select_task) != pdPASS) {
        return -1;
    }
    return 0;
}

void async_select_free_used_request_by_java_thread_id(void* threadId) {
    async_select_lock();
    (void)requests.releaseByThread(static_cast<std::int32_t>(tarvelo::to_word(threadId)));
    async_select_unlock();
}

void async_select_notify_closed_fd(std::int32_t) {}

std::int32_t async_select(std::int32_t socket, std::int32_t operation, std::int64_t deadline, void* callback,
                          void* callbackArgument) {
    const std::int32_t threadId = SNI_getCurrentJavaThreadID();
    // -1 means there is no current thread, so there is nothing to park.
    if (threadId == -1) return -1;

    async_select_lock();
    SelectRequest* r = requests.popFree();
    async_select_unlock();
    if (r == nullptr) {
        SNI_throwNativeIOException(-1, "async_select cannot allocate new request");
        return -1;
    }
    // The request is filled in without the lock, since it is on neither list until pushUsed.
    r->socket = socket;
    r->threadId = threadId;
    r->deadline = deadline;
    r->operation = static_cast<std::uint8_t>(operation);

    // Only a resume that comes after this point ends the suspension.
    (void)SNI_clearCurrentJavaThreadPendingResumeFlag();

    // The thread id itself is the scoped resource, so the cleanup releases the request that this
    // thread has in use.
    void* resource = tarvelo::to_ptr<void>(static_cast<tarvelo::word_t>(threadId));
    (void)SNI_unregisterScopedResource();
    if (SNI_registerScopedResource(resource, async_select_free_used_request_by_java_thread_id, nullptr) != 0) {
        SNI_throwNativeIOException(-1, "async_select cannot register scoped resource");
        async_select_lock();
        requests.pushFree(r);
        async_select_unlock();
        return -1;
    }
    if (SNI_suspendCurrentJavaThreadWithCallback(0, callback, callbackArgument) != 0) {
        SNI_throwNativeIOException(-1, "async_select cannot suspend current java thread");
        (void)SNI_unregisterScopedResource();
        async_select_lock();
        requests.pushFree(r);
        async_select_unlock();
        return -1;
    }

    // The request joins the used list only after every step that can fail has succeeded, so each
    // failure above returns it to the free list instead.
    async_select_lock();
    requests.pushUsed(r);
    async_select_unlock();

    async_select_lock();
    // Closing the wake-up socket makes the select task's current select return, so its next plan
    // includes this request.
    if (notify_fd_cache != -1) {
        const int s = notify_fd_cache;
        notify_fd_cache = -1;
        (void)lwip_close(s);
    }
    async_select_unlock();
    return 0;
}

}  // extern "C"
