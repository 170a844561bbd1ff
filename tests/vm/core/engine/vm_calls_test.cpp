// Calls the virtual machine makes itself (a constructor for
// Class.newInstance, an application's class initialisers, a conversion or
// target of a proxy) from a frame that keeps no outgoing registers, as a
// native's: their words go into the callee's activation once it is placed,
// never past the caller's activation first. A native whose frame ends
// exactly where the free room of its block ends keeps its frame record and
// its registers; the callee, placed in the next block, gets its words
// there; in a caller with room the callee gets them in the same block. A
// callee that takes more reference words than the call has gets nulls,
// none past its reference registers, and one that returns a reference where
// its caller keeps no word for it is refused.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "tests/vm/core/engine/stack_fixture.h"
#include "vm/core/engine/engine.h"
#include "vm/core/engine/execution_context.h"
#include "vm/core/engine/word_ptr.h"
#include "vm/core/threads/java_stack.h"
#include "vm/core/threads/vm_thread.h"

namespace {

using tarvelo::FrameRecord;
using tarvelo::StackBlock;
using tarvelo::to_word;
using tarvelo::word_t;

constexpr std::uint32_t kBlock = 512;
constexpr word_t kNativePc = 0x10000123;

using Blocks = tarvelo::test::StackBlocks<2, kBlock>;
Blocks blocks;
alignas(4) std::uint8_t native_method[12];
alignas(4) std::uint8_t callee_method[12];
alignas(8) std::uint32_t object_storage[4][2];  // header and owner words of four kernel objects
alignas(tarvelo::VMThread) unsigned char thread_storage[sizeof(tarvelo::VMThread)];
tarvelo::JavaStackMeter meter;

using Header = tarvelo::test::HeaderBytes;

// The exception a refused call raises is not made here.
word_t no_object(word_t) { return 0; }

// The native: one reference argument (its receiver's class, say) and the
// rest of its block's reference slots above its base, five frame words and
// nothing below them, so that its outgoing areas start where its frame
// record is (`roomWords` 0) or that many words lower.
Header native_header(std::uint8_t roomWords) {
    constexpr std::uint32_t kSlots = Blocks::kWords - tarvelo::image::kFrameRecordWords;
    return {0x00, 0x01, 0x01, 0x05, static_cast<std::uint8_t>(kSlots - 1 - roomWords), 0x00};
}

// Callees, full headers: returns a reference (byte 4 bit 6), kept
// references, reference base, frame words, references above, primitives
// below.
const Header kConstructor = {0x00, 0x01, 0x01, 0x05, 0x01, 0x00};   // this
const Header kCountTaker = {0x00, 0x00, 0x00, 0x07, 0x01, 0x00};    // (int): one word, one of its own
const Header kThreeRefs = {0x00, 0x03, 0x03, 0x05, 0x00, 0x00};     // (Object, Class, Feature), void
const Header kTwoRefsLong = {0x00, 0x02, 0x02, 0x07, 0x00, 0x00};   // (Object, Object, long)
const Header kReturnsRef = {0x40, 0x03, 0x03, 0x05, 0x00, 0x00};    // bind's shape

struct CallCase {
    const char* what;
    Header callee;
    std::uint8_t roomWords;  // the native's free room after its activation
    bool receiver;
    std::uint32_t refWords;  // after the receiver
    std::uint32_t primWords;
    bool crosses;
};

const CallCase kCalls[] = {
    {"a constructor, no room after the native", kConstructor, 0, true, 0, 0, true},
    {"a count, no room after the native", kCountTaker, 0, false, 0, 1, true},
    {"three references, no room after the native", kThreeRefs, 0, false, 3, 0, true},
    {"two references and a long, one word of room", kTwoRefsLong, 1, true, 1, 2, true},
    {"a constructor, room after the native", kConstructor, 60, true, 0, 0, false},
    {"a count, room after the native", kCountTaker, 60, false, 0, 1, false},
    {"two references and a long, room after the native", kTwoRefsLong, 60, true, 1, 2, false},
    {"more reference arguments than words", kThreeRefs, 0, true, 0, 0, true},
};

class VmCalls : public testing::Test {
public:
    tarvelo::VMThread& thread = *reinterpret_cast<tarvelo::VMThread*>(thread_storage);

    static StackBlock* block(int i) { return blocks.block(i); }
    static FrameRecord* native() { return blocks.frameAtEnd(0, tarvelo::image::kFrameRecordWords); }
    static word_t object(int i) { return to_word(&object_storage[i][0]); }

    // The native running at the end of the first block, the second block
    // owned by the thread already; every reference slot holds a mark.
    void prepare(const Header& callee, std::uint8_t roomWords) {
        blocks.reset(1, Blocks::kWords - tarvelo::image::kFrameRecordWords, 0x1000);
        tarvelo::test::write_method(native_method, native_header(roomWords));
        tarvelo::test::write_method(callee_method, callee);
        std::memset(object_storage, 0, sizeof object_storage);
        FrameRecord* f = native();
        tarvelo::test::thread_in_first_frame(thread_storage, f, to_word(native_method),
                                             to_word(block(0)->firstRef() + 1), block(0), block(1), kNativePc);
        f->callerRefDelta = 0x1234;
        f->returnPc = 0x10000999;
        meter.block.set(block(0));
        meter.leastFree = 10000;
        thread.stackMeter.set(&meter);
        thread.objectAllocator = tarvelo::function_word(no_object);
    }

    // The native's activation: its reference slots and its frame record.
    std::array<std::uint32_t, Blocks::kWords> nativeWords() const {
        std::array<std::uint32_t, Blocks::kWords> words{};
        std::memcpy(words.data(), block(0)->firstRef(), sizeof words);
        return words;
    }
};

TEST_F(VmCalls, TheWordsGoIntoTheCalleesActivationOnly) {
    for (const CallCase& c : kCalls) {
        prepare(c.callee, c.roomWords);
        word_t* refArgs;
        std::int32_t* primTop;
        tarvelo::TulvarVMEngine::nextWindows(&thread, &refArgs, &primTop);
        // What the native's activation holds, and the free room's marks.
        auto before = nativeWords();
        const word_t refs[3] = {object(1), object(2), object(3)};
        const std::int32_t prims[2] = {0x51, 0x52};
        const word_t receiver = c.receiver ? object(0) : 0;
        ASSERT_TRUE(tarvelo::ExecutionContext::invokeWithArgs(&thread, to_word(callee_method), receiver, prims,
                                                              c.primWords, refs, c.refWords))
            << c.what;
        const tarvelo::image::MethodHeader h = tarvelo::image::decode_method_header(callee_method);
        ASSERT_EQ(thread.frame()->method, to_word(callee_method)) << c.what;
        EXPECT_EQ(thread.currentBlock.get() != block(0), c.crosses) << c.what;
        if (c.crosses) {
            // Nothing of the first block changed but the caller's position
            // saved in its header.
            EXPECT_TRUE(nativeWords() == before) << c.what;
        } else {
            // Only the callee's own activation, past the native's.
            auto after = nativeWords();
            const std::uint32_t from = static_cast<std::uint32_t>(refArgs - block(0)->firstRef());
            const std::uint32_t to = static_cast<std::uint32_t>(reinterpret_cast<word_t*>(primTop) - block(0)->firstRef());
            for (std::uint32_t i = from; i < to; ++i) before[i] = after[i];
            EXPECT_TRUE(after == before) << c.what;
        }
        FrameRecord* f = native();
        EXPECT_EQ(f->flags, tarvelo::kFrameFirst | tarvelo::kFrameNewBlock) << c.what;
        EXPECT_EQ(f->callerRefDelta, 0x1234) << c.what;
        EXPECT_EQ(f->method, to_word(native_method)) << c.what;
        // The callee's arguments: the words in order, null for those the
        // call has none for; the primitive words from its highest register.
        const word_t* calleeRefs = tarvelo::to_ptr<word_t>(thread.refWindow) - h.ref_base;
        word_t expected[4] = {};
        std::uint32_t n = 0;
        if (c.receiver) expected[n++] = object(0);
        for (std::uint32_t i = 0; i < c.refWords; ++i) expected[n++] = refs[i];
        for (std::uint32_t i = 0; i < h.ref_args; ++i)
            EXPECT_EQ(calleeRefs[i], expected[i]) << c.what << ": argument " << i;
        for (std::uint32_t i = 0; i < c.primWords; ++i)
            EXPECT_EQ(thread.frame()->prim()[h.frame_words - 1 - i], prims[i]) << c.what << ": word " << i;
    }
}

// A header whose reference arguments outnumber its reference registers (an
// application's record) gets no more words than those registers hold: the
// words past them in the block it enters stay as they were.
TEST_F(VmCalls, NoArgumentPastTheCalleesReferenceRegisters) {
    const Header kMoreArgumentsThanRegisters = {0x00, 0x05, 0x01, 0x05, 0x00, 0x00};
    prepare(kMoreArgumentsThanRegisters, 0);
    const word_t refs[3] = {object(1), object(2), object(3)};
    ASSERT_TRUE(tarvelo::ExecutionContext::invokeWithArgs(&thread, to_word(callee_method), object(0), nullptr, 0,
                                                          refs, 3));
    ASSERT_EQ(thread.currentBlock.get(), block(1));
    EXPECT_EQ(block(1)->firstRef()[0], object(0));
    for (std::uint32_t i = 1; i < 5; ++i) EXPECT_EQ(block(1)->firstRef()[i], 0xAB001000u + i) << "slot " << i;
}

// A callee that returns a reference hands it back to the caller's first
// outgoing reference word, which a native at the end of its block does not
// have: the call is refused before anything is written, and the native's
// activation stays as it was.
TEST_F(VmCalls, AReferenceResultNeedsAWordOfTheCallersBlock) {
    prepare(kReturnsRef, 0);
    const auto before = nativeWords();
    const word_t refs[3] = {object(1), object(2), object(3)};
    EXPECT_FALSE(tarvelo::ExecutionContext::invokeWithArgs(&thread, to_word(callee_method), 0, nullptr, 0, refs, 3));
    EXPECT_TRUE(nativeWords() == before);
    EXPECT_EQ(native()->flags, tarvelo::kFrameFirst | tarvelo::kFrameNewBlock);

    prepare(kReturnsRef, 1);
    ASSERT_TRUE(tarvelo::ExecutionContext::invokeWithArgs(&thread, to_word(callee_method), 0, nullptr, 0, refs, 3));
    EXPECT_EQ(thread.currentBlock.get(), block(1));
}

}  // namespace
