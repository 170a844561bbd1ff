/*
 * Runs class and resource lookups by name through the image directory, using the shared scratch
 * buffer. stringToScratch writes the name as bytes at the buffer's start, ending in a terminator.
 * slotsAfter hands the word-aligned space past that terminator to the directory as working slots,
 * so the name and the slots never overlap. A class lookup puts a type in *type. A resource lookup
 * either fills a data pointer and size or wraps them in a memory input stream.
 */
#include "vm/natives/class_lookup.h"

#include "vm/core/engine/execution_context.h"
#include "vm/core/engine/java_objects.h"
#include "vm/core/engine/runtime_prelude.h"
#include "vm/core/image/runtime_layout.h"
#include "vm/core/lifecycle/shared_buffer.h"
#include "vm/core/threads/vm_thread.h"

namespace tarvelo {

namespace {

// The word-aligned rest of the scratch buffer after `used` bytes, as slots.
word_t* slotsAfter(std::int32_t used, int* count) {
    SharedBuffer* b = shared_buffer();
    // This rounds up to a 4-byte boundary: a used count of 6 or 8 both start at 8.
    const std::uint32_t start = (static_cast<std::uint32_t>(used) + 3u) & ~3u;
    if (b == nullptr || start >= b->length) {
        *count = 0;
        return nullptr;
    }
    *count = static_cast<int>((b->length - start) / sizeof(word_t));
    return reinterpret_cast<word_t*>(b->bytes + start);
}

}  // namespace

LookupContext ClassLookup::contextOf(VMThread* t) { return FeatureImageDirectory::runningContext(t->ownerFeature); }

char* ClassLookup::stringToScratch(word_t string, std::int32_t* length) {
    SharedBuffer* b = shared_buffer();
    std::int32_t count = 0;
    const char16_t* chars = java::string_chars(string, &count);
    // When this fails, *length is left as the caller set it. With the callers' 0, classForNameAt
    // answers -1, not the kNotBytes result.
    if (b == nullptr || chars == nullptr || static_cast<std::uint32_t>(count) + 1u > b->length) return nullptr;
    char* out = reinterpret_cast<char*>(b->bytes);
    for (std::int32_t i = 0; i < count; ++i) {
        // Names and number texts are bytes: a char above 0xFF has no byte,
        // and its low byte would make it another char.
        if (chars[i] > 0xFF) {
            *length = kNotBytes;
            return nullptr;
        }
        out[i] = static_cast<char>(chars[i]);
    }
    out[count] = '\0';
    *length = count;
    return out;
}

int ClassLookup::classForName(const LookupContext& context, const char* name, std::int32_t length, word_t* type) {
    *type = 0;
    FeatureImageDirectory* directory = image_directory();
    if (directory == nullptr) return 0;
    int slotCount = 0;
    // length + 1 steps past the terminator that stringToScratch wrote after the name.
    word_t* slots = slotsAfter(length + 1, &slotCount);
    if (slotCount == 0) return -1;
    return directory->findClassByName(context, name, name + length, '.', slots, slotCount, type);
}

int ClassLookup::classForNameAt(const LookupContext& context, word_t name, word_t* type) {
    std::int32_t length = 0;
    const char* bytes = stringToScratch(name, &length);
    if (bytes == nullptr) {
        *type = 0;
        // A name with chars above 0xFF is simply not found (0). A missing buffer or string gives
        // -1.
        return length == kNotBytes ? 0 : -1;
    }
    return classForName(context, bytes, length, type);
}

void ClassLookup::addClassNotFoundException(VMThread* t) {
    // An exception already pending is kept rather than replaced.
    if (t->pendingException != 0) return;
    if (!ExecutionContext::throwNew(t, vm_type(VMType::_java_Ljava_lang_ClassNotFoundException))) return;
    // The creation may have moved the name: read the argument again.
    java::throwable_message(t->pendingException) = ExecutionContext::refArg(t, 0);
}

int ClassLookup::openResource(VMThread* t, const char* name, std::int32_t length, word_t* data,
                              std::uint32_t* size) {
    // Bad arguments give -2 and a name that is not found gives -1. Names here must begin with '/',
    // which is dropped for the search.
    if (data == nullptr || size == nullptr || length < 1 || name[0] != '/') return -2;
    FeatureImageDirectory* directory = image_directory();
    if (directory == nullptr) return -1;
    // The package records follow the name in the scratch buffer: a name
    // that leaves no room for them is not looked up.
    SharedBuffer* b = shared_buffer();
    // Checked before slotsAfter, because the name must fit with its terminator.
    if (b == nullptr || static_cast<std::uint32_t>(length) + 1u > b->length) return -2;
    int slotCount = 0;
    word_t* slots = slotsAfter(length + 1, &slotCount);
    if (slotCount == 0) return -2;
    const word_t record = directory->findResource(contextOf(t), name + 1, static_cast<std::uint32_t>(length - 1),
                                                  slots, slotCount, true);
    if (record == 0) return -1;
    FeatureImageDirectory::resourceData(record, data, size);
    return 0;
}

word_t ClassLookup::openResourceStream(VMThread* t, const LookupContext& context, word_t name, bool searchKernel) {
    std::int32_t length = 0;
    const char* bytes = stringToScratch(name, &length);
    if (bytes == nullptr) return 0;
    // Here the leading '/' is optional.
    if (length > 0 && bytes[0] == '/') {
        ++bytes;
        --length;
    }
    int slotCount = 0;
    // This is the byte offset just past the name. For "/a/b", bytes sits at offset 1 with length
    // 3, so used is 5 and the slots start at 8.
    word_t* slots = slotsAfter(static_cast<std::int32_t>(bytes - reinterpret_cast<const char*>(shared_buffer()->bytes)) +
                                   length + 1,
                               &slotCount);
    FeatureImageDirectory* directory = image_directory();
    if (directory == nullptr || slotCount == 0) return 0;
    const word_t record =
        directory->findResource(context, bytes, static_cast<std::uint32_t>(length), slots, slotCount, searchKernel);
    if (record == 0) return 0;
    word_t data = 0;
    std::uint32_t size = 0;
    FeatureImageDirectory::resourceData(record, &data, &size);
    // A null answer means the resource was not found or the stream could not be allocated.
    const word_t stream = t->allocateObject(vm_type(VMType::_java_Lcom_olun_vm_support_io_MemoryInputStream));
    if (stream == 0) return 0;
    // The stream reads [data, data + size), with its position and mark both at the start.
    java::field(stream, image::layout::kMemoryInputStreamStart) = data;
    java::field(stream, image::layout::kMemoryInputStreamEnd) = data + size;
    java::field(stream, image::layout::kMemoryInputStreamPosition) = data;
    java::field(stream, image::layout::kMemoryInputStreamMark) = data;
    return stream;
}

}  // namespace tarvelo
