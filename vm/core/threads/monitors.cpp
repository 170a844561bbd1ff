// Monitor enter, exit and wait over the owner field of object headers, the
// side table and the threads' monitor stacks.
#include <cstring>

#include "vm/core/engine/engine.h"
#include "vm/core/engine/execution_context.h"
#include "vm/core/engine/feature_context.h"
#include "vm/core/threads/kernel_thread_scheduler.h"
#include "vm/core/lifecycle/link_config.h"
#include "vm/core/threads/monitor_manager.h"
#include "vm/core/threads/monitor_stack.h"
#include "vm/core/threads/schedule_context.h"
#include "vm/core/threads/reschedule.h"
#include "vm/core/engine/runtime_prelude.h"
#include "vm/core/threads/thread_table.h"
#include "vm/core/threads/vm_thread.h"
#include "vm/memory/memory_layout.h"
#include "vm/model/object_header.h"

namespace tarvelo {

namespace {

// At most 16 objects outside the writable heaps can be locked at once; entering a 17th fails
// set_owner, and monitorEnter raises the internal-limits error.
constexpr int kSideTableEntries = 16;
// Entry counts are single bytes: a re-entry at 255 is refused rather than wrapping to 0.
constexpr std::uint8_t kMaxEntryCount = 255;
constexpr std::uint8_t kMaxKernelMonitorDepth = 127;

// Objects that cannot carry their owner in their header (the image's).
struct SideTable {
    // A 0 marks a free slot; freed slots below top stay free until add reuses them.
    word_t objects[kSideTableEntries] = {};
    std::uint8_t owners[kSideTableEntries] = {};
    // The highest used index, -1 when empty; remove keeps objects[top] non-zero.
    int top = -1;

    int find(word_t obj) const {
        for (int i = top; i >= 0; --i)
            if (objects[i] == obj) return i;
        return -1;
    }
    // First reuses a free slot below top, then grows top; false only when all 16 are used (top + 1
    // reaching 16).
    bool add(word_t obj, std::uint8_t owner) {
        for (int i = top - 1; i >= 0; --i) {
            if (objects[i] == 0) {
                objects[i] = obj;
                owners[i] = owner;
                return true;
            }
        }
        if (top + 1 >= kSideTableEntries) return false;
        ++top;
        objects[top] = obj;
        owners[top] = owner;
        return true;
    }
    // Trims top past trailing free slots; e.g. top 5 with slot 4 free and slot 3 used: removing 5
    // leaves top at 3.
    void remove(int i) {
        objects[i] = 0;
        owners[i] = 0;
        while (top >= 0 && objects[top] == 0) --top;
    }
};

SideTable side_table;

std::uint32_t& header_of(word_t obj) { return *to_ptr<std::uint32_t>(obj); }

// Sets the owner (slot + 1, 0 to free); false when the side table is full.
bool set_owner(word_t obj, std::uint32_t owner) {
    // Objects of the writable heaps keep their owner in header bits; all others go through the
    // side table.
    if (inWritableHeaps(obj)) {
        header_of(obj) = memory::header_with_monitor(header_of(obj), owner);
        return true;
    }
    const int i = side_table.find(obj);
    // Owner 0 frees the monitor, and an object not in the table needs nothing.
    if (owner == 0) {
        if (i >= 0) side_table.remove(i);
        return true;
    }
    if (i >= 0) {
        side_table.owners[i] = static_cast<std::uint8_t>(owner);
        return true;
    }
    return side_table.add(obj, static_cast<std::uint8_t>(owner));
}

using monitor_stack::capacity;
word_t* entry_objects(VMThread* t) { return monitor_stack::objects(t); }
std::uint8_t* entry_counts(VMThread* t) { return monitor_stack::counts(t); }
word_t* entry_contexts(VMThread* t) { return monitor_stack::contexts(t); }

// The entry records the thread's ownerFeature at entry time; monitorEnter allows re-entry only
// from that same context.
void store_entry(VMThread* t, std::int32_t i, word_t obj, std::uint8_t count) {
    entry_objects(t)[i] = obj;
    entry_counts(t)[i] = count;
    entry_contexts(t)[i] = t->ownerFeature;
}

// Returns 0, the failure result monitorEnter and monitorExit hand back.
std::int32_t raise(VMThread* t, word_t type) {
    ExecutionContext::throwNew(t, type);
    TulvarVMEngine::throwPendingException(t);
    return 0;
}

bool kernel_owned(word_t obj) { return object_owner_feature(obj) == 0; }

// The isolation error of application code locking a kernel object.
constexpr std::int32_t kMonitorAccessCode = 4;

// Hands the monitor of `obj`, released by `owner`, to the first thread
// queued for it (in list order).
void hand_over(VMThread* owner, word_t obj) {
    // Walks the owner's monitorWaiters list for the first thread awaiting `obj`. With none, the
    // monitor stays free, since the caller already cleared the owner.
    VMThread* prev = nullptr;
    VMThread* next = owner->monitorWaiters.get();
    while (next != nullptr && monitor_stack::awaited(next) != obj) {
        prev = next;
        next = next->next.get();
    }
    if (next == nullptr) return;
    if (prev != nullptr) prev->next = next->next; else owner->monitorWaiters = next->next;
    // Cleared so that the granted thread no longer links into the owner's list.
    next->next.set(nullptr);
    kernel_scheduler()->grantMonitor(owner, next, obj);
}

VMThread* owner_thread(std::uint32_t owner) {
    ThreadTable* table = thread_table();
    // Owners are slot + 1, so 0, or a missing thread table, yields no thread.
    return owner != 0 && table != nullptr ? table->at(owner - 1) : nullptr;
}

}  // namespace

void KernelMonitorManager::start(VMComponent*) {
    side_table = SideTable{};
}

bool KernelMonitorManager::setOwner(word_t obj, std::uint32_t owner) { return set_owner(obj, owner); }

std::uint32_t KernelMonitorManager::ownerOf(word_t obj) {
    if (inWritableHeaps(obj)) return memory::header_monitor(header_of(obj));
    const int i = side_table.find(obj);
    return i >= 0 ? side_table.owners[i] : 0;
}

// Returns 1 on success, or 0 after raising. A kernel thread's depth is raised before the attempt
// and lowered again if the attempt fails. An application thread touching a kernel object gets the
// isolation error instead.
std::int32_t KernelMonitorManager::monitorEnter(VMThread* t, word_t obj) {
    const bool kernelObject = kernel_owned(obj);
    if (kernelObject) {
        if (t->ownerFeature != 0) {
            FeatureIsolation::raiseKernelAccessError(t, kIsolationMonitor, kMonitorAccessCode);
            return 0;
        }
        if (t->kernelMonitorDepth >= kMaxKernelMonitorDepth) return raise(t, types::internal_limits());
        ++t->kernelMonitorDepth;
    }
    const std::uint32_t owner = ownerOf(obj);
    // Slot + 1, so that 0 can mean free.
    const std::uint32_t self = t->slot() + 1u;
    const std::int32_t held = t->heldMonitorCount;
    bool ok = false;
    if (owner == 0) {
        // Both the thread's monitor stack and, for image objects, the side table must have room.
        if (held < capacity(t) && set_owner(obj, self)) {
            store_entry(t, held, obj, 1);
            ++t->heldMonitorCount;
            ok = true;
        }
    } else if (owner == self) {
        for (std::int32_t i = 0; i < held; ++i) {
            if (entry_objects(t)[i] != obj) continue;
            // Only an entry made in the same ownerFeature and below 255 is counted up; otherwise
            // the break leaves ok false and the internal-limits error follows.
            if (entry_contexts(t)[i] == t->ownerFeature && entry_counts(t)[i] < kMaxEntryCount) {
                ++entry_counts(t)[i];
                ok = true;
            }
            break;
        }
    } else if (held < capacity(t)) {
        if (VMThread* o = owner_thread(owner)) {
            store_entry(t, held, obj, 1);
            kernel_scheduler()->queueOnMonitor(t, o);
            ok = true;
        }
    }
    if (ok) return 1;
    if (kernelObject) --t->kernelMonitorDepth;
    return raise(t, types::internal_limits());
}

// Returns 2 when the monitor is freed, 1 when the entry count is still above 0, and 0 after
// raising IllegalMonitorStateException.
std::int32_t KernelMonitorManager::monitorExit(VMThread* t, word_t obj) {
    if (ownerOf(obj) != t->slot() + 1u)
        return raise(t, vm_type(VMType::_java_Ljava_lang_IllegalMonitorStateException));
    const std::int32_t held = t->heldMonitorCount;
    std::int32_t i = 0;
    while (i < held && entry_objects(t)[i] != obj) ++i;
    if (i == held) return raise(t, vm_type(VMType::_java_Ljava_lang_IllegalMonitorStateException));
    // Undoes the depth step taken by each monitorEnter on a kernel object.
    if (kernel_owned(obj) && t->kernelMonitorDepth > 0) --t->kernelMonitorDepth;
    if (--entry_counts(t)[i] > 0) return 1;
    set_owner(obj, 0);
    // Closes the gap in order; e.g. with held 3 and i 0, entries 1 and 2 move to 0 and 1, and slot
    // 2 is zeroed.
    for (std::int32_t j = i; j + 1 < held; ++j) {
        entry_objects(t)[j] = entry_objects(t)[j + 1];
        entry_counts(t)[j] = entry_counts(t)[j + 1];
        entry_contexts(t)[j] = entry_contexts(t)[j + 1];
    }
    --t->heldMonitorCount;
    entry_objects(t)[t->heldMonitorCount] = 0;
    entry_counts(t)[t->heldMonitorCount] = 0;
    entry_contexts(t)[t->heldMonitorCount] = 0;
    // The owner is cleared first, so the queued thread can be granted the monitor.
    hand_over(t, obj);
    // Releasing a monitor may change which context this thread should run in.
    QuotaScheduler::checkToUpdateContext(t);
    return 2;
}

// Returns 3 for a negative timeout, 2 when `t` does not own `obj`, 1 when interrupted (the status
// is consumed), and 0 once the thread waits.
std::int32_t KernelMonitorManager::waitTimeout(VMThread* t, word_t obj, std::int64_t timeoutMs) {
    if (timeoutMs < 0) return 3;
    if (ownerOf(obj) != t->slot() + 1u) return 2;
    if (t->interruptStatus == 1) {
        t->interruptStatus = 0;
        return 1;
    }
    const std::int32_t held = t->heldMonitorCount;
    std::int32_t i = 0;
    while (i < held && entry_objects(t)[i] != obj) ++i;
    if (i == held) return 2;
    // The entry moves to the top of the stack and stays above the count,
    // with its entry count, for the re-acquisition.
    const word_t context = entry_contexts(t)[i];
    const std::uint8_t count = entry_counts(t)[i];
    // E.g. with held 3 and i 0, entries 1 and 2 shift down, `obj` lands at index 2, and the count
    // becomes 2.
    for (std::int32_t j = i; j + 1 < held; ++j) {
        entry_objects(t)[j] = entry_objects(t)[j + 1];
        entry_counts(t)[j] = entry_counts(t)[j + 1];
        entry_contexts(t)[j] = entry_contexts(t)[j + 1];
    }
    entry_objects(t)[held - 1] = obj;
    entry_counts(t)[held - 1] = count;
    entry_contexts(t)[held - 1] = context;
    --t->heldMonitorCount;
    set_owner(obj, 0);
    kernel_scheduler()->wait(t, obj, timeoutMs);
    return 0;
}

void KernelMonitorManager::releaseAll(VMThread* t) {
    while (t->heldMonitorCount > 0) {
        const std::int32_t top = t->heldMonitorCount - 1;
        const word_t obj = entry_objects(t)[top];
        // Forcing the count to 1 makes one monitorExit free the monitor whatever its nesting
        // depth.
        entry_counts(t)[top] = 1;
        if (monitorExit(t, obj) != 2) {
            // Not the owner after all: drop the entry.
            store_entry(t, top, 0, 0);
            --t->heldMonitorCount;
        }
    }
    t->monitorWaiters.set(nullptr);
    t->waitObject = 0;
}

}  // namespace tarvelo
