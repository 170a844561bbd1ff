// The common invocation and return, small enough to inline into the
// dispatch loop: a callee that runs in the caller's application context and
// fits in the current stack block, or in the thread's next block when the
// thread already owns it; and a return into a frame whose saved context is
// the kernel's, in the same block or in the older one. Every other case (a
// block still to be taken, a first frame, a change of application context,
// a call made holding kernel monitors when those are checked, a return into
// an application frame with its liveness and isolation checks, the end of
// the thread) goes to TulvarVMEngine::invokeMethod and LLOSTV_return_method,
// which build the same frames with the same routines (activation.h); these
// functions only decline, they never half-act: nothing is written before
// every condition has been checked. Benchmark builds count each outcome
// (activation_counts.h).
//
// The running activation is the dispatch loop's: its pc, frame and
// reference window live in the loop's locals (`code`, `P`, `R`), and the
// thread record's copies are written back only where something outside the
// loop may look (the interpreter's save points). So the calls and returns
// read the caller from the locals and hand the new activation back in
// them, leaving the record alone.
//
// The quick call, the one made on nearly every invocation, tests a single
// bound instead of its conditions one by one: the call floor, the least
// free space its activation may leave in the block (quick_call_floor). It
// folds in the room in the block, the thread's first frame, the calls the
// feature rules check while kernel monitors are held, and the stack meter,
// which a quick call never changes: a floor of kNoQuickCall (or a floor the
// call goes below) sends it to the paths that look at each condition. The
// loop keeps the floor beside its other copies of the thread's state and
// takes it again wherever it reloads them from the record; the paths below
// that change the block or the meter hand back the new one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vm/core/engine/activation.h"
#include "vm/core/engine/activation_counts.h"
#include "vm/core/engine/feature_context.h"
#include "vm/core/engine/frame_record.h"
#include "vm/model/method_record.h"
#include "vm/core/lifecycle/feature_rules_check.h"
#include "vm/core/threads/java_stack.h"
#include "vm/core/threads/vm_thread.h"

namespace tarvelo {

[[gnu::always_inline]] inline bool declined(ActivationCount why) {
    count_activation(why);
    return false;
}

// A byte count as wide as a pointer, compared with the distance between
// two windows with no widening. kNoQuickCall is the meter's floor when it
// is about to move up as well: such a call too is settled first.
using CallFloor = std::ptrdiff_t;
inline constexpr CallFloor kNoQuickCall = kMeterMovesUp;

// The call floor of `t` running the activation `frame` (null: the thread has
// none) in its current block.
[[gnu::always_inline]] inline CallFloor quick_call_floor(const VMThread* t, const void* frame) {
    if (frame == nullptr || (t->kernelMonitorDepth != 0 && kernel_monitor_calls_checked)) return kNoQuickCall;
    return meter_floor(t->stackMeter.get(), t->currentBlock.get());
}

// Whether a callee with the header `header` (form kCompact), entered with
// the thread's receiver, must run in the receiver's application, another
// than the caller's. A static call has no receiver. The receiver's test is
// receiver_in_other_application's, written out in this one expression: so
// the compiler lays out every quick call one instruction shorter.
template <bool kCompact, bool kMayHaveReceiver>
[[gnu::always_inline]] inline bool enters_other_application(const VMThread* t, const std::uint8_t* header) {
    return kMayHaveReceiver && !image::HeaderForm<kCompact>::keep_context(header) && t->thisObject != 0 &&
           object_owner_feature(t->thisObject) != t->ownerFeature;
}

// The free bytes an activation leaves in its block: from its top reference
// register (`refTop`) up to its lowest primitive register, `primBelow`
// words under its frame record at `frame` (added on the reference side:
// one instruction fewer on the common path).
[[gnu::always_inline]] inline std::ptrdiff_t activation_room(const std::uint8_t* frame, const word_t* refTop,
                                                             std::uint32_t primBelow) {
    return reinterpret_cast<std::intptr_t>(frame) -
           (reinterpret_cast<std::intptr_t>(refTop) + 4 * static_cast<std::intptr_t>(primBelow));
}

enum class QuickCall {
    kMade,
    kNoRoom,  // the activation does not fit in the current block
    kOther,   // below the floor with room, or into another application
};

// The quick call of a method whose header, at `header`, has the form
// `kCompact`. The header's counts become the new activation's addresses
// first: fewer values for the dispatch loop to keep across the test.
template <bool kCompact, bool kMayHaveReceiver>
[[gnu::always_inline]] inline QuickCall quick_call_shaped(VMThread* t, const std::uint8_t* header, word_t method,
                                                          word_t* refArgs, std::int32_t* primTop, word_t returnPc,
                                                          CallFloor floor, const std::uint8_t** code,
                                                          std::int32_t** P, word_t** R) {
    using Form = image::HeaderForm<kCompact>;
    std::uint8_t* const frameBytes = byte_address(primTop) - 4u * Form::frame_words(header);
    word_t* const refWindow = refArgs + Form::ref_base(header);
    word_t* const refTop = refWindow + Form::refs_above(header);
    const std::ptrdiff_t free = activation_room(frameBytes, refTop, Form::prim_below(header));
    if (free < floor)
        return free < 0 ? QuickCall::kNoRoom : QuickCall::kOther;
    if (enters_other_application<kCompact, kMayHaveReceiver>(t, header)) [[unlikely]]
        return QuickCall::kOther;
    count_activation(ActivationCount::kInlineCall);

    clear_reference_slots(refArgs + Form::ref_args(header), refTop);
    FrameRecord* const caller = reinterpret_cast<FrameRecord*>(*P);
    const word_t context = t->ownerFeature;
    caller->savedContext = context;
    auto* const frame = reinterpret_cast<FrameRecord*>(frameBytes);
    write_frame_record(frame, caller_distance_flags(caller, frameBytes), caller_ref_delta(*R, refWindow),
                       returnPc, method, context);
    *code = to_ptr<const std::uint8_t>(method + Form::kCodeOffset);
    *P = frame->prim();
    *R = refWindow;
    return QuickCall::kMade;
}

// Enters `method` with its kept reference arguments at `refArgs` and its
// primitive arguments just below `primTop`, returning to `returnPc`, from
// the activation whose frame and window are `P` and `R`, when the callee's
// activation leaves at least `floor` bytes free in the block (the loop's
// call floor). Made: `code`, `P`, `R` hold the callee's pc, frame and
// window. Otherwise the thread and the locals are untouched, and
// finish_inline_call goes on.
// `kMayHaveReceiver` false: a static call, whose thread's receiver is null.
template <bool kMayHaveReceiver = true>
[[gnu::always_inline]] inline QuickCall quick_call(VMThread* t, word_t method, word_t* refArgs, std::int32_t* primTop,
                                                   word_t returnPc, CallFloor floor, const std::uint8_t** code,
                                                   std::int32_t** P, word_t** R) {
    const std::uint8_t* header = image::method_header_bytes(to_ptr<const void>(method));
    if (!image::is_compact_header(header))
        return quick_call_shaped<false, kMayHaveReceiver>(t, header, method, refArgs, primTop, returnPc, floor, code,
                                                          P, R);
    return quick_call_shaped<true, kMayHaveReceiver>(t, header, method, refArgs, primTop, returnPc, floor, code, P,
                                                     R);
}

// A call the floor or the receiver turned away although it fits in the
// block (at most once per new least free space or block the meter moves
// to, out of line): the engine's when the thread has no frame, holds kernel
// monitors the rules check, or the callee runs in another application (-1);
// otherwise the stack meter takes the activation and the new floor, which
// the quick call then passes, is returned.
CallFloor settle_quick_call(VMThread* t, word_t method, word_t* refArgs, std::int32_t* primTop, const std::int32_t* P);

// The thread's owned block just above `block`: most often its newest.
[[gnu::always_inline]] inline StackBlock* next_owned_block(const VMThread* t, const StackBlock* block) {
    StackBlock* const top = t->topBlock.get();
    if (top->link.get() == block) [[likely]]
        return top;
    return owned_block_above(top, block);
}

// The call into the thread's next block, when it owns it already, with the
// caller's position saved in the block it leaves and the arguments moved.
// The floor (`floor`, not kNoQuickCall) has settled the thread's first
// frame and the kernel monitors; the application is checked here. `floor`
// becomes the new block's.
template <bool kCompact>
[[gnu::always_inline]] inline bool quick_call_across_shaped(VMThread* t, const std::uint8_t* header, word_t method,
                                                            word_t* refArgs, std::int32_t* primTop, word_t returnPc,
                                                            CallFloor* floor, const std::uint8_t** code,
                                                            std::int32_t** P, word_t** R) {
    using Form = image::HeaderForm<kCompact>;
    if (enters_other_application<kCompact, true>(t, header)) return declined(ActivationCount::kCallOtherApplication);
    StackBlock* const block = t->currentBlock.get();
    StackBlock* const next = next_owned_block(t, block);
    if (next == nullptr) return declined(ActivationCount::kCallNoRoom);
    const std::uint32_t frameWords = Form::frame_words(header);
    const std::uint32_t keptRefs = Form::ref_args(header);
    word_t* const ref = next->firstRef();
    std::uint8_t* const frameBytes = next->end() - 4u * frameWords;
    word_t* const refWindow = ref + Form::ref_base(header);
    word_t* const refTop = refWindow + Form::refs_above(header);
    const std::ptrdiff_t free = activation_room(frameBytes, refTop, Form::prim_below(header));
    // A frame larger than a block is the engine's to refuse.
    if (free < 0) return declined(ActivationCount::kCallNoRoom);
    count_activation(ActivationCount::kInlineCallAcross);

    auto* const caller = reinterpret_cast<FrameRecord*>(*P);
    // A floor other than kNoQuickCall: the thread has a frame.
    if (caller == nullptr) __builtin_unreachable();
    auto* const frame = reinterpret_cast<FrameRecord*>(frameBytes);
    enter_next_block(block, next, caller, to_word(*R), byte_address(refArgs), byte_address(primTop), keptRefs,
                     frame->prim() + image::kFrameRecordWords);
    JavaStackMeter* const meter = t->stackMeter.get();
    meter_activation(meter, next, static_cast<std::int32_t>(free));
    // The meter watches this block now, unless it watches a newer one
    // (it never watches one below the running block: it moves up with the
    // call that enters a block).
    *floor = meter->block.get() == next ? meter->leastFree : 0;
    clear_reference_slots(ref + keptRefs, refTop);
    const word_t context = t->ownerFeature;
    caller->savedContext = context;
    t->currentBlock.set(next);
    write_frame_record(frame, kFrameNewBlock, 0, returnPc, method, context);
    *code = to_ptr<const std::uint8_t>(method + Form::kCodeOffset);
    *P = frame->prim();
    *R = refWindow;
    return true;
}

// A call quick_call found no room for, under a floor `floor` other than
// kNoQuickCall (which leaves it to settle_quick_call and the engine: no
// frame yet, kernel monitors held, or a meter to move up, which a call
// without room never finds, as the meter moves up with the call that
// enters a block).
[[gnu::always_inline]] inline bool quick_call_across(VMThread* t, word_t method, word_t* refArgs,
                                                     std::int32_t* primTop, word_t returnPc, CallFloor* floor,
                                                     const std::uint8_t** code, std::int32_t** P, word_t** R) {
    const std::uint8_t* header = image::method_header_bytes(to_ptr<const void>(method));
    if (!image::is_compact_header(header))
        return quick_call_across_shaped<false>(t, header, method, refArgs, primTop, returnPc, floor, code, P, R);
    return quick_call_across_shaped<true>(t, header, method, refArgs, primTop, returnPc, floor, code, P, R);
}

// What follows a quick call that was not made (`first`), under the floor
// `floor`: the call into the next block, or the settled call, quick again;
// false leaves the call to the engine, with the thread and the locals as
// they were (but for the meter, when settling took the activation and the
// engine takes it again, which leaves it the same).
[[gnu::always_inline]] inline bool finish_inline_call(QuickCall first, VMThread* t, word_t method, word_t* refArgs,
                                                      std::int32_t* primTop, word_t returnPc, CallFloor* floor,
                                                      const std::uint8_t** code, std::int32_t** P, word_t** R) {
    if (first == QuickCall::kNoRoom && *floor != kNoQuickCall)
        return quick_call_across(t, method, refArgs, primTop, returnPc, floor, code, P, R);
    const CallFloor settled = settle_quick_call(t, method, refArgs, primTop, *P);
    if (settled < 0) return false;
    *floor = settled;
    return quick_call(t, method, refArgs, primTop, returnPc, settled, code, P, R) == QuickCall::kMade;
}

// Prepares the resumption of a caller (its header's counts `cs`, its
// reference window `callerRef`): its receiver, the reference slots from
// `lowest` up to the top of its window cleared, and the kernel's context,
// as the callers of the inline return are all the kernel's.
[[gnu::always_inline]] inline void resume_kernel_caller(VMThread* t, const ResumeShape& cs, word_t* callerRef,
                                                        word_t* lowest) {
    restore_receiver(t, cs.refBase, callerRef);
    clear_reference_slots(lowest, callerRef + cs.refsAbove);
    t->ownerFeature = 0;
}

// The return of an activation that opened its block, into the older block
// (the current block's link). Such a frame, unless it is the thread's
// first, was entered from a caller in the older block, whose position the
// call saved there. `floor` becomes the older block's: the meter watches
// the block returned from or a newer one, never the older block (it moved
// up with the call that entered the block) nor one below it, so only kernel
// monitors, which keep the floor at kNoQuickCall, hold it above none.
[[gnu::always_inline]] inline bool return_to_older_block(VMThread* t, FrameRecord* frame, word_t* lowest,
                                                         const std::uint8_t** code, std::int32_t** P, word_t** R,
                                                         CallFloor* floor) {
    if ((frame->flags & kFrameFirst) != 0) return declined(ActivationCount::kReturnThreadBottom);
    StackBlock* const block = t->currentBlock.get();
    StackBlock* const older = block->link.get();
    FrameRecord* const caller = saved_caller(older);
    if (caller->savedContext != 0) return declined(ActivationCount::kReturnIntoApplication);
    count_activation(ActivationCount::kInlineReturnAcross);
    // The return is made from here on: the older block is the thread's
    // again (stored at once, which the compiler lays out shorter).
    t->currentBlock.set(older);

    // The frame that opened the block ends at the block's end, which gives
    // its primitive bytes without a second header to read.
    const std::ptrdiff_t primBytes = block->end() - (byte_address(frame) + kFrameRecordBytes);
    const bool returnsRef = image::header_returns_ref(image::method_header_bytes(to_ptr<const void>(frame->method)));
    const ResumeShape cs = resume_shape(caller->method);
    word_t* const refArgs = saved_ref_args(older);
    return_result_across(returnsRef, primBytes, block, refArgs, saved_prim_top(older), caller->prim() - cs.primBelow);
    lowest = slot_in_older_block(block, refArgs, lowest);
    word_t* const callerRef = saved_ref_window(older);
    resume_kernel_caller(t, cs, callerRef, lowest);
    // The empty asm on the rare arm keeps the compiler from making the test
    // a load, a conditional move and a store of the floor, which the
    // dispatch loop keeps in memory: a compare with it and one store do.
    if (*floor != kNoQuickCall) [[likely]]
        *floor = 0;
    else
        __asm__ volatile("");
    *code = to_ptr<const std::uint8_t>(frame->returnPc);
    *P = caller->prim();
    *R = callerRef;
    return true;
}

// Leaves the activation whose frame and window are `P` and `R`, clearing
// the reference registers from `lowest` up to the top of the caller's
// window. On success `code`, `P`, `R` hold the caller's pc, frame and
// window (the thread record's copies are left as they were) and `floor`
// the call floor there; false (the thread's first frame, or a caller in an
// application's context) leaves the thread and the locals untouched.
[[gnu::always_inline]] inline bool try_fast_return(VMThread* t, word_t* lowest, const std::uint8_t** code,
                                                   std::int32_t** P, word_t** R, CallFloor* floor) {
    auto* const frame = reinterpret_cast<FrameRecord*>(*P);
    if ((frame->flags & kFrameNewBlock) != 0) [[unlikely]]
        return return_to_older_block(t, frame, lowest, code, P, R, floor);
    FrameRecord* caller = caller_in_block(frame);
    if (caller->savedContext != 0) return declined(ActivationCount::kReturnIntoApplication);
    count_activation(ActivationCount::kInlineReturn);
    word_t* const callerRef = caller_ref_window(frame, *R);
    resume_kernel_caller(t, resume_shape(caller->method), callerRef, lowest);
    *code = to_ptr<const std::uint8_t>(frame->returnPc);
    *P = caller->prim();
    *R = callerRef;
    return true;
}

}  // namespace tarvelo
