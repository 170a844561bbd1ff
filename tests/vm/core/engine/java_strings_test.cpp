// The chars of a String as the virtual machine reads them (the engine's
// prints, the String natives): only an object of type String whose value is
// a char array, with its offset and count inside that array, names any. A
// reference field of an application's immutable declared String may name
// any object of its file, and a String's value any object.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "vm/core/engine/java_objects.h"
#include "vm/memory/memory_layout.h"
#include "vm/model/image_symbols.h"
#include "vm/model/object_header.h"

extern "C" const char _java_Ljava_lang_String[];
extern "C" const char _java_AC[];
extern "C" const char _java_AI[];

namespace {

using tarvelo::to_word;
using tarvelo::word_t;

std::uint32_t header_of(const char* type) {
    return tarvelo::memory::immortal_header(static_cast<std::uint32_t>(type - _java_header_types_start));
}

// Objects of the kernel's types laid out by hand: a String's value lies in
// the word below its header, its offset and count above its owner word.
struct alignas(8) StringObject {
    std::uint32_t value;
    std::uint32_t header, owner;
    std::int32_t offset, count, hash;
    word_t address() const { return to_word(&header); }
};
struct alignas(8) ArrayObject {
    std::uint32_t header, owner;
    std::int32_t length;
    std::uint16_t elements[8];
    word_t address() const { return to_word(this); }
};

ArrayObject chars{header_of(_java_AC), 0, 3, {'a', 'b', 'c'}};
ArrayObject ints{header_of(_java_AI), 0, 2, {'x', 0, 'y', 0}};
// An int array whose word below (the previous object's last) names the char
// array: read as a String, its length and first element would be an
// offset and count inside that array.
alignas(8) std::uint32_t after_chars[6] = {0, chars.address(), header_of(_java_AI), 0, 1, 2};
const word_t ints_after_chars = to_word(&after_chars[2]);
// A char array whose length word claims far more than it holds.
StringObject huge_length{0, header_of(_java_Ljava_lang_String), 0, 0x7FFFFFFF, 0, 0};

struct StringCase {
    const char* what;
    word_t value;             // the String's value (0: none)
    std::int32_t offset, count;
    bool asString;            // the object is a String; else the value array itself is passed
    const char* expected;     // the chars, or null for none
};

class JavaStrings : public testing::TestWithParam<StringCase> {
  protected:
    void SetUp() override {
        saved = tarvelo::memoryLayout();
        tarvelo::MemoryLayout layout = saved;
        layout.typesBase = to_word(_java_header_types_start);
        tarvelo::setMemoryLayout(layout);
    }
    void TearDown() override { tarvelo::setMemoryLayout(saved); }
    tarvelo::MemoryLayout saved{};
};

StringObject gString;  // the String of each case (below 4 GiB, as every object)

TEST_P(JavaStrings, OnlyAStringOfACharArrayNamesChars) {
    const StringCase& c = GetParam();
    gString = StringObject{c.value, header_of(_java_Ljava_lang_String), 0, c.offset, c.count, 0};
    const word_t object = c.asString ? gString.address() : c.value;
    std::int32_t count = -1;
    const char16_t* data = tarvelo::java::string_chars(object, &count);
    if (c.expected == nullptr) {
        EXPECT_EQ(data, nullptr) << c.what;
        return;
    }
    ASSERT_NE(data, nullptr) << c.what;
    EXPECT_EQ(std::string(data, data + count), c.expected) << c.what;
}

const StringCase kStringCases[] = {
    {"the whole array", chars.address(), 0, 3, true, "abc"},
    {"part of it", chars.address(), 1, 2, true, "bc"},
    {"no value", 0, 0, 0, true, nullptr},
    {"past the array's end", chars.address(), 2, 2, true, nullptr},
    {"negative offset", chars.address(), -1, 2, true, nullptr},
    // Objects of other types where a String or its array is expected.
    {"an int array for value", ints.address(), 0, 2, true, nullptr},
    {"a String for value", huge_length.address(), 0, 40, true, nullptr},
    {"a char array for the String", chars.address(), 0, 0, false, nullptr},
    {"an int array for the String", ints_after_chars, 0, 0, false, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Strings, JavaStrings, testing::ValuesIn(kStringCases));

}  // namespace
