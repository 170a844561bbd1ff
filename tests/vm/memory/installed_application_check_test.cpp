// The check of a stored application before it is linked: every word of its
// struct, section table, record and descriptor that the virtual machine
// follows on its own, against the areas the port allocated. One spoilt word
// per case, each refused for its own reason.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>

#include "vm/model/image_format.h"
#include "vm/model/method_record.h"
#include "vm/model/string_record.h"
#include "vm/model/type_record.h"
#include "vm/memory/application_tables_check.h"
#include "vm/memory/feature_loader.h"
#include "vm/memory/feature_record.h"
#include "vm/memory/installed_feature_table.h"
#include "vm/model/object_header.h"

namespace tarvelo {
namespace {

// Static storage, so that the addresses are 32-bit ones.
alignas(16) std::uint8_t romStorage[1024];
alignas(16) std::uint8_t ramStorage[256];
// The kernel's image: its classes (java.lang.Object, java.lang.Class,
// String, the module data's class with its four references), its arrays
// (char[], String[], byte[]), its abstract types (a Reference of four
// references and an interface of three methods), Object's four methods and
// their table, the hierarchy of depth 1, the slot shapes and the type
// extents of its types, and its addresses table exporting all but Class.
alignas(16) std::uint8_t kernelStorage[560];
constexpr std::uint32_t kKernelClass = 48, kKernelString = 96, kKernelModuleData = 144, kKernelChars = 192,
                        kKernelStrings = 224, kKernelBytes = 256, kKernelConcreteEnd = 288, kKernelReference = 288,
                        kKernelInterface = 312, kKernelTypesEnd = 336;
// Object's clone, equals, hashCode and toString; toString is the one the
// application's class takes over.
constexpr std::uint32_t kKernelMethods = 336, kKernelMethod = 360, kKernelVtable = 368, kKernelHierarchy = 384,
                        kKernelShapes = 388, kKernelExtents = 396, kKernelTable = 504, kKernelTableEnd = 552;

namespace s = installed_struct;

// The instance size and reference bytes of the class header at `type`.
void ancestorSize(std::uint8_t* type, std::uint16_t size, std::uint16_t refs) {
    std::memcpy(type + image::kClassInstanceSizeOffset, &size, 2);
    std::memcpy(type + image::kClassRefBytesOffset, &refs, 2);
}
// The kernel's extent of its type at `type` (as ancestorSize for a header).
void kernelExtent(std::uint32_t type, std::uint16_t size, std::uint16_t refs);
namespace fr = feature_record;

// A stored application as the loader leaves it: the struct with one CRC
// section, then the section table, the record, its descriptor, a class
// initialiser table naming one method, one class slot, and the immutables
// holding the name array and the module data. RAM: the runtime state, then
// the five statics ranges, the reference statics ending with the copies of
// 8 bytes of the kernel's lazy statics.
struct Stored {
    // Methods: kMethod takes no reference (a class initialiser), kMethod1
    // one and kMethod2 two, kMethodR one and returns one (compact headers).
    static constexpr std::uint32_t kMethodR = 344, kMethod1 = 364, kMethod2 = 372;
    static constexpr std::uint32_t kSections = 96, kRecord = 176, kDescriptor = 256, kClinits = 336, kMethod = 352,
                                   kTypes = 384, kTypesEnd = 432, kImmutables = 448, kName = 448, kData = 484,
                                   kImmutablesEnd = 492;
    static constexpr std::uint32_t kChars = 560, kStrings = 576, kStringsEnd = 600;
    static constexpr std::uint32_t kHierarchy = 600, kVtable = 612, kNameRecord = 628, kNameBytes = 644;
    static constexpr std::uint32_t kRamUsed = 72, kLazyBytes = 8, kCopies = 64;
    static constexpr std::uint32_t kStatics[5][2] = {{40, 41}, {42, 44}, {44, 48}, {48, 56}, {56, 72}};

    word_t rom(std::uint32_t offset) const { return to_word(romStorage) + offset; }
    word_t ram(std::uint32_t offset) const { return to_word(ramStorage) + offset; }
    void put(std::uint32_t offset, std::uint32_t v) { std::memcpy(romStorage + offset, &v, 4); }
    void record(std::uint32_t word, std::uint32_t v) { put(kRecord + 4 * word, v); }
    void descriptor(std::uint32_t word, std::uint32_t v) { put(kDescriptor + 4 * word, v); }

    static word_t kernel(std::uint32_t offset) { return to_word(kernelStorage) + offset; }
    void type(std::uint32_t offset, std::uint32_t v) { put(kTypes + offset, v); }

    ApplicationAreas areas{rom(0),
                           rom(sizeof romStorage),
                           ram(0),
                           ram(sizeof ramStorage),
                           kLazyBytes,
                           kernel(0),
                           kernel(kKernelTypesEnd),
                           kernel(kKernelClass),
                           kernel(kKernelConcreteEnd),
                           kernel(kKernelExtents),
                           kernel(kKernelModuleData),
                           kernel(kKernelBytes),
                           kernel(0),
                           kernel(kKernelTable),
                           kernel(kKernelString),
                           kernel(kKernelChars),
                           kernel(kKernelTable),
                           kernel(kKernelTableEnd)};
    // An immortal object of the kernel's type at `offset` (a kernel offset),
    // owned by the application.
    void object(std::uint32_t at, std::uint32_t type) {
        put(at, memory::kImmortalTopBits | type);
        put(at + memory::kOwnerOffset, rom(kRecord));
    }

    static void kput(std::uint32_t offset, std::uint32_t v) { std::memcpy(kernelStorage + offset, &v, 4); }
    static void kernelClass(std::uint32_t t, std::uint8_t depth, std::uint16_t size, std::uint16_t refs) {
        kernelStorage[t + image::kTypeFlagsOffset] = image::kTypeExported;
        kernelStorage[t + image::kTypeDepthOffset] = depth;
        kput(t + image::kClassHierarchyOffset, depth != 0 ? kernel(kKernelHierarchy) : 0);
        kput(t + image::kClassVtableOffset, kernel(kKernelVtable));
        ancestorSize(kernelStorage + t, size, refs);
    }
    static void kernelArray(std::uint32_t t, std::uint32_t element) {
        kernelStorage[t + image::kTypeFlagsOffset] = image::kTypeArray | image::kTypeExported;
        kput(t + image::kArrayElementOffset, element);
    }
    static void buildKernel() {
        std::memset(kernelStorage, 0, sizeof kernelStorage);
        kernelClass(0, 0, 8, 0);
        kernelClass(kKernelClass, 1, 8, 0);
        kernelClass(kKernelString, 1, 24, 4);
        kernelClass(kKernelModuleData, 1, 24, 16);
        kernelArray(kKernelChars, memory::kElemChar);
        kernelArray(kKernelStrings, kernel(kKernelString));
        kernelArray(kKernelBytes, memory::kElemByte);
        kernelStorage[kKernelReference + image::kTypeFlagsOffset] = image::kTypeAbstract | image::kTypeExported;
        kernelStorage[kKernelReference + image::kTypeDepthOffset] = 1;
        kput(kKernelReference + image::kClassHierarchyOffset, kernel(kKernelHierarchy));
        kernelStorage[kKernelInterface + image::kTypeFlagsOffset] =
            image::kTypeInterface | image::kTypeAbstract | image::kTypeExported;
        // Object's methods: clone (returns a reference), equals, hashCode,
        // toString (returns a reference).
        const std::uint8_t headers[4] = {0xC1, 0x82, 0x81, 0xC1};
        for (std::uint32_t i = 0; i < 4; ++i) {
            kput(kKernelMethods + 8 * i, kernel(0));
            kernelStorage[kKernelMethods + 8 * i + image::kMethodHeaderOffset] = headers[i];
            kput(kKernelVtable + 4 * i, kernel(kKernelMethods + 8 * i));
        }
        kput(kKernelHierarchy, kernel(0));
        // Reference's four slots are Object's; the interface's three
        // methods take this, this and another, this.
        const std::uint8_t shapes[8] = {0x81, 0x02, 0x01, 0x81, 0x01, 0x02, 0x01, 0};
        std::memcpy(kernelStorage + kKernelShapes, shapes, sizeof shapes);
        const std::uint32_t types[] = {0,           kKernelClass,   kKernelString, kKernelModuleData, kKernelChars,
                                       kKernelStrings, kKernelBytes, kKernelReference, kKernelInterface};
        for (std::uint32_t i = 0; i < 9; ++i) {
            const std::uint32_t e = kKernelExtents + image::kTypeExtentSize * i, t = types[i];
            const bool array = (kernelStorage[t + image::kTypeFlagsOffset] & image::kTypeArray) != 0;
            if (t < kKernelConcreteEnd && !array)
                kernelExtent(t, image::class_instance_size(kernelStorage + t), image::class_ref_bytes(kernelStorage + t));
            const std::uint16_t slots = array ? 0 : t == kKernelInterface ? 3 : 4;
            std::memcpy(kernelStorage + e + image::kTypeExtentSlotsOffset, &slots, 2);
        }
        kernelExtent(kKernelReference, 24, 16);
        kput(kKernelExtents + image::kTypeExtentSize * 7 + image::kTypeExtentShapesOffset, kernel(kKernelShapes));
        kput(kKernelExtents + image::kTypeExtentSize * 8 + image::kTypeExtentShapesOffset, kernel(kKernelShapes + 4));
        const std::uint32_t exported[] = {0,
                                          kKernelString,
                                          kKernelModuleData,
                                          kKernelChars,
                                          kKernelStrings,
                                          kKernelBytes,
                                          kKernelReference,
                                          kKernelInterface,
                                          kKernelMethods,
                                          kKernelMethods + 8,
                                          kKernelMethods + 16,
                                          kKernelMethods + 24};
        for (std::uint32_t i = 0; i < 12; ++i) kput(kKernelTable + 4 * i, kernel(exported[i]));
    }

    Stored() {
        buildKernel();
        std::memset(romStorage, 0, sizeof romStorage);
        std::memset(ramStorage, 0, sizeof ramStorage);
        put(s::kSignatureAddress, rom(s::kSignature));
        put(s::kCrcTableAddress, rom(s::kCrcTable));
        put(s::kRomStart, rom(0));
        put(s::kRomEnd, rom(sizeof romStorage));
        put(s::kRamStart, ram(0));
        put(s::kRamEnd, ram(kRamUsed));
        put(s::kSectionTable, rom(kSections));
        put(s::kCrcCursor, rom(s::kCrcTable));
        put(s::kCrcTableEnd, rom(s::kCrcTable + s::kCrcEntryBytes));
        put(kSections, 1);
        put(kSections + 4 * installed_feature::kFirstRecordWord, rom(kRecord));
        record(fr::kDescriptor, rom(kDescriptor));
        record(fr::kModuleData, rom(kData));
        record(fr::kEntryPointClass, rom(kTypes));
        record(fr::kClinitStart, rom(kClinits));
        record(fr::kClinitEnd, rom(kClinits + 4));
        record(fr::kRuntimeState, ram(0));
        for (std::uint32_t a = 0; a < 5; ++a) {
            record(fr::kStaticsFirst + 2 * a, ram(kStatics[a][0]));
            record(fr::kStaticsFirst + 2 * a + 1, ram(kStatics[a][1]));
        }
        record(fr::kKernelStaticsCopies, ram(kCopies));
        descriptor(image::kFeatureModuleData, rom(kData));
        descriptor(image::kFeatureImageStart, rom(kSections));
        descriptor(image::kFeatureTypesStart, rom(kTypes));
        descriptor(image::kFeatureConcreteTypesEnd, rom(kTypesEnd));
        descriptor(image::kFeatureTypesEnd, rom(kTypesEnd));
        descriptor(image::kFeatureClassNamesStart, rom(kNameRecord));
        descriptor(image::kFeatureClassNamesEnd, rom(kNameRecord + image::kClassNameRecordSize));
        descriptor(image::kFeatureImmutablesStart, rom(kImmutables));
        descriptor(image::kFeatureImmutablesEnd, rom(kImmutablesEnd));
        put(kClinits, rom(kMethod));
        // The class: a Class owned by the application, named "A", a
        // subclass of the kernel's Object with Object's four virtual
        // methods and instances of header and owner.
        object(kTypes, kKernelClass);
        type(image::kTypeNameRecordOffset, rom(kNameRecord));
        romStorage[kTypes + image::kTypeDepthOffset] = 1;
        type(image::kClassHierarchyOffset, rom(kHierarchy));
        type(image::kClassVtableOffset, rom(kVtable));
        type(image::kClassInstanceSizeOffset, 8);
        put(kHierarchy, kernel(0));
        // The methods are the class's (their class words).
        for (std::uint32_t m : {kMethodR, kMethod, kMethod1, kMethod2}) put(m, rom(kTypes));
        romStorage[kMethod + image::kMethodHeaderOffset] = image::kHeaderCompactBit;
        romStorage[kMethod1 + image::kMethodHeaderOffset] = image::kHeaderCompactBit | 1;
        romStorage[kMethod2 + image::kMethodHeaderOffset] = image::kHeaderCompactBit | 2;
        romStorage[kMethodR + image::kMethodHeaderOffset] = image::kHeaderCompactBit | image::kHeaderReturnsRefBit | 1;
        put(kVtable, rom(kMethodR));                // clone
        put(kVtable + 4, rom(kMethod2));            // equals
        put(kVtable + 8, rom(kMethod1));            // hashCode
        put(kVtable + 12, kernel(kKernelMethod));   // toString: the kernel's
        put(kNameRecord + image::kClassNameNameOffset, rom(kNameBytes));
        put(kNameRecord + image::kClassNameLengthOffset, 1);
        put(kNameRecord + image::kClassNameTypeOffset, rom(kTypes));
        romStorage[kNameBytes] = 'A';
        // One interned string over the shared char[] of two chars.
        object(kChars, kKernelChars);
        put(kChars + memory::kArrayLengthOffset, 2);
        put(kStrings, rom(kChars));
        object(kStrings + image::kStringRecordObjectOffset, kKernelString);
        descriptor(image::kFeatureSharedArray, rom(kChars));
        descriptor(image::kFeatureInternStringsStart, rom(kStrings));
        descriptor(image::kFeatureInternStringsEnd, rom(kStringsEnd));
        object(kName, kKernelBytes);
        object(kData, kKernelModuleData);
        put(kName + memory::kArrayLengthOffset, 5);
        put(kData + static_cast<std::uint32_t>(kModuleDataNameOffset), rom(kName));
    }
    ApplicationFault fault() const {
        const ApplicationRefusal r = checkInstalledApplication(areas);
        if (r.fault != ApplicationFault::kNone) std::printf("  refused: %s\n", r.text);
        return r.fault;
    }

    // The immutables grown by one String over the shared chars (its value
    // word at kImmutableString - 4) with the given offset and count.
    static constexpr std::uint32_t kImmutableString = kImmutablesEnd + 4;
    void immutableString(std::uint32_t offset, std::uint32_t count) {
        put(kImmutableString - 4, rom(kChars));
        object(kImmutableString, kKernelString);
        put(kImmutableString + image::kStringOffsetField, offset);
        put(kImmutableString + image::kStringCountField, count);
        descriptor(image::kFeatureImmutablesEnd, rom(kImmutableString + 20));
    }
    // An interface method table at 656 (of the kernel's interface, of id 0)
    // with word 1 `shared` and `methods` (up to the class's interface table
    // at 680, for that one id, naming it).
    static constexpr std::uint32_t kImt = 656, kItable = 680;
    void interfaceTable(std::uint32_t shared, std::initializer_list<std::uint32_t> methods) {
        type(image::kClassInterfaceTableOffset, rom(kItable));
        put(kItable + image::kItableEntriesOffset, rom(kImt));
        put(kImt, kernel(kKernelInterface));
        put(kImt + 4, shared);
        std::uint32_t at = kImt + 8;
        for (std::uint32_t m : methods) {
            put(at, m);
            at += 4;
        }
    }
    // The class initialiser a method at 720 with a full header and one
    // handler entry (catching anything in its code [730, 740)) resuming at
    // `pc`; the default constructor a method at 740.
    static constexpr std::uint32_t kHandled = 720, kCode = 730, kCtor = 740;
    void handledInitialiser(std::uint32_t pc) {
        put(kClinits, rom(kHandled));
        put(kHandled, rom(kTypes));
        const image::MethodHeader h{false, false, false, 1, 0, 0, 5, 0, 0};
        image::encode_full_header(h, romStorage + kHandled + image::kMethodHeaderOffset);
        put(kHandled - 16 + image::kHandlerStartOffset, rom(kCode));
        put(kHandled - 16 + image::kHandlerEndOffset, rom(kCtor));
        put(kHandled - 16 + image::kHandlerPcOffset, rom(pc));
        put(kCtor, rom(kTypes));
        romStorage[kCtor + image::kMethodHeaderOffset] = image::kHeaderCompactBit | 1;
        type(image::kClassDefaultCtorOffset, rom(kCtor));
    }
    // The virtual method table moved 8 bytes down, to run up to the class
    // names: six slots, Object's four then two more of the class's.
    void sixVirtualMethods() {
        type(image::kClassVtableOffset, rom(kVtable - 8));
        put(kVtable - 8, rom(kMethodR));
        put(kVtable - 4, rom(kMethod2));
        put(kVtable, rom(kMethod1));
        put(kVtable + 4, kernel(kKernelMethod));
        put(kVtable + 8, rom(kMethod1));
        put(kVtable + 12, rom(kMethod2));
        put(kHierarchy, kernel(0));
    }
    // The immutables grown by one String[] of the interned string and
    // `second`.
    static constexpr std::uint32_t kImmutableArray = kImmutablesEnd;
    void immutableArray(std::uint32_t second) {
        object(kImmutableArray, kKernelStrings);
        put(kImmutableArray + memory::kArrayLengthOffset, 2);
        put(kImmutableArray + memory::kArrayDataOffset, rom(kStrings + image::kStringRecordObjectOffset));
        put(kImmutableArray + memory::kArrayDataOffset + 4, second);
        descriptor(image::kFeatureImmutablesEnd, rom(kImmutableArray + memory::kArrayDataOffset + 8));
    }
    // The class made a subclass of the kernel's abstract Reference of the
    // given instance size and reference bytes.
    void subclassOfReference(std::uint16_t size, std::uint16_t refs) {
        romStorage[kTypes + image::kTypeDepthOffset] = 2;
        put(kHierarchy + 4, kernel(kKernelReference));
        type(image::kClassInstanceSizeOffset, static_cast<std::uint32_t>(refs) << 16 | size);
    }
    // The immutables grown by one char[] of `length` chars with room for
    // two.
    void immutableChars(std::uint32_t length) {
        object(kImmutablesEnd, kKernelChars);
        put(kImmutablesEnd + memory::kArrayLengthOffset, length);
        descriptor(image::kFeatureImmutablesEnd, rom(kImmutablesEnd + memory::kArrayDataOffset + 4));
    }
    // The interned string's offset and count.
    void internedString(std::uint32_t offset, std::uint32_t count) {
        put(kStrings + image::kStringRecordObjectOffset + image::kStringOffsetField, offset);
        put(kStrings + image::kStringRecordObjectOffset + image::kStringCountField, count);
    }
};

void kernelExtent(std::uint32_t type, std::uint16_t size, std::uint16_t refs) {
    std::uint32_t i = 0;
    const std::uint32_t types[] = {0,           kKernelClass,   kKernelString, kKernelModuleData, kKernelChars,
                                   kKernelStrings, kKernelBytes, kKernelReference, kKernelInterface};
    while (types[i] != type) ++i;
    const std::uint32_t e = kKernelExtents + image::kTypeExtentSize * i;
    std::memcpy(kernelStorage + e + image::kTypeExtentInstanceSizeOffset, &size, 2);
    std::memcpy(kernelStorage + e + image::kTypeExtentRefBytesOffset, &refs, 2);
}


TEST(InstalledApplicationCheck, AWellFormedApplicationPasses) {
    EXPECT_EQ(Stored().fault(), ApplicationFault::kNone);
}

TEST(InstalledApplicationCheck, EveryWordFollowedIsCheckedBeforeUse) {
    using F = ApplicationFault;
    struct Case {
        const char* what;
        std::function<void(Stored&)> spoil;
        F expected;
    };
    const Case cases[] = {
        {"[struct.areas] read-only start not the port's", [](Stored& a) { a.put(s::kRomStart, a.rom(16)); }, F::kStruct},
        {"[struct.areas] read-only end past the port's", [](Stored& a) { a.put(s::kRomEnd, a.rom(2048)); }, F::kStruct},
        {"[struct.areas] RAM start not the port's", [](Stored& a) { a.put(s::kRamStart, a.ram(8)); }, F::kStruct},
        {"[struct.areas] RAM end past the port's", [](Stored& a) { a.put(s::kRamEnd, a.ram(512)); }, F::kStruct},
        {"[struct.areas] RAM end before its start", [](Stored& a) { a.put(s::kRamEnd, a.ram(0) - 8); }, F::kStruct},
        {"[struct.areas] CRC table past the read-only end", [](Stored& a) { a.put(s::kCrcTableEnd, a.rom(2048)); }, F::kStruct},
        // Where the content starts (readOnlySpanOf takes it for the read-only
        // memory that holds a method): never over the struct's own words.
        {"[struct.areas] CRC table ending inside the struct", [](Stored& a) { a.put(s::kCrcTableEnd, a.rom(s::kCrcTable - 4)); },
         F::kStruct},
        {"[struct.areas] port area smaller than the struct", [](Stored& a) { a.areas.romEnd = a.rom(40); }, F::kStruct},
        // A RAM size of 0 in the file: nothing of the application fits.
        {"[record.runtime-state] RAM size 0", [](Stored& a) { a.put(s::kRamEnd, a.ram(0)); }, F::kRuntimeState},
        {"[record.statics] RAM smaller than the statics", [](Stored& a) { a.put(s::kRamEnd, a.ram(64)); }, F::kStatics},
        {"[struct.sections] section table past the end", [](Stored& a) { a.put(s::kSectionTable, a.rom(1000)); }, F::kSectionTable},
        {"[struct.sections] section table in the struct", [](Stored& a) { a.put(s::kSectionTable, a.rom(4)); }, F::kSectionTable},
        {"[struct.sections] section table unaligned", [](Stored& a) { a.put(s::kSectionTable, a.rom(98)); }, F::kSectionTable},
        {"[struct.sections] section table at 0", [](Stored& a) { a.put(s::kSectionTable, 0); }, F::kSectionTable},
        {"[struct.sections] no record listed", [](Stored& a) { a.put(Stored::kSections, 0); }, F::kSectionTable},
        {"[struct.sections] record outside",
         [](Stored& a) { a.put(Stored::kSections + 4 * installed_feature::kFirstRecordWord, a.rom(1000)); },
         F::kRecord},
        {"[struct.sections] record unaligned",
         [](Stored& a) { a.put(Stored::kSections + 4 * installed_feature::kFirstRecordWord, a.rom(Stored::kRecord + 2)); },
         F::kRecord},
        {"[struct.sections] record in the kernel's memory",
         [](Stored& a) { a.put(Stored::kSections + 4 * installed_feature::kFirstRecordWord, 0x1000); }, F::kRecord},
        {"[record.descriptor] descriptor outside", [](Stored& a) { a.record(fr::kDescriptor, a.rom(1020)); }, F::kDescriptor},
        {"[descriptor.types] types end before they start", [](Stored& a) { a.descriptor(image::kFeatureTypesEnd, a.rom(Stored::kTypes - 16)); },
         F::kDescriptor},
        {"[descriptor.types] concrete types past the types",
         [](Stored& a) { a.descriptor(image::kFeatureConcreteTypesEnd, a.rom(Stored::kTypesEnd + 48)); }, F::kDescriptor},
        {"[descriptor.types] types past the end", [](Stored& a) { a.descriptor(image::kFeatureTypesEnd, a.rom(4096)); }, F::kDescriptor},
        {"[descriptor.class-names] class names outside", [](Stored& a) { a.descriptor(image::kFeatureClassNamesEnd, a.rom(4096)); },
         F::kDescriptor},
        {"[descriptor.image-start] image start outside", [](Stored& a) { a.descriptor(image::kFeatureImageStart, a.rom(4096)); }, F::kDescriptor},
        {"[record.module-data] module data in the struct", [](Stored& a) { a.record(fr::kModuleData, a.rom(8)); }, F::kModuleData},
        {"[record.module-data] module data past the end", [](Stored& a) { a.record(fr::kModuleData, a.rom(1020)); }, F::kModuleData},
        {"[record.module-data] module data owned by another application",
         [](Stored& a) { a.put(Stored::kData + memory::kOwnerOffset, 0x1000); }, F::kModuleData},
        {"[record.module-data] name array longer than the content",
         [](Stored& a) { a.put(Stored::kName + memory::kArrayLengthOffset, 0x10000); }, F::kModuleData},
        {"[record.module-data] name outside",
         [](Stored& a) { a.put(Stored::kData + static_cast<std::uint32_t>(kModuleDataNameOffset), a.rom(2048)); },
         F::kModuleData},
        {"[record.module-data] name owned by another application",
         [](Stored& a) { a.put(Stored::kName + memory::kOwnerOffset, a.rom(Stored::kRecord + 0x40) | 1); },
         F::kModuleData},
        {"[record.entry-point] entry point not a type", [](Stored& a) { a.record(fr::kEntryPointClass, a.rom(Stored::kMethod)); },
         F::kEntryPoint},
        {"[record.entry-point] entry point unaligned", [](Stored& a) { a.record(fr::kEntryPointClass, a.rom(Stored::kTypes + 2)); },
         F::kEntryPoint},
        {"[record.entry-point] entry point inside a type header",
         [](Stored& a) { a.record(fr::kEntryPointClass, a.rom(Stored::kTypes + 16)); }, F::kEntryPoint},
        {"[type.hierarchy] ancestor inside a type header", [](Stored& a) { a.put(Stored::kHierarchy, a.rom(Stored::kTypes + 32)); },
         F::kTypes},
        {"[record.clinits] initialiser table outside", [](Stored& a) { a.record(fr::kClinitEnd, a.rom(4096)); }, F::kClinits},
        {"[record.clinits] initialiser table ends before it starts",
         [](Stored& a) { a.record(fr::kClinitEnd, a.rom(Stored::kClinits - 4)); }, F::kClinits},
        {"[record.clinits] initialiser method outside", [](Stored& a) { a.put(Stored::kClinits, a.rom(2048)); }, F::kClinits},
        {"[record.runtime-state] runtime state past the RAM", [](Stored& a) { a.record(fr::kRuntimeState, a.ram(Stored::kRamUsed - 8)); },
         F::kRuntimeState},
        {"[record.runtime-state] runtime state 4 MiB away", [](Stored& a) { a.record(fr::kRuntimeState, a.ram(0) + 0x400000); },
         F::kRuntimeState},
        {"[record.runtime-state] runtime state unaligned", [](Stored& a) { a.record(fr::kRuntimeState, a.ram(2)); }, F::kRuntimeState},
        {"[record.statics] statics 4 MiB away",
         [](Stored& a) {
             a.record(fr::kStaticsFirst + 2, a.ram(0) + 0x400000);
             a.record(fr::kStaticsFirst + 3, a.ram(0) + 0x400002);
         },
         F::kStatics},
        {"[record.statics] statics end before they start", [](Stored& a) { a.record(fr::kStaticsFirst + 5, a.ram(40)); }, F::kStatics},
        {"[record.statics] reference statics over the runtime state", [](Stored& a) { a.record(fr::kRefStaticsStart, a.ram(16)); },
         F::kStatics},
        {"[record.statics] two statics ranges overlapping", [](Stored& a) { a.record(fr::kStaticsFirst + 5, a.ram(52)); }, F::kStatics},
        {"[record.statics] 8-byte statics unaligned",
         [](Stored& a) {
             a.put(s::kRamEnd, a.ram(128));
             a.record(fr::kStaticsFirst + 6, a.ram(76));
             a.record(fr::kStaticsFirst + 7, a.ram(84));
         },
         F::kStatics},
        {"[record.statics] reference statics unaligned", [](Stored& a) { a.record(fr::kRefStaticsStart, a.ram(58)); }, F::kStatics},
        {"[record.statics] reference statics not whole words", [](Stored& a) { a.record(fr::kRefStaticsEnd, a.ram(70)); }, F::kStatics},
        {"[record.statics-copies] kernel statics copies past the reference statics",
         [](Stored& a) { a.record(fr::kKernelStaticsCopies, a.ram(68)); }, F::kKernelStaticsCopies},
        {"[record.statics-copies] kernel statics copies elsewhere", [](Stored& a) { a.record(fr::kKernelStaticsCopies, a.ram(0)); },
         F::kKernelStaticsCopies},
        {"[type.class-object] type header not a Class", [](Stored& a) { a.object(Stored::kTypes, kKernelString); }, F::kTypes},
        {"[object.mark] type header not immortal", [](Stored& a) { a.type(0, kKernelClass); }, F::kTypes},
        {"[object.owner] type header owned by another", [](Stored& a) { a.type(memory::kOwnerOffset, a.rom(Stored::kRecord) | 1); },
         F::kTypes},
        {"[object.mark] module data not immortal", [](Stored& a) { a.put(Stored::kData, 0); }, F::kModuleData},
        {"[string.record] string over another array",
         [](Stored& a) { a.put(Stored::kStrings + image::kStringRecordValueOffset, a.rom(Stored::kName)); }, F::kStrings},
        {"[string.record] string not a String",
         [](Stored& a) { a.object(Stored::kStrings + image::kStringRecordObjectOffset, kKernelChars); }, F::kStrings},
        {"[string.record] string owned by another",
         [](Stored& a) { a.put(Stored::kStrings + image::kStringRecordObjectOffset + memory::kOwnerOffset, 0x2000); },
         F::kStrings},
        {"[chars.shared] shared chars longer than the content", [](Stored& a) { a.put(Stored::kChars + memory::kArrayLengthOffset, 4096); },
         F::kStrings},
        {"[chars.shared] shared chars not a char[]", [](Stored& a) { a.object(Stored::kChars, kKernelString); }, F::kStrings},
        // Offset and count must name chars of the array (the shared one
        // holds two), without overflowing their sum.
        {"[string.range] string past its array", [](Stored& a) { a.internedString(1, 2); }, F::kStrings},
        {"[string.range] string of a negative count", [](Stored& a) { a.internedString(0, 0xFFFFFFFF); }, F::kStrings},
        {"[string.range] string at a negative offset", [](Stored& a) { a.internedString(0xFFFFFFFE, 1); }, F::kStrings},
        {"[string.range] string whose offset and count overflow", [](Stored& a) { a.internedString(2, 0xFFFFFFFE); }, F::kStrings},
        {"[immutable.string] immutable string past its array", [](Stored& a) { a.immutableString(0, 50000000); }, F::kStrings},
        {"[immutable.string] immutable string at offset -2", [](Stored& a) { a.immutableString(0xFFFFFFFE, 1); }, F::kStrings},
        {"[immutable.string] immutable string whose offset and count overflow", [](Stored& a) { a.immutableString(1, 0xFFFFFFFF); },
         F::kStrings},
        {"[immutable.string] immutable string over another array",
         [](Stored& a) {
             a.immutableString(0, 1);
             a.put(Stored::kImmutableString - 4, a.rom(Stored::kName));
         },
         F::kStrings},
        {"[immutable.owner] immutable string past its array owned by the kernel",
         [](Stored& a) {
             a.immutableString(0, 3);
             a.put(Stored::kImmutableString + memory::kOwnerOffset, 0);
         },
         F::kImmutables},
        // Every method word a table holds names the start of a method
        // record: word-aligned, outside the data and tables, its class word
        // one of the application's type headers.
        {"[record.clinits] initialiser at a method's second byte", [](Stored& a) { a.put(Stored::kClinits, a.rom(Stored::kMethod + 1)); },
         F::kClinits},
        {"[record.clinits] initialiser 0xffffffff", [](Stored& a) { a.put(Stored::kClinits, 0xFFFFFFFF); }, F::kClinits},
        // There the class word is the name record's type word.
        {"[record.clinits] initialiser in the class-name records",
         [](Stored& a) { a.put(Stored::kClinits, a.rom(Stored::kNameRecord + image::kClassNameTypeOffset)); },
         F::kClinits},
        {"[table.vtable-method] virtual method at a method's second byte", [](Stored& a) { a.put(Stored::kVtable + 8, a.rom(Stored::kMethod1 + 1)); },
         F::kTypes},
        {"[method.class] method of no class", [](Stored& a) { a.put(Stored::kMethod1, 0); }, F::kTypes},
        {"[method.class] method whose class lies inside a type header",
         [](Stored& a) { a.put(Stored::kMethod1, a.rom(Stored::kTypes + 16)); }, F::kTypes},
        {"[table.vtable-length] virtual method table of fewer than Object's four",
         [](Stored& a) { a.type(image::kClassVtableOffset, a.rom(Stored::kVtable + 4)); }, F::kTypes},
        {"[table.vtable-method] sixth virtual method inside a method",
         [](Stored& a) {
             a.sixVirtualMethods();
             a.put(Stored::kVtable + 12, a.rom(Stored::kMethod1 + 4));
         },
         F::kTypes},
        {"[table.imt-methods] interface method inside a method",
         [](Stored& a) { a.interfaceTable(0, {a.rom(Stored::kMethod1), a.rom(Stored::kMethod1 + 2)}); }, F::kTypes},
        {"[table.shared-methods] shared descriptors past the interface method table",
         [](Stored& a) { a.interfaceTable(0x1000, {a.rom(Stored::kMethod1)}); }, F::kTypes},
        // A handler resumes inside its method's code.
        {"[method.handlers] handler in its own method's header", [](Stored& a) { a.handledInitialiser(Stored::kHandled + 6); },
         F::kHandlers},
        {"[method.handlers] handler in the next method's header", [](Stored& a) { a.handledInitialiser(Stored::kCtor + 4); },
         F::kHandlers},
        {"[method.handlers] handler range past its method",
         [](Stored& a) {
             a.handledInitialiser(Stored::kCode + 2);
             a.put(Stored::kHandled - 16 + image::kHandlerEndOffset, a.rom(Stored::kCtor + 8));
         },
         F::kHandlers},
        // A call places the frame record at the top of the frame words and
        // the return reads it back: a frame without room for it never
        // returns.
        {"[method.frame] initialiser of a frame of no words",
         [](Stored& a) {
             a.handledInitialiser(Stored::kCode + 2);
             romStorage[Stored::kHandled + image::kMethodHeaderOffset + 3] = 0;
         },
         F::kClinits},
        {"[method.frame] initialiser of a frame one word short of its record",
         [](Stored& a) {
             a.handledInitialiser(Stored::kCode + 2);
             romStorage[Stored::kHandled + image::kMethodHeaderOffset + 3] = image::kFrameRecordWords - 1;
         },
         F::kClinits},
        {"[method.frame] initialiser returning a reference with no reference register",
         [](Stored& a) {
             a.handledInitialiser(Stored::kCode + 2);
             romStorage[Stored::kHandled + image::kMethodHeaderOffset] |= image::kHeaderReturnsRefBit;
         },
         F::kClinits},
        {"[method.frame] constructor of a frame of no words",
         [](Stored& a) {
             a.handledInitialiser(Stored::kCode + 2);
             const image::MethodHeader h{false, false, false, 0, 1, 1, 0, 0, 0};
             image::encode_full_header(h, romStorage + Stored::kCtor + image::kMethodHeaderOffset);
         },
         F::kTypes},
        // Java code and the collector read an immutable's references as
        // objects.
        {"[immutable.refs] immutable array element an arbitrary word", [](Stored& a) { a.immutableArray(0x12345678); },
         F::kImmutables},
        {"[immutable.refs] immutable array element a method", [](Stored& a) { a.immutableArray(a.rom(Stored::kMethod)); },
         F::kImmutables},
        {"[immutable.refs] immutable array element a kernel word not exported",
         [](Stored& a) { a.immutableArray(a.kernel(kKernelMethod + 4)); }, F::kImmutables},
        {"[immutable.refs] immutable array element inside an interned string",
         [](Stored& a) { a.immutableArray(a.rom(Stored::kStrings + image::kStringRecordObjectOffset + 4)); },
         F::kImmutables},
        {"[immutable.length] immutable array longer than the immutables",
         [](Stored& a) {
             a.immutableArray(0);
             a.put(Stored::kImmutableArray + memory::kArrayLengthOffset, 3);
         },
         F::kImmutables},
        {"[immutable.refs] module data reference an arbitrary word",
         [](Stored& a) { a.put(Stored::kData - 8, 0x12345678); }, F::kImmutables},
        {"[immutable.layout] module data references below the immutables",
         [](Stored& a) { a.descriptor(image::kFeatureImmutablesStart, a.rom(Stored::kData - 8)); },
         F::kImmutables},
        {"[descriptor.strings] string records not whole",
         [](Stored& a) { a.descriptor(image::kFeatureInternStringsEnd, a.rom(Stored::kStringsEnd + 4)); }, F::kStrings},
        {"[type.size] instance smaller than its references", [](Stored& a) { a.type(image::kClassInstanceSizeOffset, 0x00100008); },
         F::kTypes},
        // Instances hold their ancestors' (here the kernel's Object made
        // larger): a type test passes them as the ancestor's.
        {"[type.size] fewer reference bytes than an ancestor",
         [](Stored&) { kernelExtent(0, 12, 4); }, F::kTypes},
        {"[type.size] smaller instance than an ancestor", [](Stored&) { kernelExtent(0, 16, 0); }, F::kTypes},
        {"[type.size] fewer bytes above the header than an ancestor, though larger",
         [](Stored& a) {
             kernelExtent(0, 16, 0);
             a.type(image::kClassInstanceSizeOffset, 0x000C0014);  // 20 bytes, 12 of them references
         },
         F::kTypes},
        {"[type.kind] abstract type among the instantiable", [](Stored&) { romStorage[Stored::kTypes + image::kTypeFlagsOffset] = image::kTypeAbstract; },
         F::kTypes},
        {"[type.hierarchy] hierarchy outside", [](Stored& a) { a.type(image::kClassHierarchyOffset, a.rom(1022)); }, F::kTypes},
        {"[type.hierarchy] ancestor not a type", [](Stored& a) { a.put(Stored::kHierarchy, a.rom(Stored::kMethod)); }, F::kTypes},
        {"[table.vtable-length] virtual methods outside", [](Stored& a) { a.type(image::kClassVtableOffset, a.rom(1016)); }, F::kTypes},
        {"[table.vtable-method] virtual method outside", [](Stored& a) { a.put(Stored::kVtable + 8, 0x1000); }, F::kTypes},
        {"[table.vtable-method] virtual method of the kernel not exported",
         [](Stored& a) { a.put(Stored::kVtable + 12, a.kernel(kKernelMethod + 4)); }, F::kTypes},
        {"[table.vtable-method] virtual method a kernel type", [](Stored& a) { a.put(Stored::kVtable + 12, a.kernel(0)); }, F::kTypes},
        {"[type.hierarchy] ancestor a kernel type not exported", [](Stored& a) { a.put(Stored::kHierarchy, a.kernel(kKernelClass)); },
         F::kTypes},
        {"[type.ctor] constructor taking two references", [](Stored& a) { a.type(image::kClassDefaultCtorOffset, a.rom(Stored::kMethod2)); },
         F::kTypes},
        {"[table.vtable-method] equals taking one reference", [](Stored& a) { a.put(Stored::kVtable + 4, a.rom(Stored::kMethod1)); }, F::kTypes},
        {"[table.vtable-method] hashCode taking none", [](Stored& a) { a.put(Stored::kVtable + 8, a.rom(Stored::kMethod)); }, F::kTypes},
        {"[record.clinits] initialiser taking a reference", [](Stored& a) { a.put(Stored::kClinits, a.rom(Stored::kMethod1)); }, F::kClinits},
        {"[type.ctor] constructor outside", [](Stored& a) { a.type(image::kClassDefaultCtorOffset, a.rom(1020)); }, F::kTypes},
        {"[table.itable] interface table with no ids", [](Stored& a) {
             a.type(image::kClassInterfaceTableOffset, a.rom(Stored::kHierarchy + 4));
             a.put(Stored::kHierarchy + 4, 0x00010002);  // highest 1 below lowest 2
         },
         F::kTypes},
        {"[type.name] name record outside", [](Stored& a) { a.type(image::kTypeNameRecordOffset, a.rom(1016)); }, F::kTypes},
        {"[type.name] name record unaligned", [](Stored& a) { a.type(image::kTypeNameRecordOffset, a.rom(Stored::kNameRecord + 2)); },
         F::kTypes},
        {"[descriptor.class-names] class-name records not whole",
         [](Stored& a) { a.descriptor(image::kFeatureClassNamesEnd, a.rom(Stored::kNameRecord + 12)); }, F::kTypes},
        {"[names.type] class-name record of no type",
         [](Stored& a) { a.put(Stored::kNameRecord + image::kClassNameTypeOffset, a.rom(Stored::kMethod)); }, F::kTypes},
        {"[names.record] name's package outside",
         [](Stored& a) { a.put(Stored::kNameRecord + image::kClassNamePackageOffset, a.rom(1020)); }, F::kTypes},
        {"[names.array-element] array name's element outside",
         [](Stored& a) {
             romStorage[Stored::kNameBytes] = '[';
             a.put(Stored::kNameRecord + image::kArrayNameElementOffset, a.rom(1016));
         },
         F::kTypes},
        {"[names.record] name longer than the content", [](Stored& a) { a.put(Stored::kNameRecord + image::kClassNameLengthOffset, 4096); },
         F::kTypes},
        {"[type.element] array of no type",
         [](Stored& a) {
             romStorage[Stored::kTypes + image::kTypeFlagsOffset] = image::kTypeArray;
             a.type(image::kArrayElementOffset, a.rom(Stored::kMethod));
         },
         F::kTypes},
        // The hierarchy: a chain of classes from Object, each at the index
        // of its depth.
        {"[type.depth] depth 0", [](Stored&) { romStorage[Stored::kTypes + image::kTypeDepthOffset] = 0; }, F::kTypes},
        {"[type.hierarchy] ancestor 0 of depth 1", [](Stored& a) { a.put(Stored::kHierarchy, a.kernel(kKernelString)); }, F::kTypes},
        {"[type.hierarchy] a subclass of java.lang.String",
         [](Stored& a) {
             romStorage[Stored::kTypes + image::kTypeDepthOffset] = 2;
             a.put(Stored::kHierarchy + 4, a.kernel(kKernelString));
             a.type(image::kClassInstanceSizeOffset, 0x00040018);
         },
         F::kTypes},
        {"[type.hierarchy] ancestor an interface",
         [](Stored& a) {
             romStorage[Stored::kTypes + image::kTypeDepthOffset] = 2;
             a.put(Stored::kHierarchy + 4, a.kernel(kKernelInterface));
         },
         F::kTypes},
        // A subclass of an abstract kernel class holds its fields, which its
        // header does not give.
        {"[type.size] subclass of Reference of size 8", [](Stored& a) { a.subclassOfReference(8, 0); }, F::kTypes},
        {"[type.size] subclass of Reference of 12 reference bytes", [](Stored& a) { a.subclassOfReference(24, 12); }, F::kTypes},
        {"[type.ref-words] 128 reference bytes", [](Stored& a) { a.type(image::kClassInstanceSizeOffset, 0x00800088); }, F::kTypes},
        // Virtual methods: as many slots as every ancestor, each a method of
        // the class or an ancestor taking what the slot's callers pass.
        {"[table.vtable-length] fewer slots than an ancestor",
         [](Stored&) {
             const std::uint16_t five = 5;
             std::memcpy(kernelStorage + kKernelExtents + image::kTypeExtentSlotsOffset, &five, 2);
         },
         F::kTypes},
        {"[table.vtable-method] toString a method of java.lang.String",
         [](Stored&) { Stored::kput(kKernelMethods + 24, Stored::kernel(kKernelString)); }, F::kTypes},
        {"[table.vtable-method] clone without a reference result", [](Stored& a) { a.put(Stored::kVtable, a.rom(Stored::kMethod1)); },
         F::kTypes},
        {"[type.ctor] default constructor the kernel's",
         [](Stored& a) { a.type(image::kClassDefaultCtorOffset, a.kernel(kKernelMethods + 16)); }, F::kTypes},
        // Interface method tables: the interface of their id, its methods
        // each there with the shape the interface gives.
        {"[table.imt-interface] interface method table of another id",
         [](Stored& a) {
             a.interfaceTable(0, {a.rom(Stored::kMethod1), a.rom(Stored::kMethod2), a.rom(Stored::kMethod1)});
             kernelStorage[kKernelInterface + image::kInterfaceIdOffset] = 1;
         },
         F::kTypes},
        {"[table.imt-interface] interface method table of a class",
         [](Stored& a) {
             a.interfaceTable(0, {a.rom(Stored::kMethod1), a.rom(Stored::kMethod2), a.rom(Stored::kMethod1)});
             a.put(Stored::kImt, a.kernel(0));
         },
         F::kTypes},
        {"[table.imt-methods] interface method left out of an instantiable class",
         [](Stored& a) { a.interfaceTable(0, {a.rom(Stored::kMethod1), 0, a.rom(Stored::kMethod1)}); }, F::kTypes},
        {"[table.imt-methods] interface method taking two where one is passed",
         [](Stored& a) {
             a.interfaceTable(0, {a.rom(Stored::kMethod2), a.rom(Stored::kMethod2), a.rom(Stored::kMethod1)});
         },
         F::kTypes},
        {"[table.imt-methods] interface method table of two methods where the interface has three",
         [](Stored& a) { a.interfaceTable(16, {a.rom(Stored::kMethod1), a.rom(Stored::kMethod2)}); }, F::kTypes},
        // A method only the kernel's may keep its caller's context.
        {"[method.keep-context] initialiser keeping its caller's context",
         [](Stored& a) {
             a.handledInitialiser(Stored::kCode + 2);
             romStorage[Stored::kHandled + image::kMethodHeaderOffset + 1] |= image::kFullKeepContextBit;
         },
         F::kClinits},
        {"[method.catch-type] handler catching a method",
         [](Stored& a) {
             a.handledInitialiser(Stored::kCode + 2);
             a.put(Stored::kHandled - 16 + image::kHandlerCatchTypeOffset, a.rom(Stored::kMethod));
         },
         F::kHandlers},
        {"[method.catch-type] handler catching an interface",
         [](Stored& a) {
             a.handledInitialiser(Stored::kCode + 2);
             a.put(Stored::kHandled - 16 + image::kHandlerCatchTypeOffset, a.kernel(kKernelInterface));
         },
         F::kHandlers},
        // Immutable objects: found one after the other, each within the
        // immutables and of a type it may have instances of.
        {"[immutable.length] immutable char[] of length 0x7fffffff", [](Stored& a) { a.immutableChars(0x7FFFFFFF); }, F::kImmutables},
        {"[immutable.length] immutable char[] one char past the immutables", [](Stored& a) { a.immutableChars(3); }, F::kImmutables},
        {"[immutable.length] immutable char[] of length -1", [](Stored& a) { a.immutableChars(0xFFFFFFFF); }, F::kImmutables},
        {"[immutable.type] immutable of type java.lang.Class",
         [](Stored& a) {
             a.immutableChars(2);
             a.object(Stored::kImmutablesEnd, kKernelClass);
         },
         F::kImmutables},
        {"[immutable.owner] immutable owned by the kernel",
         [](Stored& a) {
             a.immutableChars(2);
             a.put(Stored::kImmutablesEnd + memory::kOwnerOffset, 0);
         },
         F::kImmutables},
        {"[object.type] immutable whose type bit names no type of the application",
         [](Stored& a) {
             a.immutableChars(2);
             a.put(Stored::kImmutablesEnd + memory::kOwnerOffset, a.rom(Stored::kRecord) | 1);
         },
         F::kImmutables},
        {"[record.module-data] module data a String", [](Stored& a) { a.object(Stored::kData, kKernelString); }, F::kImmutables},
        {"[immutable.length] array whose length word lies past the immutables",
         [](Stored& a) {
             a.object(Stored::kImmutablesEnd, kKernelChars);
             a.descriptor(image::kFeatureImmutablesEnd, a.rom(Stored::kImmutablesEnd + 8));
         },
         F::kImmutables},
        {"[resource.record] resource records unaligned",
         [](Stored& a) {
             a.descriptor(image::kFeatureResourcesStart, a.rom(Stored::kImmutablesEnd + 2));
             a.descriptor(image::kFeatureResourcesEnd, a.rom(Stored::kImmutablesEnd + 26));
         },
         F::kTables},
        {"[descriptor.resources] resource records outside", [](Stored& a) {
             a.descriptor(image::kFeatureResourcesStart, a.rom(0));
             a.descriptor(image::kFeatureResourcesEnd, a.rom(2048));
         },
         F::kTables},
    };
    for (const Case& c : cases) {
        Stored a;
        c.spoil(a);
        EXPECT_EQ(static_cast<int>(a.fault()), static_cast<int>(c.expected)) << c.what;
    }
}

// Strings naming all of their array's chars, or none at its end.
TEST(InstalledApplicationCheck, StringsOverTheirArraysPass) {
    Stored a;
    a.internedString(0, 2);
    a.immutableString(2, 0);
    EXPECT_EQ(a.fault(), ApplicationFault::kNone);
    a.internedString(2, 0);
    a.immutableString(1, 1);
    EXPECT_EQ(a.fault(), ApplicationFault::kNone);
}

// An immutable's references may name any object the application may:
// its immutables and interned strings, its shared chars, its types and
// those the kernel exports, and what else the kernel exports.
TEST(InstalledApplicationCheck, ImmutableReferencesToWhatTheApplicationMayNamePass) {
    for (const word_t second :
         {word_t{0}, to_word(romStorage) + Stored::kImmutableArray, to_word(romStorage) + Stored::kChars,
          to_word(romStorage) + Stored::kTypes, to_word(kernelStorage),
          to_word(romStorage) + Stored::kStrings + image::kStringRecordObjectOffset}) {
        Stored a;
        a.immutableArray(second);
        EXPECT_EQ(a.fault(), ApplicationFault::kNone) << std::hex << second;
    }
}

// An instance with more references and more bytes above its header than an
// ancestor's holds the ancestor's; a subclass of an abstract kernel class
// holds what the kernel says its fields take.
TEST(InstalledApplicationCheck, InstancesHoldingTheirAncestorsPass) {
    Stored a;
    kernelExtent(0, 12, 4);
    a.type(image::kClassInstanceSizeOffset, 0x00080010);  // 16 bytes, 8 of them references
    EXPECT_EQ(a.fault(), ApplicationFault::kNone);
    Stored b;
    b.subclassOfReference(24, 16);
    EXPECT_EQ(b.fault(), ApplicationFault::kNone);
}

// Method tables run to the next table: six virtual methods (two of the
// class's own after Object's), an interface's methods up to the content's
// end with a word after them that is no method; handlers inside their code.
TEST(InstalledApplicationCheck, MethodTablesAndHandlersPass) {
    Stored a;
    a.sixVirtualMethods();
    a.interfaceTable(0, {a.rom(Stored::kMethod1), a.rom(Stored::kMethod2), a.rom(Stored::kMethod1)});
    a.handledInitialiser(Stored::kCode + 4);
    EXPECT_EQ(a.fault(), ApplicationFault::kNone);
    a.handledInitialiser(Stored::kCode + 9);
    EXPECT_EQ(a.fault(), ApplicationFault::kNone);
}

// A kernel without lazy statics gives an application no copies: the word
// is not followed.
TEST(InstalledApplicationCheck, NoKernelLazyStatics) {
    Stored a;
    a.areas.kernelLazyStaticsBytes = 0;
    a.record(fr::kKernelStaticsCopies, 0);
    EXPECT_EQ(a.fault(), ApplicationFault::kNone);
}

// Nothing is read or written of an empty range (statics, types, class
// names, class initialisers), nor of an entry point or image start of 0: an
// application without them may name them anywhere.
TEST(InstalledApplicationCheck, EmptyRangesAnywhere) {
    Stored a;
    a.record(fr::kStaticsFirst, 0x1000);
    a.record(fr::kStaticsFirst + 1, 0x1000);
    a.record(fr::kStaticsFirst + 2, a.ram(51));  // inside the 8-byte statics, unaligned
    a.record(fr::kStaticsFirst + 3, a.ram(51));
    a.record(fr::kClinitStart, 0);
    a.record(fr::kClinitEnd, 0);
    a.record(fr::kEntryPointClass, 0);
    a.descriptor(image::kFeatureTypesStart, 0x2000);
    a.descriptor(image::kFeatureConcreteTypesEnd, 0);
    a.descriptor(image::kFeatureTypesEnd, 0x2000);
    a.descriptor(image::kFeatureImageStart, 0);
    a.descriptor(image::kFeatureClassNamesStart, 0x3000);
    a.descriptor(image::kFeatureClassNamesEnd, 0x3000);
    EXPECT_EQ(a.fault(), ApplicationFault::kNone);
}

}  // namespace
}  // namespace tarvelo
