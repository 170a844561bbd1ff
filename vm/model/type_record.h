// Type headers and their dispatch tables. Every class, array type, abstract
// class and interface of an image has a type header, itself an object of
// type java.lang.Class. Instantiable headers (classes and arrays) lie in
// 48- and 32-byte slots 16-aligned from the types base; abstract classes and
// interfaces follow in 24-byte records, 4-aligned. The dispatch tables lie
// after all type headers.
#pragma once

#include <cstdint>

#include "vm/model/image_format.h"

namespace tarvelo::image {

// --- Type flags (byte 12) ---------------------------------------------------
enum TypeFlag : std::uint8_t {
    kTypeArray = 0x01,
    kTypeInterface = 0x02,
    kTypeAbstract = 0x04,        // no instances: interfaces and abstract classes
    kTypePrivateCtor = 0x08,     // Class.newInstance only from the class itself
    kTypePublicCtor = 0x10,      // Class.newInstance from anywhere
    kTypeLinkerMark = 0x20,      // set by the image linker, not read by the VM
    kTypeExported = 0x40,        // kernel type visible to installed applications
};

// --- Common prefix of every type header ------------------------------------
inline constexpr std::uint32_t kTypeHeaderWordOffset = 0;   // object header (type Class)
inline constexpr std::uint32_t kTypeOwnerOffset = 4;
inline constexpr std::uint32_t kTypeNameRecordOffset = 8;   // class-name record
inline constexpr std::uint32_t kTypeFlagsOffset = 12;
inline constexpr std::uint32_t kTypeDepthOffset = 13;       // classes: proper superclasses

// --- Class header (36 bytes in a 48-byte slot) ------------------------------
inline constexpr std::uint32_t kClassHeaderSize = 36;
inline constexpr std::uint32_t kClassSlotSize = 48;
inline constexpr std::uint32_t kClassHierarchyOffset = 16;
inline constexpr std::uint32_t kClassInterfaceTableOffset = 20;  // 0: no interfaces
inline constexpr std::uint32_t kClassVtableOffset = 24;
inline constexpr std::uint32_t kClassInstanceSizeOffset = 28;    // u16, refs + header + fields
inline constexpr std::uint32_t kClassRefBytesOffset = 30;        // u16, below the header
inline constexpr std::uint32_t kClassDefaultCtorOffset = 32;     // no-argument constructor or 0

// --- Array header (20 bytes in a 32-byte slot) ------------------------------
inline constexpr std::uint32_t kArrayTypeHeaderSize = 20;
inline constexpr std::uint32_t kArrayTypeSlotSize = 32;
inline constexpr std::uint32_t kArrayElementOffset = 16;  // code 4..11 or element type header

// --- Abstract class header (24 bytes): first six words of a class header ----
inline constexpr std::uint32_t kAbstractHeaderSize = 24;

// --- Interface header (24 bytes) ---------------------------------------------
inline constexpr std::uint32_t kInterfaceHeaderSize = 24;
inline constexpr std::uint32_t kInterfaceDepthOffset = 13;      // among interfaces
inline constexpr std::uint32_t kInterfaceIdOffset = 14;         // u16
inline constexpr std::uint32_t kInterfaceSuperTableOffset = 16; // super-interface table or 0
inline constexpr std::uint32_t kInterfaceSharedOffset = 20;     // shared-interface descriptor or 0

// --- Virtual method table ---------------------------------------------------
// Method-record addresses by slot, no header. Slots 0-3 are Object's clone,
// equals, hashCode and toString (or their overrides) in every class.
enum ObjectSlot : std::uint32_t {
    kSlotClone = 0,
    kSlotEquals = 1,
    kSlotHashCode = 2,
    kSlotToString = 3,
    kObjectSlots = 4,
};

// --- Interface table ------------------------------------------------------
// u16 lowest id, u16 highest id, then one word per id: an interface method
// table or 0.
inline constexpr std::uint32_t kItableLowOffset = 0;
inline constexpr std::uint32_t kItableHighOffset = 2;
inline constexpr std::uint32_t kItableEntriesOffset = 4;

// --- Interface method table ---------------------------------------------------
// word 0 the interface's type header, word 1 zero (for a shared interface:
// the byte offset from the table's start of its method descriptors, one
// word per method after the methods), then the implementing method records
// in the interface's method order.
inline constexpr std::uint32_t kImtInterfaceWord = 0;
inline constexpr std::uint32_t kImtFirstMethodWord = 2;

// --- Shared interfaces ---------------------------------------------------------
// A shared interface's descriptor (its header's word 5): the type header
// of its proxy class, then its 24-byte identifier, compared with other
// applications'.
inline constexpr std::uint32_t kSharedProxyClassOffset = 0;
inline constexpr std::uint32_t kSharedIdentifierOffset = 4;
inline constexpr std::uint32_t kSharedIdentifierBytes = 24;
inline constexpr std::uint32_t kSharedDescriptorSize = 28;
// A shared method's descriptor (word 1 of an interface method table of a
// shared interface gives the offset of their addresses): the result's
// declared type (0: nothing to transfer), the argument count n, the
// primitive argument words, n declared argument types (0: a primitive),
// the 16-byte signature and 8 zero bytes, then n + 1 transfer kinds, the
// result's first.
inline constexpr std::uint32_t kSharedMethodResultTypeOffset = 0;
inline constexpr std::uint32_t kSharedMethodArgCountOffset = 4;
inline constexpr std::uint32_t kSharedMethodPrimWordsOffset = 8;
inline constexpr std::uint32_t kSharedMethodArgTypesOffset = 12;
inline constexpr std::uint32_t kSharedSignatureBytes = 16;
inline constexpr std::uint32_t kSharedKindsAfterArgTypes = 24;
// A transfer kind: its low three bits (unchanged 0, convert 1, convert to
// a class 2, foreign 3); for kTransferConvertTo, bits 3-7 name the
// argument that holds the class.
inline constexpr std::uint8_t kTransferKindMask = 0x07;
inline constexpr std::uint8_t kTransferConvertTo = 2;
inline constexpr std::uint8_t kTransferLastKind = 3;
inline constexpr std::uint32_t kTransferClassArgumentShift = 3;

// --- Super-interface table: a count word, then type headers. -----------------
// --- Hierarchy table: `depth` type headers, entry 0 java.lang.Object. ---------

// --- Type extents (the kernel image's `_java_type_extents`) ---------------------
// 12 bytes per type header, in header order (class and array slots, then
// abstract classes and interfaces): what an installed application's types
// are checked against, as abstract headers carry neither an instance size
// nor a method table. u16 instance size and u16 reference bytes (classes,
// abstract or not; else 0), u16 virtual slots (classes) or methods
// (interfaces), u16 0, then the address of a byte per slot or method (0
// for instantiable classes, whose methods' headers say it, and arrays).
inline constexpr std::uint32_t kTypeExtentSize = 12;
inline constexpr std::uint32_t kTypeExtentInstanceSizeOffset = 0;
inline constexpr std::uint32_t kTypeExtentRefBytesOffset = 2;
inline constexpr std::uint32_t kTypeExtentSlotsOffset = 4;
inline constexpr std::uint32_t kTypeExtentShapesOffset = 8;
// A slot's or method's byte: the reference argument words it takes, and
// whether it returns a reference.
inline constexpr std::uint8_t kSlotShapeRefArgsMask = 0x7F;
inline constexpr std::uint8_t kSlotShapeReturnsRef = 0x80;

// --- Accessors over a type header's bytes ----------------------------------
inline std::uint8_t type_flags(const void* t) { return read_u8(static_cast<const std::uint8_t*>(t) + kTypeFlagsOffset); }
inline std::uint8_t type_depth(const void* t) { return read_u8(static_cast<const std::uint8_t*>(t) + kTypeDepthOffset); }
inline std::uint32_t type_name_record(const void* t) { return read_u32(static_cast<const std::uint8_t*>(t) + kTypeNameRecordOffset); }
inline std::uint32_t class_hierarchy(const void* t) { return read_u32(static_cast<const std::uint8_t*>(t) + kClassHierarchyOffset); }
inline std::uint32_t class_interface_table(const void* t) { return read_u32(static_cast<const std::uint8_t*>(t) + kClassInterfaceTableOffset); }
inline std::uint32_t class_vtable(const void* t) { return read_u32(static_cast<const std::uint8_t*>(t) + kClassVtableOffset); }
inline std::uint16_t class_instance_size(const void* t) { return read_u16(static_cast<const std::uint8_t*>(t) + kClassInstanceSizeOffset); }
inline std::uint16_t class_ref_bytes(const void* t) { return read_u16(static_cast<const std::uint8_t*>(t) + kClassRefBytesOffset); }
inline std::uint32_t class_default_ctor(const void* t) { return read_u32(static_cast<const std::uint8_t*>(t) + kClassDefaultCtorOffset); }
inline std::uint32_t array_element(const void* t) { return read_u32(static_cast<const std::uint8_t*>(t) + kArrayElementOffset); }
inline std::uint16_t interface_id(const void* t) { return read_u16(static_cast<const std::uint8_t*>(t) + kInterfaceIdOffset); }
inline std::uint32_t interface_supers(const void* t) { return read_u32(static_cast<const std::uint8_t*>(t) + kInterfaceSuperTableOffset); }
inline std::uint32_t interface_shared_descriptor(const void* t) { return read_u32(static_cast<const std::uint8_t*>(t) + kInterfaceSharedOffset); }

inline bool type_is_array(const void* t) { return (type_flags(t) & kTypeArray) != 0; }
inline bool type_is_interface(const void* t) { return (type_flags(t) & kTypeInterface) != 0; }

// The slot of an instantiable header (class or array type): the next one
// follows it there.
inline std::uint32_t instantiable_slot_size(const void* t) {
    return type_is_array(t) ? kArrayTypeSlotSize : kClassSlotSize;
}

// An interface table's lowest and highest ids.
inline std::uint16_t itable_low(const void* itable) { return read_u16(static_cast<const std::uint8_t*>(itable) + kItableLowOffset); }
inline std::uint16_t itable_high(const void* itable) { return read_u16(static_cast<const std::uint8_t*>(itable) + kItableHighOffset); }

// A type's entry in the kernel image's type extents.
inline std::uint16_t extent_instance_size(const void* e) { return read_u16(static_cast<const std::uint8_t*>(e) + kTypeExtentInstanceSizeOffset); }
inline std::uint16_t extent_ref_bytes(const void* e) { return read_u16(static_cast<const std::uint8_t*>(e) + kTypeExtentRefBytesOffset); }
inline std::uint16_t extent_slots(const void* e) { return read_u16(static_cast<const std::uint8_t*>(e) + kTypeExtentSlotsOffset); }
inline std::uint32_t extent_shapes(const void* e) { return read_u32(static_cast<const std::uint8_t*>(e) + kTypeExtentShapesOffset); }

// Size of a type header record by kind (the slot the linker reserves).
constexpr std::uint32_t type_record_size(std::uint8_t flags) {
    if (flags & kTypeArray) return kArrayTypeHeaderSize;
    if (flags & (kTypeInterface | kTypeAbstract)) return kAbstractHeaderSize;
    return kClassHeaderSize;
}

}  // namespace tarvelo::image
