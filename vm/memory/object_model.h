// Reading objects of any region: header and owner words, the type an
// object's header names, and the shape of its block (size, reference bytes,
// array elements). Sizes are computed in 64 bits and clamped, so a corrupt
// length cannot wrap into a small block.
#pragma once

#include <cstdint>

#include "platform/address.h"
#include "vm/model/type_record.h"
#include "vm/memory/feature_record.h"
#include "vm/memory/memory_layout.h"
#include "vm/model/object_header.h"

namespace tarvelo {

inline std::uint32_t& wordAt(word_t addr) { return *to_ptr<std::uint32_t>(addr); }

inline std::uint32_t& headerWord(word_t obj) { return wordAt(obj); }
inline std::uint32_t& ownerWord(word_t obj) { return wordAt(obj + memory::kOwnerOffset); }

// Types base against which an object with this owner word resolves its type.
inline word_t typesBaseForOwner(std::uint32_t owner) {
    if (!memory::owner_has_feature_type(owner)) return memoryLayout().typesBase;
    return featureTypesBase(memory::owner_feature(owner));
}

inline word_t typeOf(word_t obj) {
    return typesBaseForOwner(ownerWord(obj)) + memory::header_type_offset(headerWord(obj));
}

inline const void* typePtr(word_t type) { return to_ptr<const void>(type); }
inline std::uint8_t typeFlags(word_t type) { return image::type_flags(typePtr(type)); }
inline std::uint8_t typeDepth(word_t type) { return image::type_depth(typePtr(type)); }
inline bool typeIsArray(word_t type) { return (typeFlags(type) & image::kTypeArray) != 0; }
// Whether a word that names a type or a primitive element code (an array
// type's element, a declared type, 0 for none) names an array type header.
inline bool namesArrayType(std::uint32_t typeOrElement) {
    return typeOrElement > memory::kLastElementCode && typeIsArray(typeOrElement);
}
// Whether `type` is a class that has instances: not an array type, nor an
// interface or abstract class, whose 24-byte headers carry no instance
// size (the words there belong to the next record). One test of the flags
// byte, as cheap as the array test it replaces in the allocators.
inline bool typeIsInstantiableClass(word_t type) {
    return (typeFlags(type) & (image::kTypeArray | image::kTypeInterface | image::kTypeAbstract)) == 0;
}
inline std::uint32_t arrayElement(word_t arrayType) { return image::array_element(typePtr(arrayType)); }

inline std::int32_t arrayLength(word_t array) {
    return static_cast<std::int32_t>(wordAt(array + memory::kArrayLengthOffset));
}

// Byte count of `length` elements of `element` rounded up to a word, in 64
// bits (no wrap).
inline std::uint64_t arrayDataBytes(std::uint64_t length, std::uint32_t element) {
    return (length * memory::element_size(element) + 3u) & ~std::uint64_t{3};
}

// Bytes of an array block: its elements rounded up to a word plus the
// header, owner and length words, clamped like any block size (a negative
// length counts as empty).
inline std::uint32_t arrayBlockBytes(std::int32_t length, std::uint32_t element) {
    std::uint64_t len = length < 0 ? 0 : static_cast<std::uint64_t>(length);
    std::uint64_t size = arrayDataBytes(len, element) + memory::kArrayHeaderBytes;
    if (size > 0xFFFFFFFCu) size = 0xFFFFFFFCu;
    return static_cast<std::uint32_t>(size);
}

struct BlockShape {
    std::uint32_t size;      // bytes from the first reference field to the end
    std::uint32_t refBytes;  // bytes of reference fields below the header
    bool isArray;
    std::uint32_t element;   // array element code or type (arrays)
};

// Whether a class's block holds both header words after its reference
// fields and ends on a word, or the next block's header would be
// misplaced. The image linker lays classes out so; an installed
// application's file may not (its check refuses such a class, and the
// allocators give it no instance).
inline bool wellFormedObject(const BlockShape& shape) {
    return shape.size >= memory::kObjectHeaderBytes + shape.refBytes && (shape.size & 3u) == 0 &&
           (shape.refBytes & 3u) == 0;
}

// The shape of an instance of a class (not an array type).
inline BlockShape shapeOfClass(word_t type) {
    return {image::class_instance_size(typePtr(type)), image::class_ref_bytes(typePtr(type)), false, 0};
}

inline BlockShape shapeOfType(word_t type, std::int32_t length) {
    if (typeIsArray(type)) {
        std::uint32_t element = arrayElement(type);
        return {arrayBlockBytes(length, element), 0, true, element};
    }
    return shapeOfClass(type);
}

// The type named by an object's header word and owner word, with the
// kernel's types base at hand: the walks over whole heaps read each header
// and owner word once and the layout once.
inline word_t typeOfHeader(std::uint32_t header, std::uint32_t owner, word_t kernelTypesBase) {
    const word_t base = memory::owner_has_feature_type(owner) ? featureTypesBase(memory::owner_feature(owner))
                                                              : kernelTypesBase;
    return base + memory::header_type_offset(header);
}

// What a walk over many objects remembers of the last class it met: objects
// of one class often follow each other, and the next one's size and
// reference bytes then come without reading its type header (in the image)
// again, which also takes that read off the chain of loads from one header
// to the next. The header's type bits and the owner word name the type
// (the owner word chooses the types base). Arrays never enter it: their
// size depends on their length.
struct ClassMemoKey {
    std::uint32_t typeBits = 1;  // never a type offset, whose low bits are clear
    std::uint32_t owner = 0;

    bool holds(std::uint32_t header, std::uint32_t ownerWord) const {
        // One test for both (a branch each costs more than the arithmetic).
        return (((header & memory::kTypeOffsetMask) ^ typeBits) | (ownerWord ^ owner)) == 0;
    }
    void key(std::uint32_t header, std::uint32_t ownerWord) {
        typeBits = header & memory::kTypeOffsetMask;
        owner = ownerWord;
    }
};

struct ClassShapeMemo : ClassMemoKey {
    std::uint32_t size = 0;
    std::uint32_t refBytes = 0;

    void remember(std::uint32_t header, std::uint32_t ownerWord, std::uint32_t classSize,
                  std::uint32_t classRefBytes) {
        key(header, ownerWord);
        size = classSize;
        refBytes = classRefBytes;
    }
};

// The same for a walk that only steps from header to header: it keeps the
// distance from a header of the class to the end of its object.
struct ClassExtentMemo : ClassMemoKey {
    std::uint32_t extent = 0;  // instance size - reference bytes
};

// The address just past the object at `obj` (header word `header`), through
// the memo.
inline word_t objectEnd(word_t obj, std::uint32_t header, word_t kernelTypesBase, ClassExtentMemo& memo) {
    const std::uint32_t owner = ownerWord(obj);
    if (memo.holds(header, owner)) return obj + memo.extent;
    const auto* t = to_ptr<const std::uint8_t>(typeOfHeader(header, owner, kernelTypesBase));
    if ((image::type_flags(t) & image::kTypeArray) != 0) {
        return obj + arrayBlockBytes(arrayLength(obj), image::array_element(t));
    }
    memo.key(header, owner);
    memo.extent = image::class_instance_size(t) - image::class_ref_bytes(t);
    return obj + memo.extent;
}

inline BlockShape shapeOf(word_t obj) {
    word_t type = typeOf(obj);
    return shapeOfType(type, typeIsArray(type) ? arrayLength(obj) : 0);
}

// The class at depth 2 of `type`'s hierarchy (the `java.lang.ref.Reference`
// subclass a reference type extends), 0 for arrays, interfaces and types
// not that deep.
inline word_t classAtDepth2(word_t type) {
    if ((typeFlags(type) & (image::kTypeArray | image::kTypeInterface)) != 0) return 0;
    if (image::type_depth(typePtr(type)) <= 2) return 0;
    word_t hierarchy = image::class_hierarchy(typePtr(type));
    return hierarchy != 0 ? to_ptr<const std::uint32_t>(hierarchy)[2] : 0;
}

// Whether `type` is `target` or has it at depth 2 of its hierarchy (the
// subclasses of a `java.lang.ref.Reference` subclass).
inline bool typeIsOrExtendsAtDepth2(word_t type, word_t target) {
    if (target == 0 || type == 0) return false;
    return type == target || classAtDepth2(type) == target;
}

}  // namespace tarvelo
