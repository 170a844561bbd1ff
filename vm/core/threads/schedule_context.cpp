/*
 * Quota accounting for schedule contexts, shared by the root block this file allocates and the
 * kernel's context objects, which are reached through the holder chain. A running thread's context
 * loses one quantum per charge. When the remaining quanta drop below 1, quotaReached refills an
 * unlimited context, or re-places every thread attached to a limited one. The walks all go through
 * visitContexts, each visitor returning true to stop it. Threads join and leave a context's singly
 * linked list through attach and detach, which keep each thread in at most one list.
 */
#include "vm/core/threads/schedule_context.h"

#include "vm/core/engine/java_objects.h"
#include "vm/core/engine/monitoring_hooks.h"
#include "vm/core/engine/runtime_prelude.h"
#include "vm/core/threads/reschedule.h"
#include "vm/core/threads/thread_table.h"
#include "vm/core/threads/vm_thread.h"
#include "vm/memory/support_allocator.h"

namespace tarvelo {

namespace {

// Header word, owner word, then the fields.
struct RootContextBlock {
    // The block has the same layout as a context object: header and owner words, then the fields
    // at offset 8, so context_fields works on the root context too.
    std::uint32_t header;
    std::uint32_t owner;
    ScheduleContextFields fields;
};

// 0 until createRootContext; visitContexts skips it while 0.
word_t root_context = 0;
std::int32_t context_counter = 0;
// When true, visitContexts unlinks holders whose weak referent has been cleared; when false, it
// steps over them.
bool cleanup_enabled = true;

// The slot of the class library's static that heads the holder chain; 0
// when the image has no schedule contexts.
word_t chain_head_slot() { return prelude_member(PreludeMember::_java_Scom_olun_schedcontrol_ScheduleController__Contexts); }

// Returns a reference so that visitContexts can unlink a holder by writing the next holder's word
// through it.
word_t& holder_next(word_t holder) { return java::field(holder, kHolderNextOffset); }
word_t holder_context(word_t holder) { return java::field(holder, kHolderContextOffset); }

// Starts a new period of one context, banking what the old one used.
bool refill(void*, word_t context) {
    ScheduleContextFields* c = context_fields(context);
    const std::int32_t full = period_quanta(c);
    set_consumed_total(c, consumed_total(c) + static_cast<std::uint64_t>(static_cast<std::int64_t>(full) - c->remaining));
    c->remaining = full;
    return false;
}

bool reset_counter(void*, word_t context) {
    ScheduleContextFields* c = context_fields(context);
    // Sets consumed to remaining minus full, wrapped as unsigned, so quantum_counter adds it back
    // to 0; e.g. quota 10, remaining 4: consumed becomes -6, and the counter reads -6 + 6 = 0.
    set_consumed_total(c, static_cast<std::uint64_t>(static_cast<std::int64_t>(c->remaining) - period_quanta(c)));
    return false;
}

bool has_ready_thread(void*, word_t context) {
    const ScheduleContextFields* c = context_fields(context);
    // Unlimited contexts and ones already used up are never counted as ready.
    if (c->quota == kUnlimitedQuota || c->remaining < 1) return false;
    for (VMThread* t = to_ptr<VMThread>(c->firstThread); t != nullptr; t = t->contextNext.get())
        if ((t->state == kThreadReady && t->parked == 0) || t->state == kThreadRunning) return true;
    return false;
}

bool add_consumed(void* arg, word_t context) {
    *static_cast<std::int64_t*>(arg) += quantum_counter(context_fields(context));
    return false;
}

}  // namespace

std::uint64_t consumed_total(const ScheduleContextFields* c) {
    // The high word shifted into the upper 32 bits; e.g. high 1 and low 5 give 4294967301.
    return static_cast<std::uint64_t>(c->consumedHigh) << 32 | c->consumedLow;
}

void set_consumed_total(ScheduleContextFields* c, std::uint64_t total) {
    c->consumedLow = static_cast<std::uint32_t>(total);
    c->consumedHigh = static_cast<std::uint32_t>(total >> 32);
}

// E.g. a banked total of 100, quota 10 and remaining 4 give 100 + 6 = 106.
std::int64_t quantum_counter(const ScheduleContextFields* c) {
    return static_cast<std::int64_t>(consumed_total(c) +
                                     static_cast<std::uint64_t>(static_cast<std::int64_t>(period_quanta(c)) - c->remaining));
}

// --- One context ---------------------------------------------------------------------------

std::int32_t ScheduleContextStruct::quotaReached(word_t context) {
    ScheduleContextFields* c = context_fields(context);
    // An unlimited context only wrapped its huge allowance: refill banks what was used and starts
    // it over, and no reschedule follows.
    if (c->quota == kUnlimitedQuota) {
        refill(nullptr, context);
        return 0;
    }
    if (trace_started()) OSTV_MONITOR_on_quota_reached(c->contextId);
    // Each thread may leave the list while it is checked.
    for (VMThread* t = to_ptr<VMThread>(c->firstThread); t != nullptr;) {
        VMThread* next = t->contextNext.get();
        QuotaScheduler::checkToUpdateContext(t);
        t = next;
    }
    return 1;
}

void running_quanta_used_up(VMThread* t) {
    // Only an exhausted limited context (1) forces a reschedule.
    if (ScheduleContextStruct::quotaReached(t->scheduleContext) == 1) request_reschedule();
}

void ScheduleContextStruct::attach(VMThread* t, word_t context) {
    // Detaching first keeps a thread in at most one context's list.
    if (t->scheduleContext != 0) detach(t);
    ScheduleContextFields* c = context_fields(context);
    t->contextNext.set(to_ptr<VMThread>(c->firstThread));
    c->firstThread = to_word(t);
    t->scheduleContext = context;
    if (trace_started()) OSTV_MONITOR_on_thread_added_to_context(static_cast<std::int32_t>(t->threadId), c->contextId);
}

void ScheduleContextStruct::detach(VMThread* t) {
    if (t->scheduleContext == 0) return;
    ScheduleContextFields* c = context_fields(t->scheduleContext);
    // Walks the addresses of link words, so unlinking the head and unlinking a later thread are
    // the same store.
    word_t* link = &c->firstThread;
    while (*link != 0) {
        VMThread* other = to_ptr<VMThread>(*link);
        if (other == t) {
            *link = t->contextNext.w;
            break;
        }
        link = &other->contextNext.w;
    }
    // Cleared even when `t` was not found in the list, so the thread keeps no stale link.
    t->contextNext.set(nullptr);
    t->scheduleContext = 0;
}

// --- All contexts ----------------------------------------------------------------------------

word_t ScheduleControl::createRootContext() {
    auto* block = support_new<RootContextBlock>();
    block->fields.quota = kUnlimitedQuota;
    block->fields.remaining = kUnlimitedRemaining;
    root_context = to_word(block);
    // A fresh root also restarts the id counter, turns cleanup back on and empties the parked
    // list.
    context_counter = 0;
    cleanup_enabled = true;
    QuotaScheduler::clearParked();
    return root_context;
}

word_t ScheduleControl::rootContext() { return root_context; }

// Post-increment: the first id handed out is 0.
std::int32_t ScheduleControl::nextContextId() { return context_counter++; }

void ScheduleControl::setCleanupEnabled(bool enabled) { cleanup_enabled = enabled; }

bool ScheduleControl::visitContexts(ContextVisitor visit, void* arg) {
    if (root_context != 0 && visit(arg, root_context)) return true;
    const word_t head = chain_head_slot();
    if (head == 0) return false;
    // `link` starts at the static that holds the first holder, then moves to each holder's next
    // word.
    word_t* link = to_ptr<word_t>(head);
    while (*link != 0) {
        const word_t holder = *link;
        const word_t context = holder_context(holder);
        if (context == 0) {
            if (cleanup_enabled) {
                *link = holder_next(holder);
                // `continue` without advancing: `*link` now holds the following holder, which is
                // checked next.
                continue;
            }
        } else if (visit(arg, context)) {
            return true;
        }
        link = &holder_next(holder);
    }
    return false;
}

bool ScheduleControl::kernelHasContexts() {
    const word_t head = chain_head_slot();
    return head != 0 && java::word_at(head) != 0;
}

void ScheduleControl::resetQuanta() {
    visitContexts(refill, nullptr);
    if (ThreadTable* table = thread_table()) {
        // The `i-- > 0` form visits length-1 down to 0, and nothing when the length is 0.
        for (std::uint32_t i = table->length; i-- > 0;) {
            VMThread* t = table->at(i);
            if (t != nullptr && t->javaThread != 0 && t->scheduleContext != 0) QuotaScheduler::checkToUpdateContext(t);
        }
    }
    if (trace_started()) OSTV_MONITOR_on_quantum_counters_reset();
}

bool ScheduleControl::readyContextProbe() { return visitContexts(has_ready_thread, nullptr); }

void ScheduleControl::resetMonitoringCounters() { visitContexts(reset_counter, nullptr); }

std::int64_t ScheduleControl::totalConsumed() {
    std::int64_t sum = 0;
    visitContexts(add_consumed, &sum);
    return sum;
}

word_t ScheduleControl::wantedContextFor(VMThread* starter, word_t threadObject) {
    // Without kernel contexts, every thread goes to the root context.
    if (!kernelHasContexts()) return root_context;
    // The controller's own thread runs in the controller's context, whoever
    // starts it.
    const word_t namedSlot = prelude_member(PreludeMember::_java_Scom_olun_schedcontrol_ScheduleController__ControllerThread);
    const word_t contextSlot = prelude_member(PreludeMember::_java_Scom_olun_schedcontrol_ScheduleController__ControllerContext);
    if (threadObject != 0 && namedSlot != 0 && contextSlot != 0 && java::word_at(namedSlot) == threadObject &&
        java::word_at(contextSlot) != 0)
        return java::word_at(contextSlot);
    // A thread started by no thread, or by one with no wanted context, falls back to the root.
    if (starter == nullptr || starter->wantedContext == 0) return root_context;
    return starter->wantedContext;
}

}  // namespace tarvelo
