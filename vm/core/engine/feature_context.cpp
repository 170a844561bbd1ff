/*
 * Enforces the isolation between the kernel (feature 0) and installed applications: it maps kernel
 * static slots to per-application copies, checks the owners of objects stored into fields, arrays,
 * statics, arguments and results, and moves an object's ownership or clones it under a new owner
 * while keeping the per-owner allocation charge in step. The store checks return 0 to allow an
 * access and a small nonzero code to refuse it. The engine turns that code into an
 * IllegalAccessError through throwKernelAccessError. The thread-count helpers and
 * newFeatureThreadObject track each application's live threads and give it a kernel-side Thread
 * object.
 */
#include "vm/core/engine/feature_context.h"

#include <algorithm>
#include <cstdio>

#include "vm/core/engine/allocation_entry_points.h"
#include "vm/core/engine/engine.h"
#include "vm/core/engine/execution_context.h"
#include "vm/core/engine/java_objects.h"
#include "vm/core/engine/runtime_prelude.h"
#include "vm/model/image_symbols.h"
#include "vm/core/lifecycle/link_config.h"
#include "vm/core/threads/kernel_thread_scheduler.h"
#include "vm/core/threads/vm_thread.h"
#include "vm/memory/feature_record.h"
#include "vm/memory/heap_set.h"
#include "vm/memory/memory_layout.h"
#include "vm/memory/object_model.h"
#include "vm/model/object_header.h"

namespace tarvelo {

// The kernel is always treated as started; only an application's own state can mark it dead.
bool feature_is_started(word_t feature) { return feature == 0 || featureStarted(feature); }

void throw_dead_feature(VMThread* t) {
    // The thread is switched to the kernel context before the exception is created.
    t->ownerFeature = 0;
    ExecutionContext::throwNew(t, types::dead_feature());
}

namespace {

// Half-open range: `end` itself lies outside.
bool in_range(word_t a, const char* start, const char* end) { return a >= to_word(start) && a < to_word(end); }

}  // namespace

word_t FeatureIsolation::featureStaticAddress(word_t feature, word_t address) {
    if (feature == 0 || !in_range(address, _java_statics_refls_kernel_start, _java_statics_refls_kernel_end))
        return address;
    // When the address is in the kernel's static reference range, it is rebased onto this
    // feature's copy of that range, at the same offset rounded down to a word. For example,
    // start+10 maps to base+8.
    const word_t base = featureRecordWord(feature, feature_record::kKernelStaticsCopies);
    // The placeholder of killed applications has no copies: its code never
    // runs past the next check, and never on the kernel's own word.
    if (base == 0) return address;
    return base + ((address - to_word(_java_statics_refls_kernel_start)) & ~3u);
}

std::int32_t FeatureIsolation::checkArgumentOwner(word_t feature, word_t value) {
    if (feature == 0 || value == 0) return 0;
    const word_t owner = object_owner_feature(value);
    // Code 3 means the value belongs to a different application than `feature`. Kernel-owned
    // values and calls in the kernel context always pass.
    return owner == 0 || owner == feature ? 0 : 3;
}

std::int32_t FeatureIsolation::checkFieldStoreOwner(VMThread* t, word_t value) {
    return checkArgumentOwner(t->ownerFeature, value);
}

// Returns 0 when the store is allowed. Returns 2 when the container and the value belong to
// different applications. Returns 1 when an application's value goes into a kernel container while
// the thread runs in an application context.
std::int32_t FeatureIsolation::checkArrayStoreOwner(VMThread* t, word_t container, word_t value) {
    if (value == 0) return 0;
    const word_t valueOwner = object_owner_feature(value);
    if (valueOwner == 0) return 0;
    const word_t containerOwner = object_owner_feature(container);
    if (containerOwner != 0) return containerOwner == valueOwner ? 0 : 2;
    return t->ownerFeature != 0 ? 1 : 0;
}

std::int32_t FeatureIsolation::checkStaticAccess(word_t feature, word_t address, word_t value) {
    if (feature == 0 || value == 0 || object_owner_feature(value) == 0) return 0;
    // Returns 1 only for an application-owned value stored, in an application context, into the
    // kernel's static reference range.
    return in_range(address, _java_statics_ref_start, _java_statics_ref_end) ? 1 : 0;
}

bool FeatureIsolation::referencesOnlyOwner(word_t object, word_t feature) {
    auto allowed = [feature](word_t ref) {
        if (ref == 0) return true;
        const word_t owner = object_owner_feature(ref);
        // A null reference, a kernel-owned reference or a `feature` of 0 always passes.
        return owner == 0 || feature == 0 || owner == feature;
    };
    const BlockShape shape = shapeOf(object);
    if (shape.isArray) {
        if (memory::is_primitive_element(shape.element)) return true;
        const std::int32_t n = arrayLength(object);
        const auto* elements = to_ptr<const word_t>(object + memory::kArrayDataOffset);
        for (std::int32_t i = 0; i < n; ++i)
            if (!allowed(elements[i])) return false;
        return true;
    }
    // The reference fields of a non-array object lie just below its address: object-4, object-8
    // and so on, down to refBytes.
    for (std::uint32_t off = 4; off <= shape.refBytes; off += 4)
        if (!allowed(wordAt(object - off))) return false;
    return true;
}

namespace {

void move_charge(word_t from, word_t to, std::uint32_t size) {
    HeapSet* heap = heapSet();
    if (from == 0) {
        // The subtraction is clamped at zero in both branches, so releasing more than was charged
        // leaves 0 instead of wrapping.
        if (heap != nullptr) heap->kernelAllocatedBytes -= std::min<std::uint64_t>(heap->kernelAllocatedBytes, size);
    } else {
        FeatureRuntimeState* st = featureRuntimeState(from);
        const std::uint64_t v = loadU64(st->allocatedBytes);
        storeU64(st->allocatedBytes, v - std::min<std::uint64_t>(v, size));
    }
    if (heap != nullptr) heap->charge(to, size);
}

}  // namespace

bool FeatureIsolation::setOwner(word_t context, word_t object, word_t feature) {
    // Objects of the image and immutables cannot change hands.
    if (object == 0 || !inWritableHeaps(object)) return false;
    const std::uint32_t typeOwner = ownerWord(typeOf(object));
    // An object whose type is owned by an application cannot be reassigned. The result only says
    // whether it already belongs to `feature`, and nothing is changed.
    if (typeOwner >= 2u) return memory::owner_feature(typeOwner) == feature;
    if (feature != 0) {
        if (!referencesOnlyOwner(object, feature)) return false;
        if (context != 0 && context != feature) return false;
    }
    std::uint32_t& owner = ownerWord(object);
    const word_t old = memory::owner_feature(owner);
    // Only the feature part of the owner word is replaced; the type bit is kept.
    owner = feature | (owner & memory::kOwnerFeatureTypeBit);
    // The block's own size: an array's comes from its length, not its type.
    move_charge(old, feature, shapeOf(object).size);
    return true;
}

word_t FeatureIsolation::cloneWithOwner(VMThread* t, word_t object, word_t feature) {
    const std::uint32_t typeOwner = ownerWord(typeOf(object));
    if (typeOwner >= 2u) {
        if (memory::owner_feature(typeOwner) != feature) {
            throwKernelAccessError(t, kIsolationField, 2);
            return 0;
        }
    } else if (feature != 0 && !referencesOnlyOwner(object, feature)) {
        throwKernelAccessError(t, kIsolationField, 2);
        return 0;
    }
    if (!feature_is_started(feature)) {
        ExecutionContext::throwNew(t, types::dead_feature());
        return 0;
    }
    // The thread runs in the target context while cloning, so the copy is owned by and charged to
    // `feature`. The saved context is restored afterwards and re-checked, because it may have been
    // killed meanwhile.
    const word_t saved = t->ownerFeature;
    t->ownerFeature = feature;
    const word_t copy = heapSet()->cloneObject(object);
    t->ownerFeature = saved;
    if (!feature_is_started(saved)) {
        throw_dead_feature(t);
        return 0;
    }
    return copy;
}

void FeatureIsolation::incrementThreadCount(word_t threadObject) {
    if (const word_t f = object_owner_feature(threadObject); f != 0) ++featureRuntimeState(f)->liveThreads;
}

void FeatureIsolation::decrementThreadCount(word_t threadObject) {
    if (const word_t f = object_owner_feature(threadObject); f != 0) {
        FeatureRuntimeState* st = featureRuntimeState(f);
        // The count is clamped at zero, so an extra decrement cannot wrap.
        if (st->liveThreads > 0) --st->liveThreads;
    }
}

bool FeatureIsolation::isThreadLimitReached(word_t threadObject) {
    const word_t f = object_owner_feature(threadObject);
    // Kernel-owned threads are never limited.
    return f != 0 && static_cast<std::int64_t>(featureRuntimeState(f)->liveThreads) >= link_config::feature_max_threads();
}

bool FeatureIsolation::newFeatureThreadObject(VMThread* record) {
    // Kernel threads keep 0 here and succeed without allocating.
    record->featureThreadObject = 0;
    const word_t feature = object_owner_feature(record->javaThread);
    if (feature == 0) return true;
    VMThread* current = current_thread();
    if (!feature_is_started(feature)) {
        if (current != nullptr) ExecutionContext::throwNew(current, types::dead_feature());
        return false;
    }
    // The kernel's object: allocated with the creating thread's
    // application context switched off.
    const word_t saved = current != nullptr ? current->ownerFeature : 0;
    if (current != nullptr) current->ownerFeature = 0;
    const word_t object = allocation_entry_points().object(vm_type(VMType::_java_Ljava_lang_Thread));
    if (current != nullptr) current->ownerFeature = saved;
    if (object == 0) return false;
    // Named "main", with the id and the priority (the two words after the
    // owner word) of the application's Thread, which may have moved.
    java::thread_name(object) = to_word(_java_main_thread_name);
    java::thread_id(object) = java::thread_id(record->javaThread);
    java::set_thread_priority(object, java::thread_priority(record->javaThread));
    record->featureThreadObject = object;
    return true;
}

word_t FeatureIsolation::contextOwnerOf(const VMThread* t, word_t feature) {
    const word_t owner = object_owner_feature(t->javaThread);
    // The application's own Thread is used when the context matches it; otherwise the kernel-side
    // object made by newFeatureThreadObject is used.
    if (owner == 0 || feature == 0 || owner == feature) return t->javaThread;
    return t->featureThreadObject;
}

void FeatureIsolation::throwKernelAccessError(VMThread* t, std::int32_t kind, std::int32_t code) {
    static constexpr char kLetters[] = "?AFSRPMI";
    // The message is "KF:E=" followed by a letter chosen by `kind` and the code. For example, kind
    // 6 with code 5 gives "KF:E=M5". A kind outside 1..7 gives '?'. The 18-byte buffer fits the
    // prefix, the letter and any int.
    const char letter = kind >= 1 && kind <= 7 ? kLetters[kind] : '?';
    char message[18];
    std::snprintf(message, sizeof message, "KF:E=%c%d", letter, static_cast<int>(code));
    ExecutionContext::throwNew(t, types::illegal_access_error(), message);
}

void FeatureIsolation::raiseKernelAccessError(VMThread* t, std::int32_t kind, std::int32_t code) {
    // The exception is thrown and then unwound at once, unlike throwKernelAccessError, which only
    // leaves it pending.
    throwKernelAccessError(t, kind, code);
    TulvarVMEngine::throwPendingException(t);
}

}  // namespace tarvelo
