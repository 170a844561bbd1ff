/*
 * Exercises the RAM port of LLKERNEL over the best-fit allocator in kernel_working_buffer. It
 * covers where a feature's ROM and RAM areas fall in its block, the limit of sixteen features,
 * refused sizes, freeing, lookups by index and handle, the bounds of copyToROM, and which
 * initialization errors free a feature. Standard output is captured for the whole of each test,
 * and console() gathers it into gConsole, so message checks see everything printed since the last
 * clearConsole. Each test starts from an allocator reset over the whole buffer with no feature
 * installed.
 */
#include "bsp/zev/port/kf/inc/LLKERNEL_RAM.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/address.h"
#include "vm/memory/best_fit_allocator.h"

namespace {

// The port's diagnostics go to the debug console (standard output).
std::string gConsole;

// Drains what the capture holds into gConsole and starts capturing again, so it may be called
// repeatedly; a capture must be active when it is called.
const std::string& console() {
    gConsole += ::testing::internal::GetCapturedStdout();
    ::testing::internal::CaptureStdout();
    return gConsole;
}

// Drains first, so that output printed before the clear cannot turn up in a later console().
void clearConsole() {
    console();
    gConsole.clear();
}

}  // namespace

namespace tarvelo {
namespace {

class LlkernelRamTest : public ::testing::Test {
  protected:
    // Capture must start before resetPort, because its clearConsole reads the captured output.
    void SetUp() override {
        ::testing::internal::CaptureStdout();
        resetPort();
    }
    // Reinitializing the allocator over the whole buffer drops every feature; a test calls it
    // again to start a case from scratch.
    static void resetPort() {
        LLKERNEL_RAM_BESTFIT_initialize(kernel_working_buffer,
                                        kernel_working_buffer + kKernelWorkingBufferSize);
        clearConsole();
    }
    void TearDown() override { ::testing::internal::GetCapturedStdout(); }
    // Reads the allocator's tag word just before the handle and masks off kAllocatedBit, which
    // leaves the block's size in bytes.
    static std::uint32_t blockBytes(void* handle) {
        return *reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(handle) - 4) &
               ~BestFitAllocator::kAllocatedBit;
    }
};

TEST_F(LlkernelRamTest, BlockLayoutForReadOnly100Ram50) {
    // The block must hold 20 bytes before the ROM area, up to 15 bytes of padding to 16, 100 bytes
    // of ROM, up to 7 bytes of padding to 8 and 50 bytes of RAM, which makes 192. With a block at
    // 4096, ROM starts at (4096 + 35) & ~15 = 4128 and RAM at (4128 + 107) & ~7 = 4232. RAM then
    // ends at 4282, within 4096 + 192 = 4288.
    void* h = LLKERNEL_IMPL_allocateFeature__II(100, 50);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(blockBytes(h), 192u + 8u) << "192 bytes asked, plus the allocator's tags";
    word_t block = to_word(h);
    word_t rom = to_word(LLKERNEL_IMPL_getFeatureAddressROM__I(h));
    word_t ram = to_word(LLKERNEL_IMPL_getFeatureAddressRAM__I(h));
    EXPECT_EQ(rom % 16, 0u);
    EXPECT_GE(rom, block + 20);
    EXPECT_EQ(rom, (block + 35) & ~15u);
    EXPECT_EQ(ram % 8, 0u);
    EXPECT_EQ(ram, (rom + 100 + 7) & ~7u);
    EXPECT_LE(ram + 50, block + 192);
    EXPECT_EQ(LLKERNEL_IMPL_getAllocatedFeaturesCount(), 1);
    EXPECT_EQ(LLKERNEL_IMPL_getFeatureHandle__I(0), h);
}

TEST_F(LlkernelRamTest, SeventeenthAllocationIsRefused) {
    void* handles[16];
    for (auto& h : handles) {
        h = LLKERNEL_IMPL_allocateFeature__II(64, 32);
        ASSERT_NE(h, nullptr);
    }
    auto* heapWords = reinterpret_cast<std::uint32_t*>(kernel_working_buffer);
    // The word at index 16 of the buffer must stay as it was, which shows the refusal comes before
    // the allocator is asked.
    std::uint32_t topBefore = heapWords[16];
    EXPECT_EQ(LLKERNEL_IMPL_allocateFeature__II(64, 32), nullptr);
    EXPECT_EQ(heapWords[16], topBefore) << "the allocator is not touched";
    EXPECT_EQ(LLKERNEL_IMPL_getAllocatedFeaturesCount(), 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(LLKERNEL_IMPL_getFeatureHandle__I(i), handles[i]);
}

struct BadSize {
    std::int32_t rom;
    std::int32_t ram;
};

class LlkernelBadSizeTest : public LlkernelRamTest, public ::testing::WithParamInterface<BadSize> {};

TEST_P(LlkernelBadSizeTest, RefusedWithoutAllocating) {
    EXPECT_EQ(LLKERNEL_IMPL_allocateFeature__II(GetParam().rom, GetParam().ram), nullptr);
    EXPECT_EQ(LLKERNEL_IMPL_getAllocatedFeaturesCount(), 0);
}

// The refused sizes are a negative ROM or RAM size, two sizes whose sum passes 32 bits, and a ROM
// size that the header and padding push past INT32_MAX. The last is a RAM area as large as the
// whole buffer, which leaves no room for the tags.
INSTANTIATE_TEST_SUITE_P(Sizes, LlkernelBadSizeTest,
                         ::testing::Values(BadSize{-1, 10}, BadSize{10, -60},
                                           BadSize{0x7FFFFFFF, 0x7FFFFFFF},
                                           BadSize{0x7FFFFFF0, 0},
                                           BadSize{0, static_cast<std::int32_t>(
                                                          kKernelWorkingBufferSize)}));

TEST_F(LlkernelRamTest, FreeFirstReturnsMemoryAndUnknownHandleOnlyLogs) {
    void* a = LLKERNEL_IMPL_allocateFeature__II(100, 0);
    void* b = LLKERNEL_IMPL_allocateFeature__II(100, 0);
    // Freeing the first feature moves b to index 0, and asking for the same sizes again gets a's
    // address back.
    LLKERNEL_IMPL_freeFeature__I(a);
    EXPECT_EQ(LLKERNEL_IMPL_getAllocatedFeaturesCount(), 1);
    EXPECT_EQ(LLKERNEL_IMPL_getFeatureHandle__I(0), b);
    EXPECT_EQ(LLKERNEL_IMPL_allocateFeature__II(100, 0), a) << "memory went back to the allocator";
    clearConsole();
    // This address lies inside the buffer but is no handle: the free is only logged, and the count
    // stays 2.
    LLKERNEL_IMPL_freeFeature__I(kernel_working_buffer + 4000);
    EXPECT_EQ(LLKERNEL_IMPL_getAllocatedFeaturesCount(), 2);
    EXPECT_NE(console().find("[LLKERNEL][E] "), std::string::npos);
    EXPECT_NE(console().find("Feature free issue (feature not found)\n"), std::string::npos);
}

TEST_F(LlkernelRamTest, FreeWithNothingInstalledLogs) {
    LLKERNEL_IMPL_freeFeature__I(kernel_working_buffer + 100);
    EXPECT_NE(console().find("Feature free issue (no feature installed)\n"), std::string::npos);
}

TEST_F(LlkernelRamTest, LookupsOfUnknownHandlesAndIndexes) {
    void* a = LLKERNEL_IMPL_allocateFeature__II(10, 10);
    EXPECT_EQ(LLKERNEL_IMPL_getFeatureHandle__I(1), nullptr);
    EXPECT_NE(console().find("No feature found at index (allocation_index=1)\n"), std::string::npos);
    EXPECT_EQ(LLKERNEL_IMPL_getFeatureHandle__I(-1), nullptr);
    // Lookups accept only the exact handle; an address four bytes into the block is refused and
    // logged.
    void* bogus = static_cast<std::uint8_t*>(a) + 4;
    EXPECT_EQ(LLKERNEL_IMPL_getFeatureAddressROM__I(bogus), nullptr);
    EXPECT_EQ(LLKERNEL_IMPL_getFeatureAddressRAM__I(bogus), nullptr);
    EXPECT_NE(console().find("Feature handle not valid (handle=0x"), std::string::npos);
}

TEST_F(LlkernelRamTest, CopyToRomBounds) {
    void* h = LLKERNEL_IMPL_allocateFeature__II(64, 16);
    auto* rom = static_cast<std::uint8_t*>(LLKERNEL_IMPL_getFeatureAddressROM__I(h));
    // The source is 65 bytes, one more than the ROM area, for the copy that overruns it.
    std::uint8_t src[65];
    for (int i = 0; i < 65; ++i) src[i] = static_cast<std::uint8_t>(i + 1);
    struct Case {
        int offset;
        int length;
        int result;
    } cases[] = {{0, 64, 0}, {60, 4, 0}, {60, 5, -1}, {0, 65, -1}, {-1, 2, -1}, {64, 0, 0},
                 {10, -1, -1}};
    for (const auto& c : cases) {
        clearConsole();
        EXPECT_EQ(LLKERNEL_IMPL_copyToROM__LrowFen_lang_Ram_2LrowFen_lang_Ram_2I(
                      rom + c.offset, src, c.length),
                  c.result)
            << c.offset << "+" << c.length;
        if (c.result != 0) {
            EXPECT_NE(console().find("[LLKERNEL][E] "), std::string::npos);
        }
    }
    // Only 60 bytes are compared because the 60 + 4 case rewrote bytes 60 to 63 with src[0..3].
    // Byte 0 still holding 1 also shows that the refused -1 + 2 case wrote nothing.
    EXPECT_EQ(std::memcmp(rom, src, 60), 0);
    EXPECT_EQ(LLKERNEL_IMPL_copyToROM__LrowFen_lang_Ram_2LrowFen_lang_Ram_2I(nullptr, src, 1), -1);
    EXPECT_NE(console().find("Wrong parameters passed\n"), std::string::npos);
    clearConsole();
    // An address past the ROM area's end has its own message, apart from the bounds errors above.
    EXPECT_EQ(LLKERNEL_IMPL_copyToROM__LrowFen_lang_Ram_2LrowFen_lang_Ram_2I(rom + 65, src, 1), -1);
    EXPECT_NE(console().find("ROM destination address do not match LLKERNEL installed feature ROM "
                            "area\n"),
              std::string::npos);
    EXPECT_EQ(LLKERNEL_IMPL_flushCopyToROM(), 0);
}

// The refusals a kernel handles itself (the loader gives their reason) print
// no error line of the port; those that mean the port's storage is wrong do.
TEST_F(LlkernelRamTest, InitializationErrorsFreeOnlyForCodes1_2_5) {
    struct Case {
        int code;
        bool freed;
        bool fault;        // an "[LLKERNEL][E]" line naming the error
        const char* text;  // what the console says; nullptr: nothing
    } cases[] = {{1, true, false, "Feature detected but content is corrupted"},
                 {2, true, false, "Feature detected but not compatible with the Kernel"},
                 {3, false, false, nullptr},
                 {4, false, false, nullptr},
                 {5, true, false, "Feature detected but addresses are wrong"},
                 {6, false, true, "with error 6(ROM_OVERLAP)\n"},
                 {7, false, true, "with error 7(RAM_OVERLAP)\n"},
                 {8, false, true, "with error 8(RAM_ADDRESS_CHANGED)\n"},
                 {9, false, false, "[LLKERNEL][A] No LLKERNEL error code found for 9\n"},
                 {0, false, false, "[LLKERNEL][A] No LLKERNEL error code found for 0\n"}};
    for (const auto& c : cases) {
        resetPort();
        void* h = LLKERNEL_IMPL_allocateFeature__II(32, 32);
        // The call returns 0 for every code. Only the table's freed column says whether the
        // feature is gone afterwards.
        EXPECT_EQ(LLKERNEL_IMPL_onFeatureInitializationError__II(h, c.code), 0);
        EXPECT_EQ(LLKERNEL_IMPL_getAllocatedFeaturesCount(), c.freed ? 0 : 1) << c.code;
        // The port's error lines begin with this prefix followed by the name of its source file.
        EXPECT_EQ(console().find("[LLKERNEL][E] LLKERNEL_RAM.cpp:") != std::string::npos, c.fault)
            << c.code << ": " << console();
        if (c.text == nullptr)
            EXPECT_EQ(console(), "") << c.code;
        else
            EXPECT_NE(console().find(c.text), std::string::npos) << c.code << ": " << console();
    }
}

}  // namespace
}  // namespace tarvelo
