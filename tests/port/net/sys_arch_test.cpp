// lwIP's binding to the RTOS: semaphores and mailboxes wait in whole ticks,
// report the time waited or a timeout, and a thread is a task.
#include <gtest/gtest.h>

#include "FreeRTOS.h"
#include "task.h"
#include "tests/support/task_harness.h"

extern "C" {
#include "lwip/sys.h"
}

namespace {

using tarvelo::test::run_in_task;

TEST(SysArch, SemaphoreTimesOutAndCounts) {
    run_in_task([] {
        sys_sem_t sem;
        ASSERT_EQ(sys_sem_new(&sem, 1), ERR_OK);
        EXPECT_NE(sys_arch_sem_wait(&sem, 10), SYS_ARCH_TIMEOUT);
        const TickType_t before = xTaskGetTickCount();
        EXPECT_EQ(sys_arch_sem_wait(&sem, 12), SYS_ARCH_TIMEOUT);
        EXPECT_EQ(xTaskGetTickCount() - before, 3u);  // 12 ms rounded up to 5 ms ticks
        sys_sem_signal(&sem);
        sys_sem_signal(&sem);
        EXPECT_EQ(sys_arch_sem_wait(&sem, 0), 0u);
        EXPECT_EQ(sys_arch_sem_wait(&sem, 0), 0u);
        sys_sem_free(&sem);
        EXPECT_FALSE(sys_sem_valid(&sem));
    });
}

struct MboxCase {
    sys_mbox_t box;
    int value = 7;
};

void poster(void* arg) {
    auto* c = static_cast<MboxCase*>(arg);
    vTaskDelay(4);
    sys_mbox_post(&c->box, &c->value);
    vTaskDelete(nullptr);
}

TEST(SysArch, MailboxFetchReportsTimeWaited) {
    run_in_task([] {
        static MboxCase c;
        ASSERT_EQ(sys_mbox_new(&c.box, 2), ERR_OK);
        void* msg = &c;
        EXPECT_EQ(sys_arch_mbox_tryfetch(&c.box, &msg), SYS_MBOX_EMPTY);
        EXPECT_EQ(sys_arch_mbox_fetch(&c.box, &msg, 5), SYS_ARCH_TIMEOUT);
        EXPECT_EQ(msg, nullptr);
        sys_thread_new("poster", poster, &c, 256, 5);
        EXPECT_EQ(sys_arch_mbox_fetch(&c.box, &msg, 0), 20u);  // four ticks
        EXPECT_EQ(msg, &c.value);
        EXPECT_EQ(sys_mbox_trypost(&c.box, &c.value), ERR_OK);
        EXPECT_EQ(sys_mbox_trypost(&c.box, &c.value), ERR_OK);
        EXPECT_EQ(sys_mbox_trypost(&c.box, &c.value), ERR_MEM);  // full
        sys_mbox_free(&c.box);
    });
}

struct RoomCase {
    sys_mbox_t box;
    int first = 1;
    int second = 2;
    void* fetched = nullptr;
    err_t otherTaskPost = ERR_OK;
};

void fetcher(void* arg) {
    auto* c = static_cast<RoomCase*>(arg);
    (void)sys_arch_mbox_fetch(&c->box, &c->fetched, 0);
    vTaskDelete(nullptr);
}

void other_poster(void* arg) {
    auto* c = static_cast<RoomCase*>(arg);
    c->otherTaskPost = sys_mbox_trypost(&c->box, &c->second);
    vTaskDelete(nullptr);
}

// The receive task's hand-off of a frame: inside the region its try-posts
// wait for room; any other task's, and its own outside, fail at once on a
// full mailbox (the "tcp/ip" thread's own must never wait).
TEST(SysArch, TryPostWaitsForRoomOnlyInsideTheWaitingRegion) {
    run_in_task([] {
        static RoomCase c;
        ASSERT_EQ(sys_mbox_new(&c.box, 1), ERR_OK);
        EXPECT_EQ(sys_mbox_trypost(&c.box, &c.first), ERR_OK);
        EXPECT_EQ(sys_mbox_trypost(&c.box, &c.second), ERR_MEM);

        sys_arch_trypost_waits_begin();
        // Outranks this task: runs at once, inside this task's region.
        sys_thread_new("other", other_poster, &c, 256, 5);
        EXPECT_EQ(c.otherTaskPost, ERR_MEM);
        // Below this task: runs only while this task waits for room.
        sys_thread_new("fetcher", fetcher, &c, 256, 3);
        const TickType_t before = xTaskGetTickCount();
        EXPECT_EQ(sys_mbox_trypost(&c.box, &c.second), ERR_OK);
        sys_arch_trypost_waits_end();
        EXPECT_EQ(xTaskGetTickCount(), before);  // room came from the fetch, not a timeout
        void* msg = nullptr;
        EXPECT_EQ(sys_arch_mbox_tryfetch(&c.box, &msg), 0u);
        EXPECT_EQ(msg, &c.second);
        vTaskDelay(1);  // the fetcher, switched out as its fetch made room, ends
        EXPECT_EQ(c.fetched, &c.first);

        EXPECT_EQ(sys_mbox_trypost(&c.box, &c.first), ERR_OK);
        EXPECT_EQ(sys_mbox_trypost(&c.box, &c.second), ERR_MEM);  // the region has ended
        sys_mbox_free(&c.box);
    });
}

TEST(SysArch, MutexAndProtectionNest) {
    run_in_task([] {
        sys_mutex_t m;
        ASSERT_EQ(sys_mutex_new(&m), ERR_OK);
        sys_mutex_lock(&m);
        sys_mutex_unlock(&m);
        sys_mutex_free(&m);
        const sys_prot_t outer = sys_arch_protect();
        const sys_prot_t inner = sys_arch_protect();
        sys_arch_unprotect(inner);
        sys_arch_unprotect(outer);
        EXPECT_EQ(sys_now() % 5, 0u);
    });
}

}  // namespace
