/*
 * Binds pooled thread records to Thread objects and releases them, walks a thread's frames,
 * dispatches class initialisers by index and allocates arrays of several dimensions. bindThread
 * resets a record, enters it in the thread table and links it to its Thread object;
 * initializeThread then gives it a first stack block. releaseThread marks both Thread objects
 * ended and gives back the blocks and the table slot. visitFrames steps from frame to caller using
 * the distance in each frame's flags, and crosses to the older block at a new-block frame.
 * walkUpFrames and countFrames are visitors over that walk.
 */
#include "vm/core/engine/engine.h"

#include <cstdint>

#include "vm/core/engine/allocation_entry_points.h"
#include "vm/core/engine/execution_context.h"
#include "vm/core/engine/feature_context.h"
#include "vm/core/image/image_access.h"
#include "vm/core/engine/java_objects.h"
#include "vm/core/threads/java_stack.h"
#include "vm/core/engine/monitoring_hooks.h"
#include "vm/core/lifecycle/ostrevan.h"
#include "vm/core/engine/runtime_prelude.h"
#include "vm/core/threads/schedule_context.h"
#include "vm/core/threads/thread_table.h"
#include "vm/model/type_record.h"
#include "vm/core/threads/vm_thread.h"
#include "vm/memory/feature_record.h"
#include "vm/memory/object_model.h"
#include "vm/model/object_header.h"

namespace tarvelo {

namespace {

std::uint8_t* bytes_of(void* p) { return static_cast<std::uint8_t*>(p); }

}  // namespace

// --- Threads -----------------------------------------------------------------------

namespace {
// Threads bound to a record since the process began, and the most records
// in use at once (for the state dump).
std::uint32_t threads_started = 0;
// Only bindThread raises this, and nothing lowers it.
std::uint32_t peak_threads = 0;
}  // namespace

std::uint32_t TulvarVMEngine::startedThreadCount() { return threads_started; }
std::uint32_t TulvarVMEngine::peakThreadCount() { return peak_threads; }

bool TulvarVMEngine::bindThread(VMThread* t, word_t threadObject) {
    ThreadTable* table = thread_table();
    if (table == nullptr) return false;
    t->currentFrame = 0;
    t->refWindow = 0;
    t->pendingException = 0;
    t->uncaughtException = 0;
    t->throwDepth = 0;
    t->ownerFeature = 0;
    t->heldMonitorCount = 0;
    t->kernelMonitorDepth = 0;
    t->monitorWaiters.set(nullptr);
    t->waitObject = 0;
    t->interruptStatus = 0;
    t->next.set(nullptr);
    t->prev.set(nullptr);
    t->objectAllocator = function_word(allocation_entry_points().object);
    t->arrayAllocator = function_word(allocation_entry_points().array);
    t->featureThreadObject = 0;
    // The id is made before the record enters the table, because linkThreadObject writes it into
    // the Thread object.
    t->threadId = make_thread_id(next_unique_number(), t->slot());
    if (!table->addThread(t)) return false;
    // The object's previous id is kept so that a failure below can restore it.
    const std::uint32_t unboundId = java::thread_id(threadObject);
    linkThreadObject(t, threadObject);
    // In the table with its Thread object, the record is a root of the
    // collector while the second Thread object is allocated.
    if (!FeatureIsolation::newFeatureThreadObject(t)) {
        java::thread_id(t->javaThread) = unboundId;
        // On failure the record leaves the table and drops its Thread reference, so it holds no
        // half-made binding.
        table->removeThread(t);
        t->javaThread = 0;
        return false;
    }
    ++threads_started;
    // The table's count already includes this thread.
    if (table->count > peak_threads) peak_threads = table->count;
    std::int32_t priority = java::thread_priority(t->javaThread);
    // The priority comes from the linked object. A value outside 1 to 10 becomes 5: 0 gives 5,
    // while 10 stays 10.
    if (priority < 1 || priority > 10) priority = 5;
    t->basePriority = static_cast<std::int8_t>(priority);
    t->effectivePriority = static_cast<std::int8_t>(priority);
    return true;
}

void TulvarVMEngine::linkThreadObject(VMThread* t, word_t threadObject) {
    t->javaThread = threadObject;
    java::thread_id(threadObject) = t->threadId;
}

bool TulvarVMEngine::initializeThread(VMThread* t) {
    JavaStackAllocator* alloc = java_stack_allocator();
    std::int32_t result = alloc->allocStackBlock(t, 0);
    // Any result other than kStackBlockTaken becomes the message of StackOverflowError.
    if (result != kStackBlockTaken) {
        raiseStackOverflow(t, result);
        return false;
    }
    t->currentBlock = t->topBlock;
    JavaStackMeter* meter = t->stackMeter.get();
    meter->block = t->currentBlock;
    // The meter watches the new block and starts with the largest frame the allocator allows as
    // its least free room.
    meter->leastFree = static_cast<std::int32_t>(alloc->maxFrameBytes);
    clearFrame(t);
    if (trace_started()) OSTV_MONITOR_on_thread_create(static_cast<std::int32_t>(t->threadId));
    return true;
}

void TulvarVMEngine::releaseThread(VMThread* t) {
    // Both Thread objects are marked ended while their references are still held; they are cleared
    // below.
    if (t->javaThread != 0) java::thread_id(t->javaThread) = static_cast<std::uint32_t>(java::kThreadIdEnded);
    if (t->featureThreadObject != 0)
        java::thread_id(t->featureThreadObject) = static_cast<std::uint32_t>(java::kThreadIdEnded);
    java_stack_allocator()->releaseStack(t);
    if (ThreadTable* table = thread_table()) table->removeThread(t);
    t->currentFrame = 0;
    t->refWindow = 0;
    t->javaThread = 0;
    t->pendingException = 0;
    t->uncaughtException = 0;
    t->thisObject = 0;
    t->featureThreadObject = 0;
}

word_t TulvarVMEngine::currentThreadObject(VMThread* t) {
    return FeatureIsolation::contextOwnerOf(t, t->ownerFeature);
}

void TulvarVMEngine::clearFrame(VMThread* t) {
    t->currentFrame = 0;
    t->refWindow = 0;
    // With no bottom block, currentBlock keeps its value and only the windows are cleared.
    if (StackBlock* bottom = JavaStackAllocator::bottomBlock(t)) t->currentBlock.set(bottom);
}

// --- Frame walks ---------------------------------------------------------------------

FrameView TulvarVMEngine::currentView(VMThread* t) {
    return {t->frame(), to_ptr<word_t>(t->refWindow), t->pc, t->currentBlock.get()};
}

void TulvarVMEngine::visitFrames(VMThread* t, FrameVisitor& v, const FrameView* from) {
    FrameView f = from != nullptr ? *from : currentView(t);
    // A starting view without a block walks within the thread's current block.
    if (f.block == nullptr) f.block = t->currentBlock.get();
    while (f.frame != nullptr) {
        if (!v.visitFrame(f)) return;
        const std::uint16_t flags = f.frame->flags;
        if ((flags & kFrameWalkStops) != 0) {
            // visitFlags is called only for frames with a flag in kFrameWalkStops. Its false
            // result, or a first-frame flag, ends the walk.
            if (!v.visitFlags(f, flags) || (flags & kFrameFirst) != 0) return;
            if ((flags & kFrameNewBlock) != 0) {
                StackBlock* older = f.block->link.get();
                // The caller lives in the older block, at the frame and reference window offsets
                // that block saved. The walk ends when there is no older block or its saved frame
                // is 0.
                if (older == nullptr || older->savedFrame == 0) return;
                f = {reinterpret_cast<FrameRecord*>(older->bytes() + older->savedFrame),
                     reinterpret_cast<word_t*>(older->bytes() + older->savedRefWindow), f.frame->returnPc, older};
                continue;
            }
        }
        // Otherwise the caller's frame lies `distance` bytes above this one (48 gives frame + 48),
        // and its reference window is shifted by callerRefDelta. A distance of 0 means there is no
        // caller.
        const std::uint32_t distance = flags & kFrameCallerDistanceMask;
        if (distance == 0) return;
        f = {reinterpret_cast<FrameRecord*>(bytes_of(f.frame) + distance),
             reinterpret_cast<word_t*>(bytes_of(f.refWindow) + f.frame->callerRefDelta), f.frame->returnPc, f.block};
    }
}

namespace {

// Skips `remaining` frames and keeps the next one, so n = 0 gives the current frame. If the walk
// ends first, `found` stays zeroed, with a null frame.
struct NthFrame final : FrameVisitor {
    std::uint32_t remaining;
    FrameView found{};
    bool visitFrame(const FrameView& f) override {
        if (remaining == 0) {
            found = f;
            return false;
        }
        --remaining;
        return true;
    }
};

struct FrameCounter final : FrameVisitor {
    std::uint32_t count = 0;
    bool visitFrame(const FrameView&) override {
        ++count;
        return true;
    }
};

}  // namespace

FrameView TulvarVMEngine::walkUpFrames(VMThread* t, std::uint32_t n) {
    NthFrame v;
    v.remaining = n;
    visitFrames(t, v);
    return v.found;
}

std::uint32_t TulvarVMEngine::countFrames(VMThread* t) {
    FrameCounter v;
    visitFrames(t, v);
    return v.count;
}

// --- Class initialisation ----------------------------------------------------------------

void TulvarVMEngine::execClinit(VMThread* t, std::int32_t index) {
    // An installed application's initialisers run in its context, from the
    // table of its record.
    word_t table = to_word(_java_clinits_start);
    std::int32_t count = image::clinit_count();
    // The table's entries are 4-byte words, so the count is the byte span divided by four: 40
    // bytes give 10 initialisers.
    if (t->ownerFeature != 0 && feature_is_started(t->ownerFeature)) {
        table = featureRecordWord(t->ownerFeature, feature_record::kClinitStart);
        count = static_cast<std::int32_t>((featureRecordWord(t->ownerFeature, feature_record::kClinitEnd) - table) / 4);
    }
    if (index < 0 || index >= count) {
        // The index error is raised only when no exception is already pending.
        if (t->pendingException == 0) ExecutionContext::checkIndexRange(t);
        return;
    }
    // Entry `index` is read at byte offset 4 × index of the table.
    word_t method = image::read_u32(to_ptr<const char>(table) + 4 * index);
    ExecutionContext::invokeSimple(t, method);
}

// --- Arrays of several dimensions ----------------------------------------------------------

namespace {

constexpr std::int32_t kMaxDimensions = 8;

// The array at `level` along the current index path from the root.
word_t array_at(word_t root, const std::int32_t* path, std::int32_t level) {
    word_t a = root;
    // Follows the indices path[0] to path[level - 1] down from the root.
    for (std::int32_t i = 0; i < level; ++i) a = java::array_data<word_t>(a)[path[i]];
    return a;
}

word_t new_array(VMThread* t, word_t type, std::int32_t length) {
    std::uint32_t element = image::array_element(to_ptr<const void>(type));
    // The byte size is computed in 64 bits: 4-byte elements with length 1000 need 4000 bytes.
    std::int64_t bytes = static_cast<std::int64_t>(memory::element_size(element)) * length;
    return t->allocateArray(type, bytes, length);
}

}  // namespace

bool TulvarVMEngine::newMultiArray(VMThread* t, word_t arrayType, std::int32_t dims, std::int32_t* firstLength,
                                   word_t* dst) {
    // The dimension count must be 1 to 8. This also bounds the fixed arrays below.
    if (dims > kMaxDimensions || dims < 1) {
        ExecutionContext::throwNew(t, types::internal_limits());
        return false;
    }
    std::int32_t lengths[kMaxDimensions];
    word_t levelType[kMaxDimensions];
    for (std::int32_t d = 0; d < dims; ++d) {
        // Lengths are read downward from firstLength. A negative length throws before anything is
        // allocated.
        lengths[d] = firstLength[-d];
        if (lengths[d] < 0) {
            ExecutionContext::throwNew(t, types::negative_array_size());
            return false;
        }
        levelType[d] = d == 0 ? arrayType : image::array_element(to_ptr<const void>(levelType[d - 1]));
        // Each level is an array type, whose element the next level reads:
        // more dimensions than the type has arrays (or an element code
        // where an application's record should name an array type) would
        // read a type header at a primitive element code or in a class.
        if (!namesArrayType(levelType[d])) {
            ExecutionContext::throwNew(t, types::internal_limits());
            return false;
        }
    }
    word_t outer = new_array(t, arrayType, lengths[0]);
    if (outer == 0) return false;
    // The root is held in a local reference slot, so it is re-read through *root after each
    // allocation, which may move it.
    word_t* root = ExecutionContext::pushLocalRef(t, outer);
    // Depth first: the index path counts like an odometer over the levels
    // that hold sub-arrays.
    std::int32_t path[kMaxDimensions] = {};
    bool ok = true;
    std::int32_t level = 0;  // the level whose elements are being filled
    while (ok && level >= 0) {
        // The last level, and any level of length 0, holds no sub-arrays. The walk returns to the
        // parent and advances its index. With dims 2 and lengths {2, 3}, sub-arrays are made at
        // path[0] = 0 and 1, then path[0] reaches 2, is reset, and the level drops to -1, which
        // ends the loop.
        if (level >= dims - 1 || lengths[level] == 0) {
            --level;
            if (level >= 0) ++path[level];
            continue;
        }
        if (path[level] >= lengths[level]) {
            path[level] = 0;
            --level;
            if (level >= 0) ++path[level];
            continue;
        }
        word_t sub = new_array(t, levelType[level + 1], lengths[level + 1]);
        if (sub == 0) {
            ok = false;
            break;
        }
        // The parent is found again from the root, so that a moved array is not written through a
        // stale address.
        java::array_data<word_t>(array_at(*root, path, level))[path[level]] = sub;
        ++level;
        path[level] = 0;
    }
    if (ok) *dst = *root;
    // The local references are popped on failure too, and *dst is written only on success.
    ExecutionContext::popLocalRefsTo(t, root);
    return ok;
}

}  // namespace tarvelo
