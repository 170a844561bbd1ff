// The check, before an installed application is linked, that the tables
// the virtual machine reads on its own (resource records, immutable keys)
// stay inside the application's read-only area: one spoilt word per case.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>

#include "vm/model/image_format.h"
#include "vm/model/string_record.h"
#include "vm/memory/application_tables_check.h"
#include "vm/memory/feature_record.h"
#include "vm/model/object_header.h"

namespace tarvelo {
namespace {

// The area's storage: static, so that its addresses are 32-bit ones.
alignas(16) std::uint8_t storage[512];

// A read-only area: record, descriptor, a package record, one resource
// record, its name and data, an interned string and the key and value
// tables of one immutable.
struct Area {
    // Every Area shares the one static storage array, so building a new Area wipes whatever the
    // previous one held.
    std::uint8_t* bytes = storage;
    // Tables hold addresses, not offsets: at(kDescriptor) is the storage's address plus 80, as a
    // word.
    word_t at(std::uint32_t offset) const { return to_word(bytes) + offset; }
    // Copies the four bytes of v in host order to any offset, aligned or not.
    void put(std::uint32_t offset, std::uint32_t v) { std::memcpy(bytes + offset, &v, 4); }
    word_t start() const { return at(0); }
    // One past the last byte, at(512): the area checked is the half-open range from start() to
    // end().
    word_t end() const { return at(sizeof storage); }

    // The key table is the first immutable, so kImmutables and kKeys coincide, and the 32-byte
    // immutables range from 256 covers both the key table and the value table at 272.
    static constexpr std::uint32_t kRecord = 0, kDescriptor = 80, kPackage = 160, kResource = 176, kName = 200,
                                   kData = 208, kString = 224, kImmutables = 256, kKeys = 256, kValues = 272;

    // Builds an area that passes the check, from zeroed storage, so every word not written here is
    // 0.
    Area() {
        std::memset(storage, 0, sizeof storage);
        // The record's first word names the descriptor, and the check follows the directory from
        // there.
        put(kRecord, at(kDescriptor));
        // Descriptor word i lies 4 * i bytes past kDescriptor; the image feature constants serve
        // as those indices.
        auto d = [&](std::uint32_t i, word_t v) { put(kDescriptor + 4 * i, v); };
        d(image::kFeatureResourcesStart, at(kResource));
        d(image::kFeatureResourcesEnd, at(kResource + image::kResourceRecordSize));
        d(image::kFeatureImmutableKeys, at(kKeys));
        d(image::kFeatureImmutableValues, at(kValues));
        d(image::kFeatureImmutablesStart, at(kImmutables));
        d(image::kFeatureImmutablesEnd, at(kImmutables + 32));
        d(image::kFeatureInternStringsStart, at(kString));
        d(image::kFeatureInternStringsEnd, at(kString + image::kStringRecordSize));
        // The package record: the address of its name's bytes (shared with the resource name), a
        // length of 3, and a link of 0 that ends the chain, which the looping case points back at
        // the package.
        put(kPackage, at(kName));  // package "res"
        put(kPackage + 4, 3);
        put(kPackage + 8, 0);
        put(kResource + image::kResourceNameOffset, at(kName));
        put(kResource + image::kResourceNameLengthOffset, 4);
        put(kResource + image::kResourcePackageOffset, at(kPackage));
        // Sixteen bytes of data from kData at 208 end exactly at kString at 224.
        put(kResource + image::kResourceSizeOffset, 16);
        put(kResource + image::kResourceDataOffset, at(kData));
        // The key and value tables both have length 1, as the case of differing lengths requires.
        put(kKeys + memory::kArrayLengthOffset, 1);
        put(kKeys + memory::kArrayDataOffset, at(kString + image::kStringRecordObjectOffset));
        put(kValues + memory::kArrayLengthOffset, 1);
        // The value: the interned string, an immortal object.
        put(kValues + memory::kArrayDataOffset, at(kString + image::kStringRecordObjectOffset));
        // The string object's header is the immortal bits alone, and its owner word names this
        // area's record; the spoilt cases set the owner to 0 for the kernel and to another address
        // for another application.
        put(kString + image::kStringRecordObjectOffset, memory::kImmortalTopBits);
        put(kString + image::kStringRecordObjectOffset + memory::kOwnerOffset, at(kRecord));
    }
    // Passes the record's address and the area's bounds; the result is true only if every table
    // the directory names lies inside.
    bool inside() const { return applicationTablesInside(at(kRecord), start(), end()); }
};

// Checks the untouched area first, then spoils one word of a fresh area per case, so each failure
// is caused by that word alone.
TEST(ApplicationTables, EveryWordTheDirectoryFollowsStaysInside) {
    EXPECT_TRUE(Area().inside());
    struct Case {
        const char* what;
        std::function<void(Area&)> spoil;
    };
    const Case cases[] = {
        {"descriptor outside", [](Area& a) { a.put(Area::kRecord, a.end()); }},
        {"resource records end before they start",
         [](Area& a) { a.put(Area::kDescriptor + 4 * image::kFeatureResourcesEnd, a.at(Area::kResource - 24)); }},
        {"resource records not whole",
         [](Area& a) { a.put(Area::kDescriptor + 4 * image::kFeatureResourcesEnd, a.at(Area::kResource + 20)); }},
        {"resource records past the end",
         [](Area& a) { a.put(Area::kDescriptor + 4 * image::kFeatureResourcesEnd, a.end() + 24); }},
        {"resource name outside", [](Area& a) { a.put(Area::kResource + image::kResourceNameOffset, a.end() - 2); }},
        {"resource data too long", [](Area& a) { a.put(Area::kResource + image::kResourceSizeOffset, 0x10000); }},
        {"package outside", [](Area& a) { a.put(Area::kResource + image::kResourcePackageOffset, 0x10); }},
        {"package chain looping", [](Area& a) { a.put(Area::kPackage + 8, a.at(Area::kPackage)); }},
        {"key table outside the immutables", [](Area& a) { a.put(Area::kDescriptor + 4 * image::kFeatureImmutableKeys, a.at(Area::kData)); }},
        {"key table longer than the immutables", [](Area& a) { a.put(Area::kKeys + memory::kArrayLengthOffset, 100); }},
        {"tables of different lengths", [](Area& a) { a.put(Area::kValues + memory::kArrayLengthOffset, 0); }},
        {"key not a string record", [](Area& a) { a.put(Area::kKeys + memory::kArrayDataOffset, a.at(Area::kString)); }},
        {"value outside the immutables and strings", [](Area& a) { a.put(Area::kValues + memory::kArrayDataOffset, a.at(Area::kName)); }},
        {"value not immortal", [](Area& a) { a.put(Area::kString + image::kStringRecordObjectOffset, 0); }},
        {"value owned by the kernel",
         [](Area& a) { a.put(Area::kString + image::kStringRecordObjectOffset + memory::kOwnerOffset, 0); }},
        {"value owned by another application",
         [](Area& a) { a.put(Area::kString + image::kStringRecordObjectOffset + memory::kOwnerOffset, 0x1000); }},
        {"immutables range outside", [](Area& a) { a.put(Area::kDescriptor + 4 * image::kFeatureImmutablesEnd, a.end() + 4); }},
    };
    // A new Area per case resets the storage, undoing the previous case's spoilt word.
    for (const Case& c : cases) {
        Area a;
        c.spoil(a);
        EXPECT_FALSE(a.inside()) << c.what;
    }
}

// An application without resources or immutables names empty ranges
// wherever it likes: nothing is read of them.
TEST(ApplicationTables, EmptyTablesAnywhere) {
    // Setting both start and end of each resource and immutables range, and both table addresses,
    // to 0 leaves empty ranges that lie outside the area yet are accepted; the intern string range
    // stays as built.
    Area a;
    for (std::uint32_t i : {image::kFeatureResourcesStart, image::kFeatureResourcesEnd, image::kFeatureImmutableKeys,
                            image::kFeatureImmutableValues, image::kFeatureImmutablesStart, image::kFeatureImmutablesEnd})
        a.put(Area::kDescriptor + 4 * i, 0);
    EXPECT_TRUE(a.inside());
}

}  // namespace
}  // namespace tarvelo
