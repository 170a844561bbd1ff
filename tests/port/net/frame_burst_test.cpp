// A burst of received frames longer than the "tcp/ip" thread's mailbox
// reaches lwIP whole and in order: the receive task ("lwip_rx"), which
// outranks that thread, waits for room in the mailbox instead of dropping
// what does not fit, and the frames behind wait in the controller's ring,
// also while the thread is held up by another task holding the core lock.
// The firmware's own bring-up, without a TAP device: the frames are put
// into the controller's ring by the stand-in's test control.
#include <gtest/gtest.h>

#include <cstring>

#include "FreeRTOS.h"
#include "platform/enet/enet_sim.h"
#include "platform/enet/tap_host.h"
#include "port/net/network_interfaces.h"
#include "semphr.h"
#include "task.h"
#include "tests/support/task_harness.h"

extern "C" {
#include "lwip/inet_chksum.h"
#include "lwip/netifapi.h"
#include "lwip/tcpip.h"
#include "lwip/udp.h"
}

namespace {

using tarvelo::test::run_in_task;

constexpr u16_t kPort = 7200;
constexpr int kMaxFrames = 60;  // under the ring's 64, over the pool's 48 buffers
constexpr std::size_t kFrameLength = 14 + 20 + 8 + 4;

// What the UDP receive callback saw, on the "tcp/ip" thread.
struct Received {
    int count = 0;
    int expected = 0;
    std::uint32_t order[kMaxFrames]{};
    SemaphoreHandle_t all = nullptr;
};
Received received;

void on_datagram(void*, struct udp_pcb*, struct pbuf* p, const ip_addr_t*, u16_t) {
    std::uint32_t index = 0;
    if (pbuf_copy_partial(p, &index, sizeof index, 0) == sizeof index && received.count < kMaxFrames) {
        received.order[received.count] = index;
    }
    pbuf_free(p);
    if (++received.count == received.expected) xSemaphoreGive(received.all);
}

void put16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

// A UDP datagram from 192.0.2.1 to the interface's address and kPort,
// carrying its index.
void make_frame(std::uint8_t (&frame)[kFrameLength], std::uint32_t index) {
    std::memset(frame, 0, sizeof frame);
    std::memcpy(frame, g_netif1.hwaddr, 6);
    const std::uint8_t source_mac[6] = {0x02, 0, 0, 0, 0, 1};
    std::memcpy(frame + 6, source_mac, 6);
    put16(frame + 12, 0x0800);
    std::uint8_t* ip = frame + 14;
    ip[0] = 0x45;
    put16(ip + 2, 20 + 8 + 4);
    put16(ip + 4, static_cast<std::uint16_t>(index));
    ip[8] = 64;
    ip[9] = 17;
    const std::uint8_t source[4] = {192, 0, 2, 1};
    const std::uint8_t destination[4] = {192, 0, 2, 50};
    std::memcpy(ip + 12, source, 4);
    std::memcpy(ip + 16, destination, 4);
    const u16_t sum = inet_chksum(ip, 20);  // in the header's byte order
    std::memcpy(ip + 10, &sum, 2);
    std::uint8_t* udp = ip + 20;
    put16(udp, 7300);
    put16(udp + 2, kPort);
    put16(udp + 4, 8 + 4);  // checksum 0: none
    std::memcpy(udp + 8, &index, sizeof index);
}

struct BurstCase {
    const char* name;
    int frames;
    // Whether this task holds lwIP's core lock while the burst arrives and
    // for a while after: the "tcp/ip" thread then takes one message and
    // waits for the lock, and the receive task waits for room meanwhile.
    bool core_locked;
};

const BurstCase kCases[] = {
    {"a burst while the thread waits behind the receive task", kMaxFrames, false},
    {"a burst while the thread waits for the core lock", kMaxFrames, true},
};

// lwIP is started once per process: one test, the cases in turn.
TEST(FrameBurst, EveryFrameOfABurstLongerThanTheMailboxReachesLwip) {
    // This task runs at the receive task's priority, so the receive task
    // cannot run before this task waits: each burst is whole in the ring
    // before the first of its frames is taken.
    run_in_task(
        [] {
            ASSERT_EQ(llnet_lwip_init(), 0);
            received.all = xSemaphoreCreateBinary();
            ASSERT_NE(received.all, nullptr);
            ip4_addr_t address;
            ip4_addr_t mask;
            IP4_ADDR(&address, 192, 0, 2, 50);
            IP4_ADDR(&mask, 255, 255, 255, 0);
            ASSERT_EQ(netifapi_netif_set_addr(&g_netif1, &address, &mask, IP4_ADDR_ANY4), ERR_OK);
            LOCK_TCPIP_CORE();
            struct udp_pcb* pcb = udp_new();
            const err_t bound = pcb != nullptr ? udp_bind(pcb, IP_ADDR_ANY, kPort) : static_cast<err_t>(ERR_MEM);
            if (bound == ERR_OK) udp_recv(pcb, on_datagram, nullptr);
            UNLOCK_TCPIP_CORE();
            ASSERT_EQ(bound, ERR_OK);
            static_assert(kMaxFrames > TCPIP_MBOX_SIZE, "the burst must not fit the mailbox");

            std::uint32_t next = 0;
            for (const BurstCase& c : kCases) {
                SCOPED_TRACE(c.name);
                received.count = 0;
                received.expected = c.frames;
                const std::uint32_t first = next;
                if (c.core_locked) LOCK_TCPIP_CORE();
                for (int i = 0; i < c.frames; ++i) {
                    std::uint8_t frame[kFrameLength];
                    make_frame(frame, next++);
                    ASSERT_TRUE(tarvelo::enet::frame_arrives(frame, sizeof frame));
                }
                if (c.core_locked) {
                    vTaskDelay(pdMS_TO_TICKS(500));
                    EXPECT_EQ(received.count, 0);
                    UNLOCK_TCPIP_CORE();
                }
                // Virtual time: the wait ends at once when every frame is
                // in, else when every task waits and the clock jumps.
                EXPECT_EQ(xSemaphoreTake(received.all, pdMS_TO_TICKS(2000)), pdTRUE);
                EXPECT_EQ(received.count, c.frames);
                for (int i = 0; i < received.count && i < c.frames; ++i) {
                    EXPECT_EQ(received.order[i], first + static_cast<std::uint32_t>(i));
                }
            }
            EXPECT_EQ(tap_host::dropped(), 0u);  // the ring had room for every frame
        },
        9);
}

}  // namespace
