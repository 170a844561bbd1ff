/*
 * Gives natives and the engine access to the current frame's arguments and result slots, a
 * per-thread stack of local references, exception creation with a filled stack trace, the work
 * that follows a native call, and calls back into Java. Primitive words sit in the frame's prim()
 * area and references just below refWindow, counted by the method header's ref_base. throwNew
 * allocates the exception and holds it in a local reference while the trace array is allocated and
 * filled, then makes it pending only if nothing else became pending meanwhile. Calls into Java are
 * placed either directly in the next windows or above the thread's call wrapper.
 */
#include "vm/core/engine/execution_context.h"

#include <cstring>

#include "platform/board/debug_console.h"
#include "platform/halt.h"
#include "vm/core/engine/engine.h"
#include "vm/core/engine/java_objects.h"
#include "vm/core/engine/memory_binding.h"
#include "vm/core/engine/native_interface.h"
#include "vm/core/engine/object_access.h"
#include "vm/core/lifecycle/ostrevan.h"
#include "vm/core/engine/runtime_prelude.h"
#include "vm/core/threads/schedule_context.h"
#include "vm/core/engine/string_factory.h"
#include "vm/model/type_record.h"
#include "vm/core/threads/vm_thread.h"

namespace tarvelo {

namespace {

// A native exception's message is cut to this many bytes.
constexpr std::int32_t kMaxNativeMessage = 512;

image::MethodHeader current_header(VMThread* t) { return method_header(t->frame()->method); }

}  // namespace

// --- Arguments ------------------------------------------------------------------------------

std::int32_t* ExecutionContext::primArgs(VMThread* t) { return t->frame()->prim(); }

word_t* ExecutionContext::refArgs(VMThread* t) { return to_ptr<word_t>(t->refWindow); }

std::int64_t ExecutionContext::longArg(VMThread* t, std::int32_t reg) { return load_pair(primArgs(t) + reg); }

std::uint32_t ExecutionContext::refArgCount(VMThread* t) { return current_header(t).ref_base; }

// References lie below refWindow, so argument i maps to a negative offset: with ref_base 3, i = 0
// reads refWindow[-3] and i = 2 reads refWindow[-1].
word_t ExecutionContext::refArg(VMThread* t, std::int32_t i) {
    return refArgs(t)[i - static_cast<std::int32_t>(refArgCount(t))];
}

// --- Results --------------------------------------------------------------------------------

std::int32_t ExecutionContext::returnInt(VMThread* t, std::int32_t value) {
    // The result goes in the frame's last primitive word: frame_words 6 writes prim[5] and returns
    // 6.
    std::int32_t slot = current_header(t).frame_words;
    primArgs(t)[slot - 1] = value;
    return slot;
}

// Here `index` is used as it stands, with no ref_base offset, unlike refArg.
void ExecutionContext::returnInt(VMThread* t, std::int32_t slot, std::int32_t value) { primArgs(t)[slot - 1] = value; }

void ExecutionContext::returnLong(VMThread* t, std::int64_t value) {
    returnLong(t, current_header(t).frame_words, value);
}

// A long fills the two words that end at `slot`: slot 6 writes prim[4] and prim[5].
void ExecutionContext::returnLong(VMThread* t, std::int32_t slot, std::int64_t value) {
    store_pair(primArgs(t) + slot - 2, value);
}

void ExecutionContext::returnFloat(VMThread* t, float value) {
    // The float's bits are copied with memcpy and returned through the int slot.
    std::int32_t bits;
    std::memcpy(&bits, &value, 4);
    returnInt(t, bits);
}

void ExecutionContext::returnDouble(VMThread* t, double value) {
    returnDouble(t, current_header(t).frame_words, value);
}

void ExecutionContext::returnDouble(VMThread* t, std::int32_t slot, double value) {
    std::int64_t bits;
    std::memcpy(&bits, &value, 8);
    returnLong(t, slot, bits);
}

// `index` counts from refWindow upward, with no ref_base offset, unlike refArg.
void ExecutionContext::returnRef(VMThread* t, std::int32_t index, word_t value) { refArgs(t)[index] = value; }

// --- Local references ---------------------------------------------------------------------

word_t* ExecutionContext::pushLocalRef(VMThread* t, word_t value) {
    std::uint32_t capacity = counted_length(t->localRefs);
    // localRefTop is -1 when the stack is empty, so the new index is top + 1: with capacity 4, top
    // 2 may push into index 3, and top 3 halts.
    if (t->localRefTop + 1 >= static_cast<std::int32_t>(capacity)) {
        // Natives hold at most two and the virtual machine's own exception
        // and string creation two more: more is a fault of the VM itself.
        DbgConsole_Printf("Native local-reference stack overflow\n");
        platform_halt(TARVELO_EXIT_HALTED);
    }
    ++t->localRefTop;
    word_t* slot = counted_words(t->localRefs) + t->localRefTop;
    *slot = value;
    return slot;
}

// Zeroes `slot` and every slot above it up to localRefTop, so no stale references stay in the
// array. Top then becomes one below `slot`. A slot already above the top changes nothing.
void ExecutionContext::popLocalRefsTo(VMThread* t, word_t* slot) {
    word_t* base = counted_words(t->localRefs);
    std::int32_t index = static_cast<std::int32_t>(slot - base);
    for (std::int32_t i = index; i <= t->localRefTop; ++i) base[i] = 0;
    if (index <= t->localRefTop) t->localRefTop = index - 1;
}

void ExecutionContext::clearLocalRefs(VMThread* t) {
    // After this the stack is empty, with localRefTop at -1.
    popLocalRefsTo(t, counted_words(t->localRefs));
    t->localRefTop = -1;
}

// --- Stack traces ---------------------------------------------------------------------------

namespace {

// Adds a (pc, method) pair per frame while there is room; counts them all.
// The frames of an exception's own constructors (and of the native that
// fills its trace) come first and are left out.
struct StackTraceCollector final : FrameVisitor {
    // pairs stays null and capacity 0 in a counting pass, so only count grows.
    std::int32_t* pairs = nullptr;
    std::uint32_t capacity = 0;  // pairs
    std::uint32_t count = 0;
    // While nonzero, frames at the top of the stack whose this-reference is this object are
    // skipped.
    word_t creating = 0;
    bool visitFrame(const FrameView& f) override {
        // Skipping stops at the first frame whose this-reference differs; creating is then
        // cleared, so later frames of the same object are kept.
        if (creating != 0) {
            const std::uint32_t base = method_header(f.frame->method).ref_base;
            if (base > 0 && f.refWindow[-static_cast<std::int32_t>(base)] == creating) return true;
            creating = 0;
        }
        // count goes on rising past capacity, so it always holds the number of frames visited.
        if (count < capacity) {
            pairs[2 * count] = static_cast<std::int32_t>(f.pc);
            pairs[2 * count + 1] = static_cast<std::int32_t>(f.frame->method);
        }
        ++count;
        return true;
    }
};

}  // namespace

// A counting pass sizes the array: word 0 for the count, then a (pc, method) pair per frame. For
// example, 3 frames give 7 ints, or 28 bytes.
word_t ExecutionContext::newStackIps(VMThread* t, word_t creating) {
    StackTraceCollector counter;
    counter.creating = creating;
    TulvarVMEngine::visitFrames(t, counter);
    std::int64_t length = 2 * static_cast<std::int64_t>(counter.count) + 1;
    AllocatingFor owner(t);
    return t->allocateArray(types::int_array(), 4 * length, static_cast<std::int32_t>(length));
}

// Stores the full count in word 0, even when it exceeds the (length - 1) / 2 pairs that fit.
// printUncaughtException clamps it to that capacity.
void ExecutionContext::fillStackTrace(VMThread* t, word_t ints, word_t creating) {
    std::int32_t length = java::array_length(ints);
    auto* data = java::array_data<std::int32_t>(ints);
    StackTraceCollector c;
    c.pairs = data + 1;
    c.capacity = length > 0 ? static_cast<std::uint32_t>(length - 1) / 2 : 0;
    c.creating = creating;
    TulvarVMEngine::visitFrames(t, c);
    if (length > 0) data[0] = static_cast<std::int32_t>(c.count);
}

// --- Exceptions ------------------------------------------------------------------------------

bool ExecutionContext::throwNew(VMThread* t, word_t type) {
    // Returns false without allocating when an exception is already pending, throwDepth exceeds 2,
    // or the type is 0. The depth bound stops throws nested inside the allocations below from
    // recursing.
    if (t->pendingException != 0 || t->throwDepth > 2 || type == 0) return false;
    AllocatingFor owner(t);
    ++t->throwDepth;
    bool made = false;
    word_t e = t->allocateObject(type);
    if (e != 0) {
        // Held in a local reference across the array allocation and frame walk, then reread from
        // that slot.
        word_t* held = pushLocalRef(t, e);
        word_t ints = newStackIps(t);
        if (ints != 0) {
            fillStackTrace(t, ints);
            e = *held;
            java::throwable_stack_trace(e) = ints;
            // If the allocations left another exception pending, that one stays and the result is
            // false.
            if (t->pendingException == 0) {
                t->pendingException = e;
                made = true;
            }
        }
        // Pops the held slot on every path once the object was allocated.
        popLocalRefsTo(t, held);
    }
    --t->throwDepth;
    return made;
}

bool ExecutionContext::throwNew(VMThread* t, word_t type, const char* message) {
    if (!throwNew(t, type)) return false;
    // A null message leaves the new exception without one and still counts as success.
    if (message == nullptr) return true;
    auto n = static_cast<std::int32_t>(std::strlen(message));
    word_t s = StringConversions::newStringFromBytes(t, reinterpret_cast<const std::uint8_t*>(message), n);
    // A failed string leaves OutOfMemoryError pending in place of the new
    // exception; the message then goes nowhere.
    if (s == 0) return false;
    // pendingException is the exception just made, since throwNew succeeded and the string
    // allocation raised nothing.
    java::throwable_message(t->pendingException) = s;
    return true;
}

void ExecutionContext::throwIllegalArgument(VMThread* t) {
    throwNew(t, types::illegal_argument(), "Non immortal object passed to native method");
}

void ExecutionContext::checkIndexRange(VMThread* t) { throwNew(t, types::index_out_of_bounds()); }

// --- After a native ---------------------------------------------------------------------

void ExecutionContext::afterNativeCall(VMThread* t, bool ioAllowed) {
    // The flags are cleared before the exception is raised, so a later call does not raise it
    // again.
    const std::uint8_t kind = t->flags & kFlagNativeExceptionMask;
    if (kind != 0) {
        t->flags = static_cast<std::uint8_t>(t->flags & ~kFlagNativeExceptionMask);
        PendingNativeException pending = take_pending_native_exception();
        // The IO type is used only when the native flagged an IO error and the caller allows it.
        // Otherwise the generic native type is used.
        word_t type = kind == kFlagNativeIOException && ioAllowed ? types::native_io_exception() : types::native_exception();
        if (t->pendingException == 0) throwNew(t, type);
        word_t e = t->pendingException;
        // Code and message are set only when the pending exception has the chosen type. Another
        // exception, such as one left by a failed allocation, stays as it is.
        if (e != 0 && object_type(e) == type) {
            java::native_exception_code(e) = static_cast<std::uint32_t>(pending.code);
            if (pending.message != nullptr) {
                // The message is read up to its NUL or 512 bytes, whichever comes first.
                std::int32_t n = 0;
                while (n < kMaxNativeMessage && pending.message[n] != '\0') ++n;
                // A failed string leaves OutOfMemoryError pending instead.
                word_t s = StringConversions::newStringFromBytes(
                    t, reinterpret_cast<const std::uint8_t*>(pending.message), n);
                if (s != 0) java::throwable_message(t->pendingException) = s;
            }
        }
    }
    if ((t->flags & kFlagResourcePending) != 0) complete_resource_registration(t);
    // The scoped resource is closed only if the thread has no suspend callback and the native did
    // not suspend it.
    if ((t->flags & kFlagScopedResource) != 0 && t->suspendCallback == 0 &&
        t->resumeState.load() != kSuspendedByNative)
        close_scoped_resource(t);
}

// --- Calls into Java -------------------------------------------------------------------------

bool ExecutionContext::invokeWithArgs(VMThread* t, word_t method, word_t receiver, const std::int32_t* prim,
                                      std::uint32_t primWords, const word_t* refs, std::uint32_t refWords) {
    charge_quantum(t);
    word_t* refArgs;
    std::int32_t* primTop;
    TulvarVMEngine::nextWindows(t, &refArgs, &primTop);
    // Past the caller's activation: the words go into the callee's once it
    // is placed (a native's frame may end where its block does).
    return TulvarVMEngine::invokeWithWords(t, method, refArgs, primTop, {receiver, refs, refWords, prim, primWords});
}

// Slot -1 means no vtable lookup and no receiver.
bool ExecutionContext::prepareCallStaticMethod(VMThread* t, word_t method, const std::int32_t* prim,
                                               std::uint32_t primWords, const word_t* refs, std::uint32_t refWords) {
    return callThroughWrapper(t, method, -1, 0, prim, primWords, refs, refWords);
}

// The slot picks the target from the vtable of the receiver's type, with the receiver as the only
// argument.
bool ExecutionContext::prepareCallVirtualMethod(VMThread* t, word_t receiver, word_t method, std::int32_t slot) {
    return callThroughWrapper(t, method, slot, receiver, nullptr, 0, nullptr, 0);
}

bool ExecutionContext::callThroughWrapper(VMThread* t, word_t method, std::int32_t slot, word_t receiver,
                                          const std::int32_t* prim, std::uint32_t primWords, const word_t* refs,
                                          std::uint32_t refWords) {
    charge_quantum(t);
    word_t wrapper = prelude_member(PreludeMember::_java_Mjava_lang_Thread__callWrapper);
    word_t* refArgs;
    std::int32_t* primTop;
    TulvarVMEngine::nextWindows(t, &refArgs, &primTop);
    t->thisObject = 0;
    // The wrapper frame is placed first. Its kFrameWrapper flag makes HandlerSearch stop there,
    // and its returnPc is 0.
    if (!TulvarVMEngine::invokeMethod(t, wrapper, refArgs, primTop)) return false;
    FrameRecord* w = t->frame();
    w->flags = static_cast<std::uint16_t>(w->flags | kFrameWrapper);
    w->returnPc = 0;
    t->pc += 1;
    word_t target = method;
    if (slot >= 0) {
        word_t vtable = image::class_vtable(to_ptr<const void>(object_type(receiver)));
        target = to_ptr<const word_t>(vtable)[slot];
    }
    // The target's activation starts at the wrapper's own outgoing areas.
    if (!TulvarVMEngine::invokeWithWords(t, target, to_ptr<word_t>(t->refWindow), w->prim(),
                                         {receiver, refs, refWords, prim, primWords}))
        return false;
    // Succeeds only when the call left no exception pending.
    return t->pendingException == 0;
}

}  // namespace tarvelo
