/*
 * Allocates the virtual machine's objects and arrays and keeps the bookkeeping around them. The
 * allocating entry points check that the type's header offset fits and that the block shape is
 * sound, then obtain a block: from allocate on the main heap, with release handlers and growth as
 * fallbacks, or by a bump of the immortal heap. They then stamp the type offset and owner word,
 * and for main-heap blocks charge the owner's byte counter. Any failure makes the layout's
 * pre-built OutOfMemoryError pending and returns 0. construct runs first, since it installs the
 * layout every type lookup reads; initialize and start follow.
 */
#include "vm/memory/heap_set.h"

#include <cstring>

#include "vm/memory/feature_record.h"
#include "vm/memory/memory_environment.h"
#include "vm/memory/object_model.h"

namespace tarvelo {

namespace {

// Null until setHeapSet; heapSet() returns whatever was last set, unchecked.
HeapSet* gHeapSet = nullptr;

// Restarts granted to release handlers within one allocation: a handler
// that keeps answering true cannot hold the allocation for ever.
constexpr int kMaxHandlerRestarts = 16;

}  // namespace

HeapSet* heapSet() { return gHeapSet; }
void setHeapSet(HeapSet* hs) { gHeapSet = hs; }

// The layout is installed before anything else, because setUp and every later type lookup read
// memoryLayout(). Only the main heap's setUp decides the result.
bool HeapSet::construct(const MemoryLayout& layout, word_t gcAllocation) {
    setMemoryLayout(layout);
    component.classId = kMemoryManager;
    mainHeap.component.classId = kMainHeap;
    immortalHeap.component.classId = kImmortalHeap;
    tracker.component.classId = kReferenceTracker;
    softPolicy.component.classId = kSoftReferencePolicy;
    bool ok = mainHeap.setUp(this, layout.heapStart, layout.heapEnd, layout.heapInitialSize);
    immortalHeap.setUp(this, layout.immortalsStart, layout.immortalsEnd);
    tracker.heapSet = this;
    softPolicy.heapSet = this;
    collector.attach(this, gcAllocation);
    return ok;
}

// Both tests short-circuit: when the main heap's memory test answers 0 the immortal test is
// skipped, and softPolicy.initialize runs only for a valid frame record.
bool HeapSet::initialize(std::int8_t* error) {
    if (mainHeap.memoryTest() == 0 || immortalHeap.memoryTest() == 0) {
        *error = -18;
        return false;
    }
    if (!frameRecordValid() || !softPolicy.initialize()) {
        *error = -128;
        return false;
    }
    return true;
}

bool HeapSet::frameRecordValid() const {
    const MemoryLayout& layout = memoryLayout();
    // Without this guard the unsigned subtraction below would wrap into a huge count.
    if (layout.oomeFramesEnd < layout.oomeFramesStart) return false;
    std::uint32_t frames = layout.oomeFramesEnd - layout.oomeFramesStart;
    // 12 bytes (a count word and one pair) and 20 bytes pass, while 16 gives (16-4)%8 = 4 and
    // fails; the >= 12 test also keeps frames-4 from wrapping.
    return frames >= 12u && (frames - 4u) % 8u == 0;
}

void HeapSet::reset() {
    lastAnalysed = 0;
    collectionRunning = 0;
    // 4 is the value the field starts with in the class, not 0.
    kernelAllocatedBytes = 4;
}

void HeapSet::start() {
    mainHeap.reset();
    immortalHeap.reset();
    tracker.reset();
    reset();
}

bool HeapSet::registerReleaseHandler(MemoryReleaseHandler* handler) {
    // Slots fill from the top: with 3 slots the first handler goes to slot 2, then 1, then 0, and
    // a fourth gets false. No duplicate check is made.
    for (int i = kReleaseSlots - 1; i >= 0; --i) {
        if (releaseHandlers[i] == nullptr) {
            releaseHandlers[i] = handler;
            return true;
        }
    }
    return false;
}

void HeapSet::charge(word_t ownerFeature, std::uint32_t size) {
    // An owner of 0 is the kernel, counted in the heap set itself; any other value is looked up as
    // a feature record.
    if (ownerFeature == 0) {
        kernelAllocatedBytes += size;
        return;
    }
    FeatureRuntimeState* st = featureRuntimeState(ownerFeature);
    storeU64(st->allocatedBytes, loadU64(st->allocatedBytes) + size);
}

std::uint32_t HeapSet::ownerWordFor(word_t type) {
    std::uint32_t typeOwner = ownerWord(type);
    // An object of a feature's type is owned by that feature, whoever
    // creates it: its type offset only resolves against that feature's
    // types base, and an owner word of 1 would name no record.
    if (typeOwner >= 2u) return memory::owner_feature(typeOwner) | memory::kOwnerFeatureTypeBit;
    // A kernel type (owner word 0 or 1): the object is charged to the current feature, but without
    // the type bit its offset resolves against the kernel's types base.
    return memory::owner_feature(memoryEnvironment().currentOwnerFeature());
}

bool HeapSet::typeOffsetFor(word_t type, std::uint32_t* offset) {
    std::uint32_t typeOwner = ownerWord(type);
    word_t base = typeOwner >= 2u ? featureTypesBase(memory::owner_feature(typeOwner))
                                  : memoryLayout().typesBase;
    // A type below its base, or one whose distance sets bits outside kTypeOffsetMask, cannot be
    // named by the header; *offset is written only on success.
    if (type < base) return false;
    std::uint32_t d = type - base;
    if ((d & ~memory::kTypeOffsetMask) != 0) return false;
    *offset = d;
    return true;
}

void HeapSet::onAllocate(word_t type, std::uint32_t size, bool immortal) const {
    const MemoryEnvironment& env = memoryEnvironment();
    // Nothing is reported until tracing has started.
    if (!env.traceStarted()) return;
    if (immortal) {
        env.onAllocate(type, size, immortalHeap.currentSize(), immortalHeap.freeBytes(), true);
    } else {
        env.onAllocate(type, size, mainHeap.currentSize(), mainHeap.freeBytes, false);
    }
}

void HeapSet::throwOutOfMemoryError() {
    const MemoryEnvironment& env = memoryEnvironment();
    // The pending error is the pre-built object from the layout, so raising it needs no
    // allocation.
    env.makeOutOfMemoryErrorPending(memoryLayout().outOfMemoryError);
    env.onOutOfMemoryErrorThrown();
}

word_t HeapSet::allocate(std::uint32_t size, std::uint32_t refBytes) {
    // The quantum is charged once per call, not per retry.
    memoryEnvironment().chargeAllocationQuantum();
    int restarts = 0;
    for (;;) {
        word_t block = mainHeap.allocateBlock(size, refBytes);
        if (block != 0) return block;
        bool retry = false;
        // Handlers are asked in up to two passes (pass 0, then 1), each from the highest slot
        // down, so the earliest registered handler is asked first. The first one that answers true
        // ends the search and restarts the allocation. After 16 restarts no handler is asked again
        // and only growth remains.
        for (int pass = 0; pass < 2 && !retry && restarts < kMaxHandlerRestarts; ++pass) {
            for (int i = kReleaseSlots - 1; i >= 0; --i) {
                MemoryReleaseHandler* h = releaseHandlers[i];
                if (h != nullptr && h->ops->release != nullptr && h->ops->release(h, pass, size)) {
                    retry = true;
                    break;
                }
            }
        }
        if (retry) {
            ++restarts;
            continue;
        }
        // Growth is tried only when no handler freed anything. A 0 here makes nothing pending; the
        // callers raise the error.
        if (mainHeap.grow(size)) continue;
        return 0;
    }
}

word_t HeapSet::allocateObject(word_t type) {
    std::uint32_t offset = 0;
    // Interfaces and abstract classes carry no instance size in their headers, so they are refused
    // before their shape is read.
    if (!typeOffsetFor(type, &offset) || !typeIsInstantiableClass(type)) {
        throwOutOfMemoryError();
        return 0;
    }
    BlockShape shape = shapeOfClass(type);
    if (!wellFormedObject(shape)) {
        throwOutOfMemoryError();
        return 0;
    }
    word_t obj = allocate(shape.size, shape.refBytes);
    if (obj == 0) {
        throwOutOfMemoryError();
        return 0;
    }
    onAllocate(type, shape.size, false);
    // OR keeps the bits allocate already set in the header and fills in the type field.
    headerWord(obj) |= offset;
    std::uint32_t owner = ownerWordFor(type);
    ownerWord(obj) = owner;
    // owner_feature drops the type bit, so the feature, or the kernel for 0, is charged the whole
    // block.
    charge(memory::owner_feature(owner), shape.size);
    return obj;
}

namespace {

// The bytes of `length` elements of the array type's own element.
std::int64_t elementBytes(word_t arrayType, std::int32_t length) {
    // Multiplied in 64 bits: element size 8 times a length of 0x7FFFFFFF cannot wrap.
    return static_cast<std::int64_t>(memory::element_size(arrayElement(arrayType))) * length;
}

}  // namespace

word_t HeapSet::allocateArray(word_t arrayType, std::int32_t length) {
    // The byte count is then derived from the type's own element, so the element check in
    // allocateArrayBytes always passes for this path.
    if (length < 0 || !typeIsArray(arrayType)) {
        throwOutOfMemoryError();
        return 0;
    }
    return allocateArrayBytes(arrayType, elementBytes(arrayType, length), length);
}

namespace {

// align4(byteCount + 12) in 64 bits; 0 for a negative length or count, a
// size smaller than the length, or one that no heap can hold.
std::uint32_t arrayBlockSize(std::int64_t byteCount, std::int32_t length) {
    if (length < 0 || byteCount < 0) return 0;
    // With a 12-byte header, 10 data bytes give (10+12+3)&~3 = 24, and 0 bytes give 12, so a valid
    // size is never 0.
    std::int64_t size = (byteCount + memory::kArrayHeaderBytes + 3) & ~std::int64_t{3};
    // A size below the length rejects a byte count too small for the length, e.g. 0 bytes for 100
    // elements gives 12 < 100.
    if (size < length || size > static_cast<std::int64_t>(CompactingHeap::kMaxRegion)) return 0;
    return static_cast<std::uint32_t>(size);
}

// Whether `byteCount` bytes are `length` elements of the array type's own
// element. The collector sizes an array's block from its type's element,
// so a caller that sized it from another element size (an application's
// array type whose element word disagrees with the newarray that names it)
// would leave a block the heap walk reads as longer or shorter than it is.
bool elementsOfType(word_t arrayType, std::int64_t byteCount, std::int32_t length) {
    return elementBytes(arrayType, length) == byteCount;
}

}  // namespace

word_t HeapSet::finishArray(word_t block, word_t arrayType, std::int32_t length,
                            std::uint32_t size, bool immortal) {
    std::uint32_t offset = 0;
    // Both callers have already passed typeOffsetFor on this type, so its result is not tested
    // again.
    typeOffsetFor(arrayType, &offset);
    onAllocate(arrayType, size, immortal);
    if (immortal) {
        // An immortal block's header is written outright, while a main-heap block's header already
        // holds bits set by allocate. Immortal arrays are not charged to any owner.
        headerWord(block) = memory::kImmortalTopBits | offset;
    } else {
        headerWord(block) |= offset;
    }
    wordAt(block + memory::kArrayLengthOffset) = static_cast<std::uint32_t>(length);
    std::uint32_t owner = ownerWordFor(arrayType);
    ownerWord(block) = owner;
    if (!immortal) charge(memory::owner_feature(owner), size);
    return block;
}

word_t HeapSet::allocateArrayBytes(word_t arrayType, std::int64_t byteCount, std::int32_t length) {
    std::uint32_t offset = 0;
    std::uint32_t size = arrayBlockSize(byteCount, length);
    if (size == 0 || !typeIsArray(arrayType) || !elementsOfType(arrayType, byteCount, length) ||
        !typeOffsetFor(arrayType, &offset)) {
        throwOutOfMemoryError();
        return 0;
    }
    // Arrays have no reference fields below the header, so refBytes is 0.
    word_t block = allocate(size, 0);
    if (block == 0) {
        throwOutOfMemoryError();
        return 0;
    }
    return finishArray(block, arrayType, length, size, false);
}

word_t HeapSet::allocateImmortalObject(word_t type) {
    std::uint32_t offset = 0;
    if (!typeOffsetFor(type, &offset) || !typeIsInstantiableClass(type)) {
        throwOutOfMemoryError();
        return 0;
    }
    BlockShape shape = shapeOfClass(type);
    // Only a well-formed shape is bumped. The immortal heap has no release handlers or growth, so
    // a failed bump raises the error at once, and no quantum or owner is charged.
    word_t obj = wellFormedObject(shape) ? immortalHeap.bump(shape.size, shape.refBytes, true) : 0;
    if (obj == 0) {
        throwOutOfMemoryError();
        return 0;
    }
    onAllocate(type, shape.size, true);
    headerWord(obj) = memory::kImmortalTopBits | offset;
    ownerWord(obj) = ownerWordFor(type);
    return obj;
}

word_t HeapSet::allocateImmortalArray(word_t arrayType, std::int64_t byteCount,
                                      std::int32_t length) {
    std::uint32_t offset = 0;
    std::uint32_t size = arrayBlockSize(byteCount, length);
    word_t block = 0;
    if (size != 0 && typeIsArray(arrayType) && elementsOfType(arrayType, byteCount, length) &&
        typeOffsetFor(arrayType, &offset)) {
        // block stays 0 on any failed check, so one test below covers them all.
        block = immortalHeap.bump(size, 0, true);
    }
    if (block == 0) {
        throwOutOfMemoryError();
        return 0;
    }
    return finishArray(block, arrayType, length, size, true);
}

namespace {

// The source of a clone is held here across the allocation, which may move
// it.
struct PinnedSource {
    // Reached by the collector through visitPinned, which hands it the slot's address so it can
    // rewrite the slot when the source moves.
    word_t slot;
};

void visitPinned(void* ctx, const SlotVisitor& visitor) {
    visitor(&static_cast<PinnedSource*>(ctx)->slot);
}

}  // namespace

word_t HeapSet::cloneObject(word_t object) {
    PinnedSource pinned{object};
    // Registered before the allocation, since allocate may collect and move the source; it is
    // removed on failure too.
    roots.add({RootPhase::kThreadStacks, visitPinned, &pinned});
    word_t type = typeOf(object);
    word_t clone = typeIsArray(type) ? allocateArray(type, arrayLength(object))
                                     : allocateObject(type);
    roots.remove(visitPinned, &pinned);
    if (clone == 0) return 0;
    // The source is reread from the slot, because its address may have changed during the
    // allocation.
    object = pinned.slot;
    BlockShape shape = shapeOf(object);
    if (shape.isArray) {
        std::uint64_t bytes = arrayDataBytes(static_cast<std::uint64_t>(arrayLength(object)), shape.element);
        std::memcpy(to_ptr(clone + memory::kArrayDataOffset),
                    to_ptr(object + memory::kArrayDataOffset), static_cast<std::size_t>(bytes));
    } else {
        // Reference fields below the header and fields after it are copied separately, so the
        // clone keeps its own header and owner words.
        std::memcpy(to_ptr(clone - shape.refBytes), to_ptr(object - shape.refBytes), shape.refBytes);
        std::memcpy(to_ptr(clone + memory::kFirstFieldOffset),
                    to_ptr(object + memory::kFirstFieldOffset),
                    shape.size - memory::kObjectHeaderBytes - shape.refBytes);
    }
    // Only the hash bits come from the source; the clone's type offset and other header bits stay
    // as allocated.
    headerWord(clone) =
        memory::header_with_hash(headerWord(clone), memory::header_hash(headerWord(object)));
    return clone;
}

void HeapSet::runThenCollect(void (*fn)(void*), void* arg, bool collect) {
    fn(arg);
    if (collect) collector.collect(false);
}

}  // namespace tarvelo
