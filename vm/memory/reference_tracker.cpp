/*
 * Discovers reference objects during marking into a list threaded through their discovered fields.
 * processDiscovered then clears each reference whose referent stayed unmarked, closes the guarded
 * entry of an auto-closing weak reference, and pushes the reference onto its queue. Queues are
 * last-in-first-out lists linked through each reference's queue-link field: enqueue pushes and
 * poll pops. SoftReferencePolicy hooks into the heap set's release handlers: before a collection
 * it sets an age threshold from the free memory, keep drops soft references older than that, and a
 * release pass can force all of them to be cleared.
 */
#include "vm/memory/reference_tracker.h"

#include <cstddef>

#include "vm/model/type_tests.h"
#include "vm/memory/heap_set.h"
#include "vm/memory/memory_environment.h"
#include "vm/memory/object_model.h"

namespace tarvelo {

namespace rf = reference_field;

namespace {

bool isAutoCloseWeakRef(word_t ref) {
    word_t target = memoryLayout().autoCloseWeakRefType;
    return target != 0 && VMJProcessor::isAssignable(typeOf(ref), target) != 0;
}

// Whether `o` is an object of the writable heaps whose type is `type` or a
// subclass of it: the only objects whose reference fields the queues write.
bool writableOf(word_t o, word_t type) {
    return inWritableHeaps(o) && type != 0 && VMJProcessor::isAssignable(typeOf(o), type) != 0;
}

}  // namespace

void ReferenceTracker::discover(word_t ref) {
    if (wordAt(ref - rf::kReferent) == 0) return;
    // The tail's link is 0, just like an undiscovered reference's, so the tail is tested by
    // identity to avoid linking it twice.
    if (wordAt(ref - rf::kDiscovered) != 0 || ref == tail) return;
    wordAt(ref - rf::kDiscovered) = head;
    head = ref;
    if (tail == 0) tail = ref;
}

void ReferenceTracker::processDiscovered() {
    word_t ref = head;
    while (ref != 0) {
        // The link is read before it is zeroed. The tail ends the walk because its link is 0.
        word_t next = ref == tail ? 0 : wordAt(ref - rf::kDiscovered);
        wordAt(ref - rf::kDiscovered) = 0;
        word_t referent = wordAt(ref - rf::kReferent);
        if (referent != 0 && !memory::header_is_marked(headerWord(referent))) {
            wordAt(ref - rf::kReferent) = 0;
            if (isAutoCloseWeakRef(ref)) {
                word_t entry = wordAt(ref - rf::kGuardedEntry);
                if (entry != 0) memoryEnvironment().closeGuardedResource(entry);
                wordAt(ref - rf::kGuardedEntry) = 0;
            }
            enqueue(ref);
        }
        ref = next;
    }
    head = tail = 0;
}

bool ReferenceTracker::enqueue(word_t ref) {
    const MemoryLayout& layout = memoryLayout();
    if (!writableOf(ref, layout.referenceType)) return false;
    word_t queue = wordAt(ref - rf::kQueue);
    if (queue == 0 || !writableOf(queue, layout.referenceQueueType)) return false;
    auto* flag = to_ptr<std::uint8_t>(ref + rf::kEnqueuedFlag);
    // The flag stays set after poll, so a reference is never queued a second time.
    if (*flag != 0) return false;
    word_t oldHead = wordAt(queue - rf::kQueueHead);
    wordAt(ref - rf::kQueueLink) = oldHead;
    wordAt(queue - rf::kQueueHead) = ref;
    wordAt(ref - rf::kQueue) = 0;
    *flag = 1;
    word_t waiter = wordAt(queue - rf::kQueueWaiter);
    // Only a push onto an empty queue resumes the waiting thread.
    if (oldHead == 0 && waiter != 0) memoryEnvironment().resumeWaitingThread(waiter);
    return true;
}

word_t ReferenceTracker::poll(word_t queue) {
    const MemoryLayout& layout = memoryLayout();
    if (!writableOf(queue, layout.referenceQueueType)) return 0;
    const word_t head = wordAt(queue - rf::kQueueHead);
    if (head == 0 || !writableOf(head, layout.referenceType)) return 0;
    wordAt(queue - rf::kQueueHead) = wordAt(head - rf::kQueueLink);
    wordAt(head - rf::kQueueLink) = 0;
    wordAt(head - rf::kQueue) = 0;
    return head;
}

namespace {

void softBefore(MemoryReleaseHandler* h);
void softAfter(MemoryReleaseHandler* h);
bool softRelease(MemoryReleaseHandler* h, int pass, std::uint32_t size);

const MemoryReleaseHandlerOps kSoftOps{softBefore, softAfter, softRelease};

SoftReferencePolicy* policyOf(MemoryReleaseHandler* h) {
    // Recovers the policy from the address of its embedded handler field.
    return reinterpret_cast<SoftReferencePolicy*>(reinterpret_cast<char*>(h) -
                                                  offsetof(SoftReferencePolicy, handler));
}

void softBefore(MemoryReleaseHandler* h) {
    SoftReferencePolicy* p = policyOf(h);
    p->keptOne = 0;
    std::int64_t freeAfterLast = p->heapSet->collector.liveFreeMemory();
    // Example: free memory 2048 with 1000 ms per unit gives keepMs = 2048*1000/1024 = 2000, so
    // referents unused for more than two seconds before now are cleared.
    std::int64_t keepMs =
        freeAfterLast * static_cast<std::int64_t>(memoryLayout().softRefMsPerFreeKb) / 1024;
    p->threshold = memoryEnvironment().currentTimeMillis() - keepMs;
}

void softAfter(MemoryReleaseHandler* h) { policyOf(h)->clearAll = 0; }

bool softRelease(MemoryReleaseHandler* h, int, std::uint32_t size) {
    SoftReferencePolicy* p = policyOf(h);
    // Forcing clearAll helps only when this collection kept at least one soft reference and the
    // main heap's current size is at least `size`. softAfter resets the flag.
    if (p->keptOne == 0 || p->heapSet->mainHeap.currentSize() < size) return false;
    p->clearAll = 1;
    return true;
}

}  // namespace

bool SoftReferencePolicy::initialize() {
    handler.ops = &kSoftOps;
    return heapSet->registerReleaseHandler(&handler);
}

bool SoftReferencePolicy::keep(word_t ref) {
    if (wordAt(ref - rf::kReferent) == 0) return true;
    if (clearAll != 0) return false;
    std::int64_t lastUse = static_cast<std::int64_t>(loadU64(to_ptr<std::uint8_t>(ref + rf::kLastUse)));
    if (lastUse < threshold) return false;
    keptOne = 1;
    return true;
}

}  // namespace tarvelo
