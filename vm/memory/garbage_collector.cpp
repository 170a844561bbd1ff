#include "vm/memory/garbage_collector.h"

#include <algorithm>
#include <cstring>

#include "vm/memory/feature_record.h"
#include "vm/memory/free_block.h"
#include "vm/memory/heap_debug_modes.h"
#include "vm/memory/heap_set.h"
#include "vm/memory/heap_verifier.h"
#include "vm/memory/memory_environment.h"
#include "vm/memory/object_model.h"

namespace tarvelo {

namespace fb = free_block;

void GarbageCollector::attach(HeapSet* owner, word_t allocation) {
    heapSet_ = owner;
    wordAt(allocation) = kBufferBytes;
    word_t buffer = allocation + 4u;
    objects_ = to_ptr<word_t>(buffer);
    counts_ = to_ptr<std::int32_t>(buffer + 4u * kMaxStackLevel);
    weak_ = to_ptr<std::uint8_t>(buffer + 8u * kMaxStackLevel);
    breakBase = (buffer + 7u) & ~7u;
    word_t bufferEnd = (buffer + kBufferBytes) & ~7u;
    std::uint32_t entries = (bufferEnd - breakBase) / 8u;
    std::uint32_t region = std::max<std::uint32_t>(owner->mainHeap.regionSize, 1u);
    maxSamples = std::min<std::uint32_t>(entries, 0x7FFFFFFFu / region);
    height_ = 0;
}

std::uint32_t GarbageCollector::liveFreeMemory() const {
    return heapSet_->mainHeap.currentSize() - liveBytes;
}

bool GarbageCollector::isWeakDuringMarking(word_t obj) {
    const word_t type = typeOf(obj);
    const std::uint8_t flags = typeFlags(type);
    if ((flags & image::kTypeArray) != 0) return false;
    return isWeakNow(weakKindOf(markScope(), type, flags), obj);
}

namespace {

// Every slot of the array `obj` of shape `shape`, first to last.
inline void visitArraySlots(word_t obj, const BlockShape& shape, const SlotVisitor& visitor) {
    if (memory::is_primitive_element(shape.element)) return;
    std::int32_t length = std::max(arrayLength(obj), 0);
    for (std::int32_t i = 0; i < length; ++i) {
        visitor(to_ptr<word_t>(obj + memory::kArrayDataOffset + 4u * static_cast<word_t>(i)));
    }
}

// visitObjectSlots without weakness, for an object whose shape is known.
inline void visitAllSlots(word_t obj, const BlockShape& shape, const SlotVisitor& visitor) {
    if (shape.isArray) {
        visitArraySlots(obj, shape, visitor);
        return;
    }
    for (std::uint32_t m = shape.refBytes / 4u; m > 0; --m) visitor(to_ptr<word_t>(obj - 4u * m));
}

}  // namespace

void GarbageCollector::visitObjectSlots(word_t obj, const SlotVisitor& visitor, bool weakAware,
                                        void (*onWeak)(void*, word_t), void* ctx) {
    BlockShape shape = shapeOf(obj);
    if (shape.isArray) {
        visitArraySlots(obj, shape, visitor);
        return;
    }
    std::uint32_t n = shape.refBytes / 4u;
    bool weak = weakAware && n > 0 && isWeakDuringMarking(obj);
    std::uint32_t last = weak ? 2u : 1u;
    for (std::uint32_t m = n; m >= last && m > 0; --m) visitor(to_ptr<word_t>(obj - 4u * m));
    if (weak && onWeak != nullptr) onWeak(ctx, obj);
}

GarbageCollector::MarkScope GarbageCollector::markScope() const {
    const MemoryLayout& layout = memoryLayout();
    const CompactingHeap& heap = heapSet_->mainHeap;
    MarkScope m{layout.typesBase, heap.start, heap.end - heap.start, layout.weakReferenceType,
                layout.proxyType, layout.softReferenceType, 0xFF};
    // A type equal to a target has the target's depth.
    for (word_t target : {m.weakType, m.proxyType, m.softType}) {
        if (target != 0) m.minTargetDepth = std::min(m.minTargetDepth, typeDepth(target));
    }
    return m;
}

// Which of the weak, proxy and soft types a plain type is or extends at
// depth 2, in that order of precedence: the part of isWeakDuringMarking
// that depends on the type alone. The targets are compared against the
// type and the class at depth 2 read once.
GarbageCollector::WeakKind GarbageCollector::weakKindOf(const MarkScope& m, word_t type, std::uint8_t flags) {
    const auto* t = to_ptr<const std::uint8_t>(type);
    const std::uint8_t depth = image::type_depth(t);
    // Not deep enough to have a class at depth 2, and shallower than every
    // target, so none of them either: most types end here.
    if (depth <= 2 && depth < m.minTargetDepth) return WeakKind::kStrong;
    word_t atDepth2 = 0;
    if ((flags & (image::kTypeArray | image::kTypeInterface)) == 0 && depth > 2) {
        const word_t hierarchy = image::class_hierarchy(t);
        if (hierarchy != 0) atDepth2 = to_ptr<const std::uint32_t>(hierarchy)[2];
    }
    auto is = [type, atDepth2](word_t target) { return target != 0 && (type == target || atDepth2 == target); };
    if (is(m.weakType)) return WeakKind::kWeak;
    if (is(m.proxyType)) return WeakKind::kProxy;
    if (is(m.softType)) return WeakKind::kSoft;
    return WeakKind::kStrong;
}

// The rest of isWeakDuringMarking: a proxy is weak while its target's
// feature is stopped, a soft reference when the policy lets it go.
inline bool GarbageCollector::isWeakNow(WeakKind kind, word_t obj) {
    switch (kind) {
        case WeakKind::kStrong:
            return false;
        case WeakKind::kWeak:
            return true;
        case WeakKind::kProxy: {
            const word_t target = wordAt(obj - 4u);
            if (target == 0) return false;
            const word_t feature = memory::owner_feature(ownerWord(target));
            return feature != 0 &&
                   featureRuntimeState(feature)->state == static_cast<std::uint8_t>(FeatureState::kStopped);
        }
        case WeakKind::kSoft:
            return !heapSet_->softPolicy.keep(obj);
    }
    return false;
}

// The counters a marking adds up, kept in registers while it runs: a store
// to a member after every object would be reloaded after every header store
// (the compiler cannot tell them apart from heap words).
struct GarbageCollector::MarkTally {
    std::uint32_t height;
    std::uint32_t live;        // bytes of main-heap objects marked
    std::uint32_t kernelLive;  // those of them the kernel owns
    // The last class marked, with what its type alone says of weakness.
    ClassShapeMemo memo;
    WeakKind memoKind;
};

void GarbageCollector::flushTally(MarkTally& tally) {
    liveBytes += tally.live;
    heapSet_->kernelAllocatedBytes += tally.kernelLive;
    tally.live = tally.kernelLive = 0;
}

[[gnu::always_inline]] inline void GarbageCollector::markObject(const MarkScope& m, MarkTally& tally,
                                                                word_t obj) {
    HeapSet& hs = *heapSet_;
    for (;;) {
        if (obj == 0) return;
        const std::uint32_t owner = ownerWord(obj);
        const word_t feature = memory::owner_feature(owner);
        if (feature != 0) featureRuntimeState(feature)->liveObject = 1;
        const std::uint32_t header = headerWord(obj);
        if (memory::header_is_marked(header)) return;
        hs.lastAnalysed = obj;
        headerWord(obj) = header | memory::kMarkBit;

        // Counted before the stack test: an object left unscanned by an
        // overflow is alive all the same. False when the stack is full.
        auto countAndRoom = [&](std::uint32_t size) {
            if (obj - m.heapStart < m.heapSize) {
                tally.live += size;
                if (feature == 0) {
                    tally.kernelLive += size;
                } else {
                    hs.charge(feature, size);
                }
            }
            if (tally.height < kMaxStackLevel) return true;
            overflow = 1;
            flushTally(tally);  // the port's hook sees the counters as they stand
            memoryEnvironment().onMarkStackOverflow();
            return false;
        };

        std::int32_t count = 0;
        bool weak = false;
        word_t firstSlot = 0;  // lowest slot address
        std::uint32_t slots = 0;
        std::uint32_t size = 0;
        std::uint32_t refBytes = 0;
        WeakKind kind = WeakKind::kStrong;
        bool isArray = false;
        if (tally.memo.holds(header, owner)) {
            size = tally.memo.size;
            refBytes = tally.memo.refBytes;
            kind = tally.memoKind;
        } else {
            const word_t type = typeOfHeader(header, owner, m.typesBase);
            const auto* t = to_ptr<const std::uint8_t>(type);
            const std::uint8_t flags = image::type_flags(t);
            isArray = (flags & image::kTypeArray) != 0;
            if (isArray) {
                const std::uint32_t element = image::array_element(t);
                if (!countAndRoom(arrayBlockBytes(arrayLength(obj), element))) return;
                if (memory::is_primitive_element(element)) return;
                slots = static_cast<std::uint32_t>(std::max(arrayLength(obj), 0));
                firstSlot = obj + memory::kArrayDataOffset;
                count = -static_cast<std::int32_t>(slots);
            } else {
                size = image::class_instance_size(t);
                refBytes = image::class_ref_bytes(t);
                // Only a type with a slot to skip is ever asked.
                kind = refBytes >= 4u ? weakKindOf(m, type, flags) : WeakKind::kStrong;
                tally.memo.remember(header, owner, size, refBytes);
                tally.memoKind = kind;
            }
        }
        if (!isArray) {
            if (!countAndRoom(size)) return;
            slots = refBytes / 4u;
            // A weak kind implies a slot (see weakKindOf's callers).
            if (kind != WeakKind::kStrong && isWeakNow(kind, obj)) {
                weak = true;
                hs.tracker.discover(obj);
                --slots;
            }
            firstSlot = obj - refBytes;
            count = static_cast<std::int32_t>(slots);
        }
        if (slots == 0) return;

        word_t only = 0;
        std::uint32_t children = 0;
        const word_t* slot = to_ptr<const word_t>(firstSlot);
        const word_t* const end = slot + slots;
        for (; slot != end; ++slot) {
            const word_t child = *slot;
            if (child == 0) continue;
            if (memory::header_is_marked(headerWord(child))) {
                const word_t childFeature = memory::owner_feature(ownerWord(child));
                if (childFeature != 0) featureRuntimeState(childFeature)->liveObject = 1;
                continue;
            }
            only = child;
            if (++children > 1) break;
        }
        if (children == 0) return;
        if (children == 1) {
            obj = only;  // single-child chains are followed without pushing
            continue;
        }
        objects_[tally.height] = obj;
        counts_[tally.height] = count;
        weak_[tally.height] = weak ? 1 : 0;
        ++tally.height;
        return;
    }
}

void GarbageCollector::markFrom(const MarkScope& scope, word_t ref) {
    if (ref == 0) return;  // most empty root and rescanned slots end here
    const MarkScope m = scope;
    MarkTally tally{height_, 0, 0, {}, WeakKind::kStrong};
    markObject(m, tally, ref);
    while (tally.height > 0) {
        const std::uint32_t top = tally.height - 1u;
        const word_t obj = objects_[top];
        std::int32_t count = counts_[top];
        word_t slot;
        if (count < 0) {
            // Array elements from the last to the first.
            auto k = static_cast<std::uint32_t>(-count);
            slot = obj + memory::kArrayDataOffset + 4u * (k - 1u);
            count = -static_cast<std::int32_t>(k - 1u);
        } else {
            // Fields from the lowest address upward, the weak referent skipped.
            slot = obj - 4u * (static_cast<std::uint32_t>(count) + weak_[top]);
            count -= 1;
        }
        if (count == 0) {
            tally.height = top;
        } else {
            counts_[top] = count;
        }
        markObject(m, tally, wordAt(slot));
    }
    height_ = tally.height;
    flushTally(tally);
}

void GarbageCollector::visitRoots(const SlotVisitor& visitor) {
    HeapSet& hs = *heapSet_;
    const MemoryEnvironment& env = memoryEnvironment();
    const MemoryLayout& layout = memoryLayout();
    // 1. Every reference slot of every immortal object.
    const ImmortalHeap& immortal = hs.immortalHeap;
    if (immortal.firstHeader != 0) {
        for (word_t h = immortal.firstHeader; h < immortal.top;) {
            const BlockShape shape = shapeOf(h);
            visitAllSlots(h, shape, visitor);
            h = h - shape.refBytes + shape.size + 4u * memory::header_next_ref_words(headerWord(h));
        }
    }
    // 2. Thread records and their stacks.
    hs.roots.visitPhase(RootPhase::kThreadStacks, visitor);
    // 3. Reference statics: the kernel's, then each installed feature's.
    for (word_t s = layout.staticsRefStart; s + 4u <= layout.staticsRefEnd; s += 4u) {
        visitor(to_ptr<word_t>(s));
    }
    for (int i = 0; i < kMaxDynamicFeatures; ++i) {
        word_t record = env.featureRecord(i);
        if (record == 0) continue;
        word_t s = featureRecordWord(record, feature_record::kRefStaticsStart);
        word_t e = featureRecordWord(record, feature_record::kRefStaticsEnd);
        for (; s + 4u <= e; s += 4u) visitor(to_ptr<word_t>(s));
    }
    // 4. Software watchdog contexts.
    hs.roots.visitPhase(RootPhase::kWatchdogContexts, visitor);
    // 5. The `Feature` object of each installed feature.
    for (int i = 0; i < kMaxDynamicFeatures; ++i) {
        word_t record = env.featureRecord(i);
        if (record != 0) visitor(&featureRuntimeState(record)->featureObject);
    }
}

void GarbageCollector::markAll() {
    HeapSet& hs = *heapSet_;
    const MemoryEnvironment& env = memoryEnvironment();
    // Every owner's counter is recomputed from the live objects.
    hs.kernelAllocatedBytes = 4;
    for (int i = 0; i < kMaxDynamicFeatures; ++i) {
        word_t record = env.featureRecord(i);
        if (record == 0) continue;
        FeatureRuntimeState* st = featureRuntimeState(record);
        storeU64(st->allocatedBytes, 0);
        st->liveObject = 0;
    }
    for (int i = HeapSet::kReleaseSlots - 1; i >= 0; --i) {
        MemoryReleaseHandler* h = hs.releaseHandlers[i];
        if (h != nullptr && h->ops->beforeCollection != nullptr) h->ops->beforeCollection(h);
    }

    CompactingHeap& heap = hs.mainHeap;
    liveBytes = 0;
    heap.sweepCursor = heap.firstHeader();
    heap.freeHead = heap.freeTail = 0;
    heap.freeBytes = heap.freeCount = 0;

    overflow = 0;
    height_ = 0;
    // On the stack rather than in the collector, whose record the runtime
    // region holds.
    struct Marking {
        GarbageCollector* collector;
        MarkScope scope;
    } marking{this, markScope()};
    SlotVisitor mark{[](void* ctx, word_t* slot) {
                         auto* m = static_cast<Marking*>(ctx);
                         m->collector->markFrom(m->scope, *slot);
                     },
                     &marking};
    visitRoots(mark);
    while (overflow != 0) {
        overflow = 0;
        rescanMarked(marking.scope);
    }

    hs.tracker.processDiscovered();

    for (int i = HeapSet::kReleaseSlots - 1; i >= 0; --i) {
        MemoryReleaseHandler* h = hs.releaseHandlers[i];
        if (h != nullptr && h->ops->afterCollection != nullptr) h->ops->afterCollection(h);
    }
}

void GarbageCollector::rescanMarked(const MarkScope& scope) {
    HeapSet& hs = *heapSet_;
    const CompactingHeap& heap = hs.mainHeap;
    const MarkScope& m = scope;
    ClassShapeMemo memo;
    WeakKind memoKind = WeakKind::kStrong;
    for (word_t h = heap.firstHeader(); h < heap.end;) {
        const std::uint32_t w = wordAt(h);
        const std::uint32_t after = 4u * memory::header_next_ref_words(w);
        if (!memory::header_is_object(w)) {
            h += fb::size(h) + after;
            continue;
        }
        const std::uint32_t owner = ownerWord(h);
        const word_t feature = memory::owner_feature(owner);
        bool isArray = false;
        std::uint32_t element = 0;
        std::uint32_t refBytes = 0;
        WeakKind kind = WeakKind::kStrong;
        word_t next = 0;
        if (memo.holds(w, owner)) {
            refBytes = memo.refBytes;
            kind = memoKind;
            next = h - refBytes + memo.size + after;
        } else {
            const word_t type = typeOfHeader(w, owner, m.typesBase);
            const auto* t = to_ptr<const std::uint8_t>(type);
            const std::uint8_t flags = image::type_flags(t);
            isArray = (flags & image::kTypeArray) != 0;
            if (isArray) {
                element = image::array_element(t);
                next = h + arrayBlockBytes(arrayLength(h), element) + after;
            } else {
                refBytes = image::class_ref_bytes(t);
                kind = refBytes >= 4u ? weakKindOf(m, type, flags) : WeakKind::kStrong;
                memo.remember(w, owner, image::class_instance_size(t), refBytes);
                memoKind = kind;
                next = h - refBytes + memo.size + after;
            }
        }
        if (memory::header_is_marked(w)) {
            if (feature != 0) featureRuntimeState(feature)->liveObject = 1;
            // visitObjectSlots, weak-aware, marking from each slot.
            if (isArray) {
                if (!memory::is_primitive_element(element)) {
                    const std::int32_t length = std::max(arrayLength(h), 0);
                    for (std::int32_t i = 0; i < length; ++i) {
                        markFrom(m, wordAt(h + memory::kArrayDataOffset + 4u * static_cast<word_t>(i)));
                    }
                }
            } else {
                const std::uint32_t n = refBytes / 4u;
                const bool weak = n > 0 && kind != WeakKind::kStrong && isWeakNow(kind, h);
                const std::uint32_t last = weak ? 2u : 1u;
                for (std::uint32_t k = n; k >= last && k > 0; --k) markFrom(m, wordAt(h - 4u * k));
                if (weak) hs.tracker.discover(h);
            }
        }
        h = next;
    }
}

void GarbageCollector::collect(bool trim) {
    HeapSet& hs = *heapSet_;
    const MemoryEnvironment& env = memoryEnvironment();
    std::uint8_t wasRunning = hs.collectionRunning;
    hs.collectionRunning = 1;
    bool traced = env.traceStarted();
    std::int32_t thread = traced ? env.currentThreadId() : 0;
    if (traced) env.onGcStart(thread);
    if (heapVerifyEnabled()) verifyHeapOrDie(hs, "before a full collection");

    hs.mainHeap.sweepAllocate(CompactingHeap::kNoRoom);
    markAll();
    hs.mainHeap.sweepAllocate(CompactingHeap::kNoRoom);
    hs.mainHeap.compact();
    if (trim) hs.mainHeap.trim();

    if (heapVerifyEnabled()) verifyHeapOrDie(hs, "after a full collection");
    if (traced) env.onGcStop(thread);
    hs.collectionRunning = wasRunning;
}

// One step of the relocation cursor past the free block that bounds its
// gap from above: the references of a heap walk mostly rise, and often
// into the very next gap. False when `a` lies further on.
[[gnu::always_inline]] inline bool GarbageCollector::advanceGap(word_t& from, std::uint32_t& width,
                                                                std::uint32_t& sum, word_t a, word_t heapEnd) {
    const word_t block = from + width - 1u;
    const word_t n = fb::next(block);
    const word_t limit = n != 0 ? n + 1u : heapEnd;
    if (a >= limit) return false;
    sum += fb::size(block);
    from = block + 1u;
    width = limit - from;
    return true;
}

// The new address of a heap reference `a` with first_ <= a < end, from the
// cursor (passed as its fields, which the walks keep in registers) when `a`
// lies in its gap or the next one, else through the break table (which
// moves the cursor there). A gap that reaches the heap end leaves no
// reference above it, so only a gap that a free block ends is ever
// advanced or resumed from.
[[gnu::always_inline]] inline word_t GarbageCollector::relocateInHeap(word_t& from, std::uint32_t& width,
                                                                     std::uint32_t& sum, word_t a,
                                                                     word_t heapEnd) {
    if (a - from < width) return a - sum;
    // Outside the gap and not below it: above it.
    if (a > from && advanceGap(from, width, sum, a, heapEnd)) return a - sum;
    const FarResult r = relocateFar(a, from, width, sum);
    from = r.from;
    width = r.width;
    sum = r.sum;
    return r.moved;
}

word_t GarbageCollector::relocate(word_t a) {
    // Below the first free block nothing moves.
    if (a - first_ >= span_) return a;
    word_t from = cursor_.from;
    std::uint32_t width = cursor_.width;
    std::uint32_t sum = cursor_.sum;
    const word_t moved = relocateInHeap(from, width, sum, a, first_ + span_);
    cursor_ = {from, width, sum};
    return moved;
}

GarbageCollector::FarResult GarbageCollector::relocateFar(word_t a, word_t from, std::uint32_t width,
                                                          std::uint32_t sum) {
    // Every free block below the cursor's gap has been counted, so for a
    // reference above the gap the free block that bounds it from above is a
    // valid start too (that block then lies below the reference). Within a
    // sample's distance of it, it is about as near as the sample: start
    // there without looking the sample up.
    const bool resumable = a >= from;
    word_t b = from + width - 1u;
    if (!resumable || a - b >= sampleDistance_) {
        // The maximum sample count keeps the product inside 31 bits.
        const std::uint32_t i = samples_ * (a - first_) / span_;
        const Entry* table = to_ptr<const Entry>(breakBase);
        // Take the sample when it is at least as far on as the cursor.
        if (!resumable || b <= table[i].block) {
            b = table[i].block;
            sum = table[i].sumBefore;
        }
        // Or where an earlier walk stopped, when that is further on still.
        for (const Entry& stop : stops_) {
            if (stop.block <= a && stop.block > b) {
                b = stop.block;
                sum = stop.sumBefore;
            }
        }
    }
    // The free block just below `a`, when the walk passes it, bounds the
    // addresses that share the answer from below; else `a` itself does.
    word_t below = a - 1u;
    while (b != 0 && b < a) {
        sum += fb::size(b);
        below = b;
        b = fb::next(b);
    }
    if (b != 0) {
        // The oldest stop makes room.
        for (std::uint32_t k = kStops - 1u; k > 0; --k) stops_[k] = stops_[k - 1u];
        stops_[0] = {b, sum};
    }
    // The heap end itself stays out of the gap: it is not a heap address.
    const word_t limit = b != 0 ? b + 1u : first_ + span_;
    return {a - sum, below + 1u, limit - (below + 1u), sum};
}

void GarbageCollector::compactHeap() {
    HeapSet& hs = *heapSet_;
    CompactingHeap& heap = hs.mainHeap;
    if (heap.freeCount == 0) return;
    if (heap.freeCount == 1 && heap.freeHead + fb::size(heap.freeHead) == heap.end) return;

    // Break table: sampled free blocks with the free bytes below each.
    samples_ = std::min(maxSamples, heap.freeCount);
    if (samples_ == 0) samples_ = 1;
    first_ = heap.freeHead;
    span_ = heap.end - first_;
    sampleDistance_ = span_ / samples_;
    // The first free block alone: nothing below it moves.
    cursor_ = {first_, 1, 0};
    for (Entry& stop : stops_) stop = {first_, 0};
    Entry* table = to_ptr<Entry>(breakBase);
    word_t b = first_;
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < samples_; ++i) {
        word_t target = first_ + static_cast<word_t>(static_cast<std::uint64_t>(i) * span_ / samples_);
        for (word_t n = fb::next(b); n != 0 && n <= target; n = fb::next(b)) {
            sum += fb::size(b);
            b = n;
        }
        table[i] = {b, sum};
    }

    // Relocate every reference slot of the heap, fixing the reference words
    // recorded before blocks whose free neighbours disappear. Each object's
    // header, owner and type header are read once, for its slots and for
    // the next header; the cursor lives in registers for the walk.
    const word_t heapEnd = heap.end;
    const word_t first = first_;
    const std::uint32_t span = span_;
    const word_t kernelTypes = memoryLayout().typesBase;
    word_t gapFrom = cursor_.from;  // the cursor, in registers
    std::uint32_t gapWidth = cursor_.width;
    std::uint32_t gapSum = cursor_.sum;
    ClassShapeMemo memo;
    word_t prevLive = 0;
    bool passedFree = false;
    for (word_t h = heap.firstHeader(); h < heapEnd;) {
        const std::uint32_t w = wordAt(h);
        const std::uint32_t after = 4u * memory::header_next_ref_words(w);
        if (!memory::header_is_object(w)) {
            passedFree = true;
            h += fb::size(h) + after;
            continue;
        }
        const std::uint32_t owner = ownerWord(h);
        std::uint32_t refBytes = 0;
        word_t slot = 0;
        word_t slotEnd = 0;
        word_t next = 0;
        if (memo.holds(w, owner)) {
            refBytes = memo.refBytes;
            next = h - refBytes + memo.size + after;
            slot = h - refBytes;
            slotEnd = h;
        } else {
            const word_t type = typeOfHeader(w, owner, kernelTypes);
            const auto* t = to_ptr<const std::uint8_t>(type);
            if ((image::type_flags(t) & image::kTypeArray) != 0) {
                const std::uint32_t element = image::array_element(t);
                const std::int32_t length = arrayLength(h);
                next = h + arrayBlockBytes(length, element) + after;
                slot = slotEnd = h + memory::kArrayDataOffset;
                if (!memory::is_primitive_element(element)) {
                    slotEnd += 4u * static_cast<std::uint32_t>(std::max(length, 0));
                }
            } else {
                memo.remember(w, owner, image::class_instance_size(t), image::class_ref_bytes(t));
                refBytes = memo.refBytes;
                next = h - refBytes + memo.size + after;
                // Fields from the lowest address up, as visitObjectSlots visits them.
                slot = h - refBytes;
                slotEnd = h;
            }
        }
        if (passedFree) {
            const std::uint32_t refWords = refBytes / 4u;
            if (prevLive != 0) {
                wordAt(prevLive) = memory::header_with_next_ref_words(wordAt(prevLive), refWords);
            } else {
                wordAt(heap.start) = refWords;
            }
            passedFree = false;
        }
        for (; slot < slotEnd; slot += 4u) {
            const word_t a = wordAt(slot);
            if (a - gapFrom < gapWidth) {
                wordAt(slot) = a - gapSum;
            } else if (a - first < span) {  // below the first free block nothing moves
                wordAt(slot) = relocateInHeap(gapFrom, gapWidth, gapSum, a, heapEnd);
            }
        }
        prevLive = h;
        h = next;
    }
    // The roots start the cursor afresh: they point anywhere.
    SlotVisitor relocator{[](void* self, word_t* slot) {
                              *slot = static_cast<GarbageCollector*>(self)->relocate(*slot);
                          },
                          this};
    visitRoots(relocator);
    hs.lastAnalysed = relocate(hs.lastAnalysed);

    // Slide the live runs down.
    word_t dest = first_;
    for (word_t f = heap.freeHead; f != 0;) {
        word_t next = fb::next(f);
        word_t runStart = f + fb::size(f);
        word_t runEnd = next != 0 ? next : heap.end;
        std::uint32_t len = runEnd - runStart;
        if (len != 0) std::memmove(to_ptr(dest), to_ptr(runStart), len);
        dest += len;
        f = next;
    }
    std::uint32_t freeSize = heap.end - dest;
    std::memset(to_ptr(dest), 0, freeSize);
    fb::write(dest, freeSize, 0);
    heap.freeHead = heap.freeTail = dest;
    heap.freeBytes = fb::size(dest);
    heap.freeCount = 1;
    if (heap.sweepCursor < heap.end) heap.sweepCursor = heap.end;
}

}  // namespace tarvelo
