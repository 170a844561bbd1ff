/*
 * Gives callers outside the interpreter a way into the running thread's execution context:
 * returning an int, throwing NullPointerException, reading argument words and finding resources of
 * the image by name. findResource works only for a thread that may act on the virtual machine,
 * drops the leading slash and asks the image directory in the lookup context of the thread's
 * owning application. f038 reads the name out of a Java byte array, finds the resource through
 * findResource and wraps its bytes in a new MemoryInputStream.
 */
#include "vm/core/engine/aot_interface.h"

#include "vm/core/engine/execution_context.h"
#include "vm/core/engine/java_objects.h"
#include "vm/core/engine/memory_binding.h"
#include "vm/core/engine/runtime_prelude.h"
#include "vm/core/image/image_directory.h"
#include "vm/core/image/runtime_layout.h"
#include "vm/model/string_record.h"
#include "vm/core/lifecycle/ostrevan.h"
#include "vm/core/threads/kernel_thread_scheduler.h"
#include "vm/core/threads/vm_thread.h"
#include "vm/memory/object_model.h"

namespace tarvelo {

namespace layout = image::layout;

namespace {

// Longest resource name looked up; the path's segments get scratch slots.
constexpr std::int32_t kMaxName = 256;
constexpr int kNameSlots = 32;

VMThread* native_thread() { return current_thread(); }

// The thread may act on the virtual machine: on the application task, with
// no native close function running.
VMThread* acting_thread() {
    Ostrevan* vm = ostrevan();
    KernelThreadScheduler* s = kernel_scheduler();
    // A null result makes findResource and f038 report failure instead of acting.
    if (vm == nullptr || s == nullptr || !s->onVMTask() || vm->runningHook != nullptr) return nullptr;
    return s->currentThread();
}

}  // namespace

void AOTInterface::f003(std::int32_t value) { ExecutionContext::returnInt(native_thread(), value); }

void AOTInterface::f007() { ExecutionContext::throwNew(native_thread(), types::null_pointer()); }

// Primitive argument n sits five words past the base of the primitive window, so n = 0 reads
// element 5 and n = 2 reads element 7.
std::int32_t AOTInterface::f016(std::int32_t n) { return ExecutionContext::primArgs(native_thread())[5 + n]; }

// Reference arguments run downward from the word just below the window, so n = 0 reads index -1
// and n = 2 reads index -3.
word_t AOTInterface::f017(std::int32_t n) { return ExecutionContext::refArgs(native_thread())[-1 - n]; }

bool AOTInterface::findResource(const char* name, std::int32_t length, word_t* data, std::uint32_t* size) {
    VMThread* t = acting_thread();
    FeatureImageDirectory* directory = image_directory();
    // The length counts the leading slash, so the shortest accepted name is a slash and one
    // character ("/a", length 2).
    if (t == nullptr || directory == nullptr || name == nullptr || length < 2 || length > kMaxName || name[0] != '/')
        return false;
    word_t slots[kNameSlots];
    const LookupContext context = FeatureImageDirectory::runningContext(t->ownerFeature);
    const word_t record =
        directory->findResource(context, name + 1, static_cast<std::uint32_t>(length - 1), slots, kNameSlots, true);
    if (record == 0) return false;
    // The record yields the resource's data address and its byte size.
    FeatureImageDirectory::resourceData(record, data, size);
    return true;
}

word_t AOTInterface::f038(word_t name, std::int32_t offset, std::int32_t length) {
    VMThread* t = acting_thread();
    FeatureImageDirectory* directory = image_directory();
    // The bounds test subtracts instead of adding offset and length, so a large offset cannot
    // overflow the sum.
    if (t == nullptr || directory == nullptr || name == 0 || offset < 0 || length < 2 || length > kMaxName ||
        offset > java::array_length(name) - length)
        return 0;
    // The name is read before anything allocates: the array may move then.
    const auto* bytes = java::array_data<const char>(name) + offset;
    word_t data = 0;
    std::uint32_t size = 0;
    // A failed lookup returns 0 before anything is allocated.
    if (!findResource(bytes, length, &data, &size)) return 0;
    const word_t type = vm_type(VMType::_java_Lcom_olun_vm_support_io_MemoryInputStream);
    if (type == 0) return 0;
    AllocatingFor owner(t);
    const word_t stream = t->allocateObject(type);
    if (stream == 0) return 0;
    // The stream spans the resource: end is data plus size, and position and mark both start at
    // the first byte. An empty resource gives end equal to start.
    java::field(stream, layout::kMemoryInputStreamStart) = data;
    java::field(stream, layout::kMemoryInputStreamEnd) = data + size;
    java::field(stream, layout::kMemoryInputStreamPosition) = data;
    java::field(stream, layout::kMemoryInputStreamMark) = data;
    return stream;
}

std::int32_t AOTInterface::f039() { return static_cast<std::int32_t>(java::kArrayData); }

std::int32_t AOTInterface::f040(word_t array) { return java::array_length(array); }

// A start of 0 gives the stream's end field; any other value gives its start field. Either is cut
// to 32 bits.
std::int32_t AOTInterface::f041(word_t stream, std::int32_t start) {
    return static_cast<std::int32_t>(
        java::field(stream, start == 0 ? layout::kMemoryInputStreamEnd : layout::kMemoryInputStreamStart));
}

}  // namespace tarvelo
