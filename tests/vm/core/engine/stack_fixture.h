// What the engine's tests of frames build alike: stack blocks in static
// memory (below 4 GiB, as every address the virtual machine keeps in a
// word), method records made of their header bytes, and a thread stopped in
// its first frame.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/address.h"
#include "vm/core/engine/frame_record.h"
#include "vm/core/threads/java_stack.h"
#include "vm/core/threads/vm_thread.h"
#include "vm/model/method_record.h"

namespace tarvelo::test {

// Bytes +4 .. +9 of a method record: its header (a compact one is the first
// byte alone).
using HeaderBytes = std::array<std::uint8_t, 6>;

// The 12-byte method record at `method`: no class word, header `h`.
inline void write_method(std::uint8_t (&method)[12], const HeaderBytes& h) {
    std::memset(method, 0, sizeof method);
    std::memcpy(method + 4, h.data(), h.size());
}

// `N` stack blocks of `kBytes` each.
template <int N, std::uint32_t kBytes = 512>
struct StackBlocks {
    // The words of a block after its header.
    static constexpr std::uint32_t kWords = (kBytes - sizeof(StackBlock)) / 4;

    alignas(8) std::uint8_t bytes[N][kBytes];

    StackBlock* block(int i) { return reinterpret_cast<StackBlock*>(bytes[i]); }
    // The frame record of a frame of `frameWords` words at the end of block `i`.
    FrameRecord* frameAtEnd(int i, std::uint32_t frameWords) {
        return reinterpret_cast<FrameRecord*>(bytes[i] + kBytes - 4 * frameWords);
    }

    // All zero but the first `marked` words of every block, which hold
    // 0xAB000000 + `stride` * block + slot so that a write or a clearing
    // shows; blocks 0 to `top` owned as a thread owns them (size, index, and
    // the link to the block below).
    void reset(int top, std::uint32_t marked, std::uint32_t stride) {
        std::memset(bytes, 0, sizeof bytes);
        for (int b = 0; b < N; ++b) {
            for (std::uint32_t i = 0; i < marked; ++i) block(b)->firstRef()[i] = 0xAB000000u + stride * b + i;
            if (b <= top) {
                block(b)->size = kBytes;
                block(b)->index = static_cast<std::uint16_t>(b);
                block(b)->link.set(b > 0 ? block(b - 1) : nullptr);
            }
        }
    }
};

// A thread record made afresh in `storage`, stopped at `pc` in `frame`, its
// first frame (of `method`, with the reference window `refWindow`), in block
// `current` of those up to `top`.
inline VMThread& thread_in_first_frame(unsigned char (&storage)[sizeof(VMThread)], FrameRecord* frame,
                                       word_t method, word_t refWindow, StackBlock* current, StackBlock* top,
                                       word_t pc) {
    auto& thread = *new (storage) VMThread{};
    frame->flags = kFrameFirst | kFrameNewBlock;
    frame->method = method;
    thread.currentFrame = to_word(frame);
    thread.refWindow = refWindow;
    thread.currentBlock.set(current);
    thread.topBlock.set(top);
    thread.pc = pc;
    return thread;
}

}  // namespace tarvelo::test
