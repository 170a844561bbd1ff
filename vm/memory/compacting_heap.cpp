/*
 * The main heap's allocation and sizing. An allocation tries, in order: the lazy sweep from
 * sweepCursor, which rebuilds the address-ordered free list and merges dead runs; first fit over
 * that list; then a marking followed by either more lazy sweeping or a full sweep and compaction.
 * The winning block is carved from its end, after a quota check for the current owner. markAll
 * empties the free list and puts sweepCursor at the first header, so sweepAllocate must follow
 * every marking before the list is complete. grow and trim move `end` and keep the last free block
 * ending there.
 */
#include "vm/memory/compacting_heap.h"

#include <algorithm>
#include <cstring>

#include "vm/memory/feature_record.h"
#include "vm/memory/free_block.h"
#include "vm/memory/heap_debug_modes.h"
#include "vm/memory/heap_set.h"
#include "vm/memory/heap_verifier.h"
#include "vm/memory/memory_environment.h"
#include "vm/memory/object_model.h"
#include "vm/memory/ram_check.h"

namespace tarvelo {

namespace fb = free_block;

bool CompactingHeap::setUp(HeapSet* owner, word_t regionStart, word_t regionEnd,
                           std::uint32_t initial) {
    heapSet = owner;
    // Example: regionStart 0x1001 and regionEnd 0x2000 give start 0x1004 and regionSize 0xFFC; an
    // end at or below start gives 0, which fails the check below.
    start = (regionStart + 3u) & ~3u;
    regionSize = regionEnd > start ? (regionEnd - start) & ~3u : 0u;
    // Rounded in 64 bits so an initial size near 2^32 cannot wrap, then clamped to the region.
    std::uint32_t alignedInitial = static_cast<std::uint32_t>(
        std::min<std::uint64_t>((static_cast<std::uint64_t>(initial) + 3u) & ~std::uint64_t{3},
                                regionSize));
    // 12 bytes is the start word plus one free block with a size word (8 bytes), the least that
    // reset can lay out.
    initialSize = std::max<std::uint32_t>(12u, alignedInitial);
    end = start + initialSize;
    freeHead = freeTail = 0;
    freeBytes = freeCount = 0;
    // A cursor at `end` means no sweep is pending.
    sweepCursor = end;
    return regionSize >= 12u && regionSize < kMaxRegion;
}

int CompactingHeap::memoryTest() const { return RamCheck::ramCheck(start, start + regionSize); }

void CompactingHeap::reset() {
    std::memset(to_ptr(start), 0, regionSize);
    end = start + initialSize;
    // The start word counts the reference words before the first header; firstHeader reads it.
    wordAt(start) = 0;
    word_t block = start + 4u;
    fb::write(block, end - block, 0);
    freeHead = freeTail = block;
    freeBytes = fb::size(block);
    freeCount = 1;
    sweepCursor = end;
}

// Example: a start word of 2 puts the first header at start + 12, past the start word and two
// reference fields.
word_t CompactingHeap::firstHeader() const { return start + 4u + 4u * wordAt(start); }

// The free list's growing end, kept in registers by a sweep and written
// back when it stops: a sweep appends a block for nearly every dead run,
// and the heap's own fields would be reloaded after every store to a
// block.
struct CompactingHeap::FreeListEnd {
    word_t head;
    word_t tail;
    std::uint32_t bytes;
    std::uint32_t count;

    // Links `block`, of `size` bytes and with its own link 0, after the tail.
    void link(word_t block, std::uint32_t size) {
        if (tail != 0) {
            // Links are byte distances from the block, so only the link bits of the old tail
            // change; its size flag and reference-word count stay.
            wordAt(tail) = (wordAt(tail) & ~fb::kLinkMask) | ((block - tail) & fb::kLinkMask);
        } else {
            head = block;
        }
        tail = block;
        bytes += size;
        ++count;
    }
    // appendFreeBlock on these fields.
    void append(word_t block) {
        fb::setNext(block, 0);
        link(block, fb::size(block));
    }
};

namespace {

// Zeroes [from, from + bytes), a multiple of 4. Most dead runs are a few
// small objects, zeroed here by two overlapping stores instead of a call.
inline void zeroWords(word_t from, std::uint32_t bytes) {
    auto* p = to_ptr<std::uint8_t>(from);
    // Example: 20 bytes are cleared by stores to [0, 16) and [4, 20); 12 bytes by [0, 8) and [4,
    // 12); 4 bytes by a single word.
    if (bytes >= 16u) {
        if (bytes > 32u) {
            std::memset(p, 0, bytes);
            return;
        }
        std::memset(p, 0, 16);
        std::memset(p + bytes - 16u, 0, 16);
    } else if (bytes >= 8u) {
        std::memset(p, 0, 8);
        std::memset(p + bytes - 8u, 0, 8);
    } else if (bytes != 0) {
        std::memset(p, 0, 4);
    }
}

}  // namespace

void CompactingHeap::appendFreeBlock(word_t block) {
    // The same list code as the sweep, run on copies that are written back.
    FreeListEnd list{freeHead, freeTail, freeBytes, freeCount};
    list.append(block);
    freeHead = list.head;
    freeTail = list.tail;
    freeBytes = list.bytes;
    freeCount = list.count;
}

word_t CompactingHeap::firstFit(std::uint32_t need) const {
    for (word_t b = freeHead; b != 0; b = fb::next(b)) {
        if (fb::size(b) >= need) return b;
    }
    return 0;
}

[[gnu::always_inline]] inline word_t CompactingHeap::coalesceDeadRun(FreeListEnd& list, word_t dead, word_t prev,
                                                                    word_t stop, word_t kernelTypesBase,
                                                                    ClassExtentMemo& memo, word_t* resume,
                                                                    std::uint32_t* blockSize) {
    // The dead object's reference fields lie below its header, and their count is kept in the
    // previous block's header, or in the start word at the region start.
    std::uint32_t refWordsBefore =
        prev != 0 ? memory::header_next_ref_words(wordAt(prev)) : wordAt(start);
    // A free block just before the run grows in place and stays where it is in the list; only its
    // new bytes are zeroed.
    bool grows = prev != 0 && fb::isFree(prev);
    word_t runStart = grows ? prev : dead - 4u * refWordsBefore;
    std::uint32_t oldSize = grows ? fb::size(prev) : 0u;
    word_t zeroFrom = grows ? prev + oldSize : runStart;

    word_t h = dead;
    std::uint32_t lastRefWords = 0;
    // The walk stops at the first marked object. lastRefWords then holds that object's
    // reference-field count, since those fields lie below its header.
    while (h < stop) {
        std::uint32_t w = wordAt(h);
        if (memory::header_is_object(w) && memory::header_is_marked(w)) break;
        lastRefWords = memory::header_next_ref_words(w);
        h = nextHeader(h, w, kernelTypesBase, memo);
    }
    if (h > stop) h = stop;
    // The block stops short of the next live object's reference fields, which are given back as
    // the block's trailing count.
    word_t blockEnd = h - 4u * lastRefWords;
    zeroWords(zeroFrom, blockEnd - zeroFrom);
    std::uint32_t size = blockEnd - runStart;
    // What fb::size will read back after fb::write.
    *blockSize = size >= 8u ? size : 4u;
    if (grows) {
        // The grown block keeps the link it already has in the list; only its size changes, and
        // freeBytes gains just the growth.
        std::uint32_t link = wordAt(prev) & fb::kLinkMask;
        fb::write(prev, size, lastRefWords);
        wordAt(prev) |= link;
        list.bytes += size - oldSize;
    } else {
        fb::write(runStart, size, lastRefWords);  // its link is 0
        list.link(runStart, *blockSize);
        // No reference words precede a free block.
        if (prev != 0) {
            wordAt(prev) = memory::header_with_next_ref_words(wordAt(prev), 0);
        } else {
            wordAt(start) = 0;
        }
    }
    *resume = h;
    return runStart;
}

word_t CompactingHeap::sweepAllocate(std::uint32_t need) {
    // The sweep has already reached the end: nothing left to sweep.
    if (sweepCursor >= end) return 0;
    const word_t kernelTypes = memoryLayout().typesBase;
    const word_t stop = end;
    FreeListEnd list{freeHead, freeTail, freeBytes, freeCount};
    ClassExtentMemo memo;
    word_t prev = 0;
    word_t found = 0;
    word_t h = sweepCursor;
    while (h < stop) {
        const std::uint32_t w = wordAt(h);
        if (!memory::header_is_object(w)) {
            // A free block met here was dropped from the list by marking, so its old link is
            // cleared and it is linked again in address order.
            wordAt(h) = w & ~fb::kLinkMask;
            const std::uint32_t size = fb::sizeOf(h, w);
            list.link(h, size);
            if (found == 0 && need <= size) found = h;
            prev = h;
            h += size + 4u * memory::header_next_ref_words(w);
        } else if (memory::header_is_marked(w)) {
            // After a fit, the sweep still runs on past free blocks and dead runs, so that a run
            // next to the found block merges into it. It stops at the next live object.
            if (found != 0) break;
            // The mark bit is cleared so the next marking starts clean.
            wordAt(h) = w & ~memory::kMarkBit;
            prev = h;
            h = objectEnd(h, w, kernelTypes, memo) + 4u * memory::header_next_ref_words(w);
        } else {
            word_t resume = 0;
            std::uint32_t size = 0;
            word_t block = coalesceDeadRun(list, h, prev, stop, kernelTypes, memo, &resume, &size);
            prev = block;
            h = resume;
            // `need` already holds the 4 bytes that carve leaves behind.
            if (need <= size) {
                found = block;
                break;
            }
        }
    }
    freeHead = list.head;
    freeTail = list.tail;
    freeBytes = list.bytes;
    freeCount = list.count;
    sweepCursor = std::min(h, stop);
    return found;
}

bool CompactingHeap::overQuota(std::uint32_t size) const {
    word_t feature = memoryEnvironment().currentOwnerFeature();
    // Owner 0 (the kernel) has no quota.
    if (feature == 0) return false;
    FeatureRuntimeState* st = featureRuntimeState(feature);
    std::uint64_t allocated = loadU64(st->allocatedBytes);
    auto quota = static_cast<std::int64_t>(loadU64(st->quota));
    // A negative quota refuses every allocation. Example: quota 1000, allocated 990 and size 16
    // give 1006 > 1000, so the owner is over quota.
    if (quota < 0) return true;
    return allocated + size > static_cast<std::uint64_t>(quota);
}

word_t CompactingHeap::collectForAllocation(std::uint32_t need) {
    const MemoryEnvironment& env = memoryEnvironment();
    HeapSet& hs = *heapSet;
    // While this is set, allocateBlock skips its stress collection.
    hs.collectionRunning = 1;
    std::int32_t thread = 0;
    bool traced = env.traceStarted();
    if (traced) {
        thread = env.currentThreadId();
        env.onGcStart(thread);
    }
    if (heapVerifyEnabled()) verifyHeapOrDie(hs, "before an allocation's collection");

    // Read before markAll clears the free list.
    std::uint32_t fragments = freeCount;
    hs.collector.markAll();
    word_t block = 0;
    // A few fragments relative to the break table's samples favour lazy sweeping. Otherwise
    // kNoRoom, which never fits, sweeps the whole heap, and then it is compacted.
    if (fragments <= 4u * hs.collector.maxSamples) {
        block = sweepAllocate(need);
    } else {
        sweepAllocate(kNoRoom);
        compact();
        block = firstFit(need);
    }
    // Enough free bytes but no single block large enough: compaction joins them into one block.
    if (block == 0 && need <= freeBytes) {
        compact();
        block = firstFit(need);
    }

    if (heapVerifyEnabled()) verifyHeapOrDie(hs, "after an allocation's collection");
    if (traced) env.onGcStop(thread);
    hs.collectionRunning = 0;
    return block;
}

word_t CompactingHeap::allocateBlock(std::uint32_t size, std::uint32_t refBytes) {
    // carve leaves at least a 4-byte fragment, hence size + 4. kNoRoom replaces a sum that would
    // overflow, and it never fits.
    std::uint32_t need = size <= kNoRoom - 4u ? size + 4u : kNoRoom;
    if (gcStressEnabled() && heapSet->collectionRunning == 0) heapSet->collector.collect(false);

    word_t block = sweepAllocate(need);
    if (block == 0) block = firstFit(need);
    if (block == 0) block = collectForAllocation(need);
    if (block == 0) return 0;
    // Quota is checked only once a block is found; a refused allocation leaves that block free.
    if (overQuota(size)) {
        // One full collection recounts every owner's live bytes.
        heapSet->collector.collect(false);
        block = firstFit(need);
        if (block == 0 || overQuota(size)) return 0;
    }
    return carve(block, size, refBytes);
}

bool CompactingHeap::grow(std::uint32_t size) {
    std::uint32_t current = currentSize();
    if (current >= regionSize) return false;
    // Asks only for what the free bytes lack. Example: current 1000, freeBytes 100, size 300 give
    // wanted 1204 and diff 204.
    std::int64_t wanted = static_cast<std::int64_t>(current) + size + 4 - freeBytes;
    // Room lost to fragmentation must still grow the heap, or the caller
    // would retry for ever.
    if (wanted <= static_cast<std::int64_t>(current)) {
        wanted = static_cast<std::int64_t>(current) + size + 4;
    }
    std::uint64_t newSize = std::min<std::uint64_t>(
        regionSize, (static_cast<std::uint64_t>(wanted) + 3u) & ~std::uint64_t{3});
    std::uint32_t diff = static_cast<std::uint32_t>(newSize) - current;
    word_t oldEnd = end;
    std::memset(to_ptr(oldEnd), 0, diff);
    // When the last free block ends at the old end it simply grows; otherwise the new space is
    // appended as a block of its own.
    if (freeTail != 0 && freeTail + fb::size(freeTail) == oldEnd) {
        std::uint32_t link = wordAt(freeTail) & fb::kLinkMask;
        fb::write(freeTail, fb::size(freeTail) + diff, 0);
        wordAt(freeTail) |= link;
        freeBytes += diff;
    } else {
        fb::write(oldEnd, diff, 0);
        appendFreeBlock(oldEnd);
    }
    end = oldEnd + diff;
    // A finished sweep stays finished; the new block is already on the list.
    if (sweepCursor >= oldEnd) sweepCursor = end;
    return true;
}

void CompactingHeap::trim() {
    if (currentSize() <= initialSize || freeTail == 0) return;
    std::uint32_t tailSize = fb::size(freeTail);
    // Only a trailing free block that ends at `end` can be given back.
    if (freeTail + tailSize != end) return;
    std::uint32_t tailOffset = freeTail - start;
    // Example: initialSize 1000 and the tail at offset 1200 give newSize 1204 and a 4-byte
    // fragment. With the tail at offset 600, they give newSize 1000 and a tail of 400.
    std::uint32_t newSize = std::max(initialSize, tailOffset + 4u);
    std::uint32_t newTail = tailOffset + 4u < initialSize ? initialSize - tailOffset : 4u;
    std::uint32_t link = wordAt(freeTail) & fb::kLinkMask;
    fb::write(freeTail, newTail, 0);
    wordAt(freeTail) |= link;
    // For a fragment, the old size word now lies at the new end and is cleared.
    if (newTail < 8u) wordAt(freeTail + 4u) = 0;
    freeBytes -= tailSize - newTail;
    end = start + newSize;
    if (sweepCursor > end) sweepCursor = end;
}

void CompactingHeap::compact() { heapSet->collector.compactHeap(); }

}  // namespace tarvelo
