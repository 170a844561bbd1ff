// An array of several dimensions is built level by level, each level's
// type the element of the one above: every level must be an array type.
// One whose element is a primitive code or a class (an installed
// application's array type whose element word was changed, or more
// dimensions than the type has arrays) is refused before anything is
// allocated, instead of reading a type header at a primitive element code.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "vm/core/engine/engine.h"
#include "vm/core/engine/runtime_prelude.h"
#include "vm/core/engine/word_ptr.h"
#include "vm/core/threads/vm_thread.h"
#include "vm/model/object_header.h"
#include "vm/model/type_record.h"

namespace {

using tarvelo::to_word;
using tarvelo::word_t;

// Array type headers (20 bytes) and a class header, as far as the
// construction reads them: the flags and the element word.
alignas(16) std::uint8_t int_array[32];        // int[]
alignas(16) std::uint8_t int_array_2d[32];     // int[][]
alignas(16) std::uint8_t forged_2d[32];        // X[][] whose element word says int
alignas(16) std::uint8_t class_array_2d[32];   // X[][] whose element word names a class
alignas(16) std::uint8_t klass[48];

alignas(8) std::uint32_t heap_words[256];
std::uint32_t heap_used = 0;
std::uint32_t local_refs[4];  // a counted array: the count, then the slots
alignas(tarvelo::VMThread) unsigned char thread_storage[sizeof(tarvelo::VMThread)];

struct Allocation {
    word_t type;
    std::int32_t length;
};
std::vector<Allocation> arrays;
std::vector<word_t> objects;

// Arrays from the words above, with their length; objects (the exception
// a refusal raises) are not made.
word_t allocate_array(word_t type, std::int64_t bytes, std::int32_t length) {
    arrays.push_back({type, length});
    const std::uint32_t words = 3 + static_cast<std::uint32_t>((bytes + 3) / 4);
    if (heap_used + words > 256) return 0;
    word_t a = to_word(&heap_words[heap_used]);
    heap_words[heap_used + 2] = static_cast<std::uint32_t>(length);
    heap_used += words;
    return a;
}
word_t allocate_object(word_t type) {
    objects.push_back(type);
    return 0;
}

void write_array_type(std::uint8_t* t, std::uint32_t element) {
    std::memset(t, 0, 32);
    t[tarvelo::image::kTypeFlagsOffset] = tarvelo::image::kTypeArray;
    std::memcpy(t + tarvelo::image::kArrayElementOffset, &element, 4);
}

class MultiArray : public testing::Test {
protected:
    void SetUp() override {
        write_array_type(int_array, tarvelo::memory::kElemInt);
        write_array_type(int_array_2d, to_word(int_array));
        write_array_type(forged_2d, tarvelo::memory::kElemInt);
        write_array_type(class_array_2d, to_word(klass));
        std::memset(klass, 0, sizeof klass);
        std::memset(heap_words, 0, sizeof heap_words);
        heap_used = 0;
        arrays.clear();
        objects.clear();
        std::memset(local_refs, 0, sizeof local_refs);
        local_refs[0] = 3;
        new (thread_storage) tarvelo::VMThread{};
        thread.localRefs = to_word(local_refs);
        thread.localRefTop = -1;
        thread.arrayAllocator = tarvelo::function_word(allocate_array);
        thread.objectAllocator = tarvelo::function_word(allocate_object);
    }

    bool build(word_t type, std::int32_t dims) {
        return tarvelo::TulvarVMEngine::newMultiArray(&thread, type, dims, &lengths[2], &result);
    }

    // The lengths, the first at the highest register.
    std::int32_t lengths[3] = {4, 3, 2};
    word_t result = 0;
    tarvelo::VMThread& thread = *reinterpret_cast<tarvelo::VMThread*>(thread_storage);
};

TEST_F(MultiArray, EveryLevelOfAnArrayTypeIsBuilt) {
    ASSERT_TRUE(build(to_word(int_array_2d), 2));
    ASSERT_EQ(arrays.size(), 3u);
    EXPECT_EQ(arrays[0].type, to_word(int_array_2d));
    EXPECT_EQ(arrays[0].length, 2);
    EXPECT_EQ(arrays[1].type, to_word(int_array));
    EXPECT_EQ(arrays[1].length, 3);
    EXPECT_EQ(result, to_word(heap_words));
    EXPECT_EQ(thread.localRefTop, -1);
}

struct RefusedCase {
    const char* what;
    std::uint8_t* type;
    std::int32_t dims;
};

TEST_F(MultiArray, ALevelThatIsNoArrayTypeIsRefusedBeforeAnyAllocation) {
    const RefusedCase cases[] = {
        {"two dimensions over int[]", int_array, 2},
        {"three dimensions over int[][]", int_array_2d, 3},
        {"X[][] whose element word is the int code", forged_2d, 2},
        {"X[][] whose element word names a class", class_array_2d, 2},
        {"a class as the outer type", klass, 1},
    };
    for (const RefusedCase& c : cases) {
        arrays.clear();
        objects.clear();
        result = 0;
        EXPECT_FALSE(build(to_word(c.type), c.dims)) << c.what;
        EXPECT_TRUE(arrays.empty()) << c.what;
        EXPECT_EQ(result, 0u) << c.what;
        EXPECT_EQ(thread.localRefTop, -1) << c.what;
        // InternalLimitsError, when the image has it (the allocator here
        // makes no object).
        const word_t limits = tarvelo::types::internal_limits();
        if (limits != 0) {
            ASSERT_EQ(objects.size(), 1u) << c.what;
            EXPECT_EQ(objects[0], limits) << c.what;
        }
    }
}

}  // namespace
