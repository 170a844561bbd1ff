// Exact, non-incremental mark-compact collector of the main heap. Marking is
// depth first over a fixed 32-entry explicit stack; an object found when the
// stack is full is marked without being scanned and the heap is rescanned
// afterwards. Compaction slides live objects down over the free blocks and
// relocates references through a small break table of sampled free blocks.
#pragma once

#include <cstdint>

#include "platform/address.h"
#include "vm/memory/gc_roots.h"

namespace tarvelo {

class HeapSet;
struct BlockShape;

class GarbageCollector {
  public:
    static constexpr std::uint32_t kMaxStackLevel = 32;
    static constexpr std::uint32_t kStackElemSize = 9;
    static constexpr std::uint32_t kBufferBytes = kMaxStackLevel * kStackElemSize;  // 288
    // The allocation the buffer comes from: its first word holds the buffer
    // size.
    static constexpr std::uint32_t kAllocationBytes = kBufferBytes + 4;

    void attach(HeapSet* owner, word_t allocation292);

    // A complete marking of the heap.
    void markAll();
    // Full collection (Runtime.gc with trim, quota retry and exit without).
    void collect(bool trim);
    // Every root slot, in the fixed order.
    void visitRoots(const SlotVisitor& visitor);
    // Current size minus the live bytes of the last marking.
    std::uint32_t liveFreeMemory() const;

    // Visits the reference slots of one object. Weak-aware: the referent
    // slot of a weak object is skipped and the object handed to `onWeak`.
    void visitObjectSlots(word_t obj, const SlotVisitor& visitor, bool weakAware,
                          void (*onWeak)(void* ctx, word_t ref) = nullptr, void* ctx = nullptr);
    // Whether marking treats `obj` (a plain object) as weak.
    bool isWeakDuringMarking(word_t obj);

    // Sliding compaction of the main heap (called by the heap).
    void compactHeap();

    std::uint32_t liveBytes = 0;
    std::uint8_t overflow = 0;
    std::uint32_t maxSamples = 0;
    word_t breakBase = 0;

  private:
    struct Entry {
        word_t block;
        std::uint32_t sumBefore;
    };

    // What marking reads for every object and never changes while it
    // runs: the kernel's types base, the main heap's bounds and the types
    // that make an object weak. Taken once per marking.
    struct MarkScope {
        word_t typesBase;
        word_t heapStart;
        std::uint32_t heapSize;
        word_t weakType;
        word_t proxyType;
        word_t softType;
        std::uint8_t minTargetDepth;  // of the targets present
    };
    struct MarkTally;

    MarkScope markScope() const;
    enum class WeakKind : std::uint8_t { kStrong, kWeak, kProxy, kSoft };
    static WeakKind weakKindOf(const MarkScope& m, word_t type, std::uint8_t flags);
    bool isWeakNow(WeakKind kind, word_t obj);
    void markObject(const MarkScope& m, MarkTally& tally, word_t obj);
    void markFrom(const MarkScope& scope, word_t ref);
    // One pass after a mark-stack overflow: marks from the slots of every
    // marked object of the main heap, weak-aware, in heap order.
    void rescanMarked(const MarkScope& scope);
    void flushTally(MarkTally& tally);
    // Where relocation stands: every address in [from, from + width) moves
    // down by `sum`, the free bytes below it; the last of them is the free
    // block that ends the gap, or the gap runs up to the heap end (which it
    // excludes). Most references of an object point near the previous
    // one's, so most lookups end in this gap or the next.
    struct RelocCursor {
        word_t from;
        std::uint32_t width;
        std::uint32_t sum;
    };
    word_t relocate(word_t a);
    word_t relocateInHeap(word_t& from, std::uint32_t& width, std::uint32_t& sum, word_t a, word_t heapEnd);
    bool advanceGap(word_t& from, std::uint32_t& width, std::uint32_t& sum, word_t a, word_t heapEnd);
    // The new address and the cursor moved to `a`'s gap, from the cursor's
    // fields (in registers both ways).
    struct FarResult {
        word_t moved;
        word_t from;
        std::uint32_t width;
        std::uint32_t sum;
    };
    FarResult relocateFar(word_t a, word_t from, std::uint32_t width, std::uint32_t sum);

    HeapSet* heapSet_ = nullptr;
    word_t* objects_ = nullptr;
    std::int32_t* counts_ = nullptr;
    std::uint8_t* weak_ = nullptr;
    std::uint32_t height_ = 0;
    // Compaction state.
    word_t first_ = 0;
    std::uint32_t span_ = 0;            // heap end - first_
    std::uint32_t samples_ = 0;
    std::uint32_t sampleDistance_ = 0;  // span_ / samples_
    RelocCursor cursor_{};
    // Where the last few walks over the free list stopped (a free block and
    // the free bytes below it): starts for later walks besides the break
    // table's samples.
    static constexpr std::uint32_t kStops = 4;
    Entry stops_[kStops]{};
};

}  // namespace tarvelo
