// The layout of activations in a thread's stack blocks, written and undone
// by one set of routines that both the engine's invocation and return
// (invocation.cpp) and the dispatch loop's inline call and return
// (activation_fast_path.h) use: the stack meter, the move of a call into
// the next block and of a result back out of it, the frame record and the
// thread's view of the running activation. All inline: the dispatch loop
// runs them on every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vm/core/engine/feature_context.h"
#include "vm/core/engine/frame_record.h"
#include "vm/model/method_record.h"
#include "vm/core/threads/java_stack.h"
#include "vm/core/threads/vm_thread.h"

namespace tarvelo {

[[gnu::always_inline]] inline std::uint8_t* byte_address(void* p) { return static_cast<std::uint8_t*>(p); }

// Nulls the reference slots [from, to): usually none to three, so plain
// stores (the interpreter is compiled so that such loops do not become
// calls to memset, which would cost more than the stores themselves).
[[gnu::always_inline]] inline void clear_reference_slots(word_t* from, word_t* to) {
    for (; from < to; ++from) *from = 0;
}

[[gnu::always_inline]] inline void copy_words(word_t* to, const word_t* from, std::uint32_t n) {
    for (word_t* const end = to + n; to < end; ++to, ++from) *to = *from;
}

// Copies the words just below `from` to just below `to`, down to `lowest`:
// a call's primitive arguments into the block it enters, where its frame
// record (five words) lies just below them. Two words are copied whatever
// their count, in one eight-byte move (a test for each would cost more,
// and so would two moves): those below `lowest` land in that record, whose
// fields are written before anything reads them, and those read past the
// caller's outgoing words lie in its block all the same (its header or
// reference area).
[[gnu::always_inline]] inline void copy_words_below(std::int32_t* to, const std::int32_t* from,
                                                    const std::int32_t* lowest) {
    std::memcpy(to - 2, from - 2, 8);
    for (to -= 3, from -= 3; to >= lowest; --to, --from) *to = *from;
}

// The free bytes an activation with the header `h` leaves in its block with
// its reference area at `ref` and its primitive top at `top`; negative when
// it does not fit.
[[gnu::always_inline]] inline std::ptrdiff_t room_left(const image::MethodHeader& h, const std::uint8_t* ref,
                                                       const std::uint8_t* top) {
    return (top - h.prim_bytes()) - (ref + h.ref_bytes());
}

// Whether the thread's receiver belongs to another application than the
// code that runs: a call on it runs in the receiver's (unless the callee
// keeps its caller's context).
[[gnu::always_inline]] inline bool receiver_in_other_application(const VMThread* t) {
    return t->thisObject != 0 && object_owner_feature(t->thisObject) != t->ownerFeature;
}

// The stack meter on entering an activation with `freeBytes` to spare in
// `block`: it keeps the least free space seen in the block it watches, and
// moves up to a block entered from that one. Calls made in blocks below
// the watched one leave it as it is.
[[gnu::always_inline]] inline void meter_activation(JavaStackMeter* meter, StackBlock* block, std::int32_t freeBytes) {
    if (meter->block.get() == block) {
        if (freeBytes < meter->leastFree) meter->leastFree = freeBytes;
    } else if (block->link.get() == meter->block.get()) {
        meter->block.set(block);
        meter->leastFree = freeBytes;
    }
}

// The least free space an activation entered in `block` may leave without
// changing the meter: its least free space seen when it watches `block`,
// none when it watches the block below (the meter moves up at the next
// activation), else any.
inline constexpr std::int32_t kMeterMovesUp = INT32_MAX;
[[gnu::always_inline]] inline std::int32_t meter_floor(const JavaStackMeter* meter, const StackBlock* block) {
    const StackBlock* const watched = meter->block.get();
    if (watched == block) return meter->leastFree > 0 ? meter->leastFree : 0;
    return block->link.get() == watched ? kMeterMovesUp : 0;
}

// Saves in the header of `block` the position of a caller that leaves it
// for the next block at a call (`caller` null: the thread had no frame):
// its frame, its window and its outgoing areas `ref` and `top`, where the
// return brings the result back.
[[gnu::always_inline]] inline void save_caller_position(StackBlock* block, FrameRecord* caller,
                                                        word_t callerRefWindow, std::uint8_t* ref,
                                                        std::uint8_t* top) {
    const word_t base = to_word(block);
    block->savedFrame = static_cast<std::uint16_t>(caller != nullptr ? to_word(caller) - base : 0);
    block->savedRefWindow = static_cast<std::uint16_t>(caller != nullptr ? callerRefWindow - base : 0);
    block->savedPrimTop = static_cast<std::uint16_t>((to_word(top) - base) / 4);
    block->savedRefArgs = static_cast<std::uint16_t>((to_word(ref) - base) / 4);
}

// Leaves `block` for `next` at a call: the caller's position goes into the
// header of `block`, and the kept reference arguments at `ref` and the
// primitive words just below `top` move to the start of the windows of
// `next`, the latter down to the callee's lowest primitive word there,
// `calleePrim` (just above its frame record).
[[gnu::always_inline]] inline void enter_next_block(StackBlock* block, StackBlock* next, FrameRecord* caller,
                                                    word_t callerRefWindow, std::uint8_t* ref, std::uint8_t* top,
                                                    std::uint32_t keptRefs, const std::int32_t* calleePrim) {
    save_caller_position(block, caller, callerRefWindow, ref, top);
    copy_words(next->firstRef(), reinterpret_cast<const word_t*>(ref), keptRefs);
    copy_words_below(reinterpret_cast<std::int32_t*>(next->end()), reinterpret_cast<const std::int32_t*>(top),
                     calleePrim);
}

// The caller's position saved in `older` when a call left it for a newer
// block: whether the thread had a frame then, its frame record, its
// reference window and its outgoing areas.
[[gnu::always_inline]] inline bool has_saved_caller(const StackBlock* older) {
    return older != nullptr && older->savedFrame != 0;
}
[[gnu::always_inline]] inline FrameRecord* saved_caller(StackBlock* older) {
    return reinterpret_cast<FrameRecord*>(older->bytes() + older->savedFrame);
}
[[gnu::always_inline]] inline word_t* saved_ref_window(StackBlock* older) {
    return reinterpret_cast<word_t*>(older->bytes() + older->savedRefWindow);
}
[[gnu::always_inline]] inline word_t* saved_ref_args(StackBlock* older) {
    return reinterpret_cast<word_t*>(older->bytes()) + older->savedRefArgs;
}
[[gnu::always_inline]] inline std::int32_t* saved_prim_top(StackBlock* older) {
    return reinterpret_cast<std::int32_t*>(older->bytes()) + older->savedPrimTop;
}

// The result of an activation that opened `block` (its `primBytes` bytes
// of primitive words at the block's end), handed back over the border to
// its caller's outgoing areas (`refArgs`, and the primitive words below
// `primTop`): the reference result, or up to two primitive words, no more
// than the callee has and the caller's window holds there (the lesser of
// the two counts, in bytes, decides: no division).
[[gnu::always_inline]] inline void return_result_across(bool returnsRef, std::ptrdiff_t primBytes, StackBlock* block,
                                                        word_t* refArgs, std::int32_t* primTop,
                                                        const std::int32_t* callerLowest) {
    if (returnsRef) {
        refArgs[0] = block->firstRef()[0];
        return;
    }
    const std::ptrdiff_t roomBytes = byte_address(primTop) - reinterpret_cast<const std::uint8_t*>(callerLowest);
    const std::ptrdiff_t bytes = primBytes < roomBytes ? primBytes : roomBytes;
    const auto* result = reinterpret_cast<const std::int32_t*>(block->end());
    if (bytes >= 4) {
        primTop[-1] = result[-1];
        if (bytes >= 8) primTop[-2] = result[-2];
    }
}

// The slot of the caller's block that stands for `slot` of an activation
// that opened `block`: its reference area began at the block's first slot
// and, in the caller's block, at `refArgs`.
[[gnu::always_inline]] inline word_t* slot_in_older_block(StackBlock* block, word_t* refArgs, word_t* slot) {
    return reinterpret_cast<word_t*>(byte_address(refArgs) + (byte_address(slot) - byte_address(block->firstRef())));
}

// Writes the frame record at `frame`.
[[gnu::always_inline]] inline void write_frame_record(FrameRecord* frame, std::uint16_t flags,
                                                      std::int16_t callerRefDelta, word_t returnPc, word_t method,
                                                      word_t context) {
    frame->flags = flags;
    frame->callerRefDelta = callerRefDelta;
    frame->returnPc = returnPc;
    frame->method = method;
    frame->featureContext = context;
    // savedContext: written by the activation's first call, before anything
    // reads it (the innermost activation's context is the thread's).
}

// Makes `frame`, with reference window `refWindow`, the thread's running
// activation at `pc`.
[[gnu::always_inline]] inline void resume_activation(VMThread* t, FrameRecord* frame, word_t* refWindow, word_t pc) {
    t->pc = pc;
    t->currentFrame = to_word(frame);
    t->refWindow = to_word(refWindow);
}

// Writes the frame record at `frame` and makes that activation the
// thread's running one.
[[gnu::always_inline]] inline void begin_activation(VMThread* t, FrameRecord* frame, std::uint16_t flags,
                                                    std::int16_t callerRefDelta, word_t returnPc, word_t method,
                                                    word_t context, word_t* refWindow, word_t pc) {
    write_frame_record(frame, flags, callerRefDelta, returnPc, method, context);
    resume_activation(t, frame, refWindow, pc);
}

// The frame flags and reference delta of an activation at `frame` (window
// base `refWindow`) made in the caller's block.
[[gnu::always_inline]] inline std::uint16_t caller_distance_flags(FrameRecord* caller, std::uint8_t* frame) {
    return static_cast<std::uint16_t>((byte_address(caller) - frame) & kFrameCallerDistanceMask);
}
[[gnu::always_inline]] inline std::int16_t caller_ref_delta(word_t* callerRefWindow, word_t* refWindow) {
    return static_cast<std::int16_t>(byte_address(callerRefWindow) - byte_address(refWindow));
}

// The caller of an activation made in the caller's block, and its window.
[[gnu::always_inline]] inline FrameRecord* caller_in_block(FrameRecord* frame) {
    return reinterpret_cast<FrameRecord*>(byte_address(frame) + (frame->flags & kFrameCallerDistanceMask));
}
[[gnu::always_inline]] inline word_t* caller_ref_window(FrameRecord* frame, word_t* refWindow) {
    return reinterpret_cast<word_t*>(byte_address(refWindow) + frame->callerRefDelta);
}

// The counts of a method's header that its resumption needs: the
// reference registers below and above its base, and the primitive
// registers below its frame record.
struct ResumeShape {
    std::uint32_t refBase;
    std::uint32_t refsAbove;
    std::uint32_t primBelow;
};

template <bool kCompact>
[[gnu::always_inline]] inline ResumeShape resume_shape_as(const std::uint8_t* header) {
    using Form = image::HeaderForm<kCompact>;
    return {Form::ref_base(header), Form::refs_above(header), Form::prim_below(header)};
}

[[gnu::always_inline]] inline ResumeShape resume_shape(word_t method) {
    // The caller of a return: it made a call, which leaf methods, the only
    // ones with compact headers in a linked image, do not.
    const std::uint8_t* header = image::method_header_bytes(to_ptr<const void>(method));
    if (!image::is_compact_header(header)) [[likely]]
        return resume_shape_as<false>(header);
    return resume_shape_as<true>(header);
}

// The receiver of the method resumed with reference window `callerRef`
// (`refBase` registers below its base), when it has one.
[[gnu::always_inline]] inline void restore_receiver(VMThread* t, std::uint32_t refBase, word_t* callerRef) {
    if (refBase > 0) t->thisObject = callerRef[-static_cast<std::int32_t>(refBase)];
}

}  // namespace tarvelo
