// The select task's wake-up socket: it can be made while every one of
// lwIP's TCP connection blocks is held (by connections this side closed and
// the peer has not: a benchmark of many short connections to a slow peer
// gets there), and closing it ends a select waiting on it at once.
#include <gtest/gtest.h>

#include <cerrno>

#include "FreeRTOS.h"
#include "port/net/select_wakeup.h"
#include "task.h"
#include "tests/support/task_harness.h"

#include "port/net/lwip_socket_api.h"

extern "C" {
#include "lwip/tcp.h"
#include "lwip/tcpip.h"
}

namespace {

using tarvelo::test::run_in_task;

struct Waiter {
    int socket = -1;
    bool returned = false;
    int result = 0;
    TickType_t returnedAt = 0;
};

// Selects on the socket for reading, for at most a second.
void waiter_main(void* arg) {
    auto* w = static_cast<Waiter*>(arg);
    lwip_fd_set_t read;
    FD_ZERO(&read);
    FD_SET(w->socket, &read);
    lwip_timeval_t second{1, 0};
    w->result = lwip_select(w->socket + 1, &read, nullptr, nullptr, &second);
    w->returnedAt = xTaskGetTickCount();
    w->returned = true;
    vTaskDelete(nullptr);
}

// lwIP is started once per process (its loopback interface cannot be added
// twice): one test.
TEST(SelectWakeup, OpensAndWakesWhileEveryConnectionBlockIsHeld) {
    run_in_task([] {
        tcpip_init(nullptr, nullptr);
        static tcp_pcb* held[MEMP_NUM_TCP_PCB + 1];
        int count = 0;
        LOCK_TCPIP_CORE();
        while (count <= MEMP_NUM_TCP_PCB && (held[count] = tcp_new()) != nullptr) ++count;
        UNLOCK_TCPIP_CORE();
        ASSERT_EQ(count, MEMP_NUM_TCP_PCB);

        const std::int32_t wake = tarvelo::net::open_select_wakeup();
        ASSERT_GE(wake, 0);

        // The waiter outranks this task: it is in its select when the
        // socket is closed, and runs again before the close returns.
        static Waiter w;
        w.socket = wake;
        ASSERT_EQ(xTaskCreate(waiter_main, "waiter", 512, &w, 5, nullptr), pdPASS);
        ASSERT_FALSE(w.returned);
        const TickType_t closedAt = xTaskGetTickCount();
        EXPECT_EQ(lwip_close(wake), 0);
        EXPECT_TRUE(w.returned);
        EXPECT_EQ(w.returnedAt, closedAt);  // not the select's timeout
        EXPECT_NE(w.result, 0);

        LOCK_TCPIP_CORE();
        for (int i = 0; i < count; ++i) EXPECT_EQ(tcp_close(held[i]), ERR_OK);
        UNLOCK_TCPIP_CORE();
    });
}

}  // namespace
