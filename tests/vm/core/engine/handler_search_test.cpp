// The handler search over a method's handler table: a catch type that is
// the exception's type or one of its ancestors catches it, also across an
// installed application and the kernel; one that names no type header of
// the kernel or of an installed application (a damaged table of an
// application file) catches nothing, and the search goes on to the next
// entry instead of reading the word as a type. So does an entry whose
// handler pc lies before its method's code or outside the read-only memory
// that holds the method. A trace line follows a method's class word only
// when the method lies in read-only memory and its class word is a type
// header.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/vm/core/engine/stack_fixture.h"
#include "tests/vm/core/image/synthetic_image.h"
#include "vm/core/engine/engine.h"
#include "vm/core/image/image_directory.h"
#include "vm/core/threads/java_stack.h"
#include "vm/core/threads/vm_thread.h"
#include "vm/memory/feature_record.h"
#include "vm/memory/installed_feature_table.h"
#include "vm/memory/memory_layout.h"
#include "vm/model/method_record.h"
#include "vm/model/object_header.h"

using namespace tarvelo;
using tarvelo::test::DirectoryEnvironment;
using tarvelo::test::SyntheticFeatureRecord;
using tarvelo::test::SyntheticImage;

namespace {

SyntheticFeatureRecord gApp;

constexpr std::uint32_t kFrameWords = 6;  // the methods' frame: the record and one primitive word
// Two handler entries, the class word, a full header and some code.
constexpr std::uint32_t kEntries = 2;
constexpr std::uint32_t kMethodBytes = kEntries * image::kHandlerEntrySize + 48;
test::StackBlocks<1> gStack;
alignas(4) std::uint8_t gOutside[kMethodBytes];  // a method record in no image
alignas(8) std::uint32_t gException[2];
alignas(VMThread) unsigned char gThread[sizeof(VMThread)];

enum class Catch { kKernelError, kObject, kUnrelated, kAppError, kInsideSlot, kLowAddress, kPastTypes };

struct HandlerCase {
    const char* what;
    bool applicationException;  // thrown: the application's subclass of the kernel's exception class
    Catch catchType;
    bool caught;  // by the first entry; else by the second (catches anything)
};

class HandlerSearchFixture : public testing::Test {
  public:
    void SetUp() override {
        DirectoryEnvironment::reset();
        DirectoryEnvironment::install();
        const word_t o = kernel.object();
        error = kernel.classType(0, 0, {o});
        unrelated = kernel.classType(0, 0, {o});
        appError = app.classType(0, 0, {o, error});
        gApp.describe(app);
        DirectoryEnvironment::installed[1] = gApp.address();
        setInstalledFeatureEntry(1, gApp.structAddress());
        kernelMethod = kernel.code(kMethodBytes);
        appMethod = app.code(kMethodBytes);
        directory.setUp(kernel.kernelImage());
        ASSERT_TRUE(directory.initialize());
        savedDirectory = image_directory();
        set_image_directory(&directory);
        savedLayout = memoryLayout();
        MemoryLayout layout = savedLayout;
        layout.typesBase = kernel.tables().typesStart;
        setMemoryLayout(layout);
    }
    void TearDown() override {
        setMemoryLayout(savedLayout);
        set_image_directory(savedDirectory);
        DirectoryEnvironment::reset();
    }

    word_t catchWord(Catch c) const {
        switch (c) {
            case Catch::kKernelError: return error;
            case Catch::kObject: return kernel.object();
            case Catch::kUnrelated: return unrelated;
            case Catch::kAppError: return appError;
            case Catch::kInsideSlot: return error + 4;
            case Catch::kLowAddress: return 0x10;
            case Catch::kPastTypes: return kernel.tables().typesEnd + 64;
        }
        return 0;
    }

    // A method record of two handler entries (the first, nearest the class
    // word, catching `catchType` with its handler at `firstHandler`, the
    // second anything with its handler at `secondHandler`; both protect
    // [code, code + 10)) laid at `area`: its class-word address.
    static word_t method(word_t area, word_t catchType, word_t firstHandler, word_t secondHandler);
    // The search from a frame of `m` stopped at `pc`.
    TulvarVMEngine::HandlerFound search(word_t m, word_t pc, bool applicationException);

    SyntheticImage kernel{0};
    SyntheticImage app{1, kernel, gApp.address()};
    FeatureImageDirectory directory{};
    FeatureImageDirectory* savedDirectory = nullptr;
    MemoryLayout savedLayout{};
    word_t error = 0, unrelated = 0, appError = 0;
    word_t kernelMethod = 0, appMethod = 0;  // room for a method record in each image
    FrameRecord* frame = nullptr;
};

void putWord(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// An address as the console prints it.
std::string hex(std::uint32_t v) {
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(v));
    return text;
}

// The code of the method whose record `method` (its class-word address)
// has a full header.
word_t codeOf(word_t m) { return m + image::kFullCodeOffset; }

word_t HandlerSearchFixture::method(word_t area, word_t catchType, word_t firstHandler, word_t secondHandler) {
    std::memset(to_ptr(area), 0, kMethodBytes);
    auto* classWord = to_ptr<std::uint8_t>(area + kEntries * image::kHandlerEntrySize);
    const word_t m = to_word(classWord);
    image::MethodHeader h;
    h.handler_count = kEntries;
    h.frame_words = kFrameWords;
    image::encode_full_header(h, classWord + image::kMethodHeaderOffset);
    const std::uint32_t catchTypes[kEntries] = {catchType, 0};
    const word_t handlers[kEntries] = {firstHandler, secondHandler};
    for (std::uint32_t i = 0; i < kEntries; ++i) {
        std::uint8_t* e = classWord - image::kHandlerEntrySize * (i + 1);
        putWord(e + image::kHandlerCatchTypeOffset, catchTypes[i]);
        putWord(e + image::kHandlerStartOffset, codeOf(m));
        putWord(e + image::kHandlerEndOffset, codeOf(m) + 10);
        putWord(e + image::kHandlerPcOffset, handlers[i]);
    }
    return m;
}

TulvarVMEngine::HandlerFound HandlerSearchFixture::search(word_t m, word_t pc, bool applicationException) {
    // The thrown object: its header names its type, relative to the kernel's
    // types or (owner word with the type bit) to the application's.
    if (applicationException) {
        gException[0] = memory::immortal_header(appError - featureTypesBase(gApp.address()));
        gException[1] = gApp.address() | memory::kOwnerFeatureTypeBit;
    } else {
        gException[0] = memory::immortal_header(error - kernel.tables().typesStart);
        gException[1] = 0;
    }
    gStack.reset(0, 0, 0);
    StackBlock* const block = gStack.block(0);
    frame = gStack.frameAtEnd(0, kFrameWords);
    VMThread& thread = test::thread_in_first_frame(gThread, frame, m, to_word(block->firstRef()), block, block, pc);
    return TulvarVMEngine::dispatchException(&thread, to_word(gException));
}

class HandlerSearchTest : public HandlerSearchFixture, public testing::WithParamInterface<HandlerCase> {};

TEST_P(HandlerSearchTest, FirstMatchingEntryCatches) {
    const HandlerCase& c = GetParam();
    const word_t m = method(kernelMethod, catchWord(c.catchType), 0, 0);
    const word_t firstHandler = codeOf(m) + 20, secondHandler = codeOf(m) + 30;
    method(kernelMethod, catchWord(c.catchType), firstHandler, secondHandler);
    const TulvarVMEngine::HandlerFound found = search(m, codeOf(m) + 4, c.applicationException);
    ASSERT_EQ(found.at.frame, frame) << c.what;
    EXPECT_EQ(found.handlerPc, c.caught ? firstHandler : secondHandler) << c.what;
}

const HandlerCase kHandlerCases[] = {
    {"the exception's own type", false, Catch::kKernelError, true},
    {"java.lang.Object", false, Catch::kObject, true},
    {"an unrelated class", false, Catch::kUnrelated, false},
    {"the kernel ancestor of an application's exception", true, Catch::kKernelError, true},
    {"the application's exception type", true, Catch::kAppError, true},
    {"an application's subclass, kernel exception thrown", false, Catch::kAppError, false},
    // Damaged tables: words that are no type header.
    {"inside a type header's slot", false, Catch::kInsideSlot, false},
    {"an address outside every image", false, Catch::kLowAddress, false},
    {"past the kernel's type headers", false, Catch::kPastTypes, false},
    {"no type, application exception", true, Catch::kLowAddress, false},
};
INSTANTIATE_TEST_SUITE_P(CatchTypes, HandlerSearchTest, testing::ValuesIn(kHandlerCases));

// Where a handler pc may lie: in the method's code, inside the read-only
// memory that holds the method (the kernel image for a kernel method, the
// application's content for an application's). An entry whose pc lies
// elsewhere catches nothing: the next entry (catching anything, its handler
// sound) does.
enum class Pc { kCode, kHeader, kClassWord, kBeforeMethod, kOtherImage, kNoImage, kPastImage };

struct HandlerPcCase {
    const char* what;
    bool applicationMethod;
    Pc where;
    bool caught;  // by the first entry
};

class HandlerPcTest : public HandlerSearchFixture, public testing::WithParamInterface<HandlerPcCase> {};

TEST_P(HandlerPcTest, HandlerOutsideTheMethodsImageCatchesNothing) {
    const HandlerPcCase& c = GetParam();
    const word_t area = c.applicationMethod ? appMethod : kernelMethod;
    const word_t other = c.applicationMethod ? kernelMethod : appMethod;
    const word_t m = method(area, 0, 0, 0);
    const ImageTables own = (c.applicationMethod ? app : kernel).tables();
    word_t pc = 0;
    switch (c.where) {
        case Pc::kCode: pc = codeOf(m) + 20; break;
        case Pc::kHeader: pc = m + image::kMethodHeaderOffset; break;
        case Pc::kClassWord: pc = m; break;
        case Pc::kBeforeMethod: pc = m - image::kHandlerEntrySize; break;
        case Pc::kOtherImage: pc = codeOf(other) + 20; break;
        case Pc::kNoImage: pc = to_word(gOutside) + 20; break;
        case Pc::kPastImage: pc = own.imageEnd; break;
    }
    const word_t sound = codeOf(m) + 30;
    method(area, 0, pc, sound);
    const TulvarVMEngine::HandlerFound found = search(m, codeOf(m) + 4, false);
    ASSERT_EQ(found.at.frame, frame) << c.what;
    EXPECT_EQ(found.handlerPc, c.caught ? pc : sound) << c.what;
}

const HandlerPcCase kHandlerPcCases[] = {
    {"kernel method, in its code", false, Pc::kCode, true},
    {"kernel method, its header", false, Pc::kHeader, false},
    {"kernel method, its class word", false, Pc::kClassWord, false},
    {"kernel method, its handler table", false, Pc::kBeforeMethod, false},
    {"kernel method, in an application", false, Pc::kOtherImage, false},
    {"kernel method, in no image", false, Pc::kNoImage, false},
    {"kernel method, the image's end", false, Pc::kPastImage, false},
    {"application method, in its code", true, Pc::kCode, true},
    {"application method, its header", true, Pc::kHeader, false},
    {"application method, its handler table", true, Pc::kBeforeMethod, false},
    {"application method, in the kernel", true, Pc::kOtherImage, false},
    {"application method, in no image", true, Pc::kNoImage, false},
    {"application method, past its content", true, Pc::kPastImage, false},
};
INSTANTIATE_TEST_SUITE_P(HandlerPcs, HandlerPcTest, testing::ValuesIn(kHandlerPcCases));

// A trace line names a method's class only when the method lies in
// read-only memory and its class word is a type header: a stack trace's
// method word may come from an application's file (an immutable exception),
// and an application's record may hold any word as a class word.
class MethodReferenceTest : public HandlerSearchFixture {
  public:
    std::string printed(word_t m) {
        testing::internal::CaptureStdout();
        TulvarVMEngine::printMethodReference(m);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(MethodReferenceTest, ClassWordThatIsNoTypeIsNotFollowed) {
    const word_t m = kernelMethod;
    to_ptr<std::uint8_t>(m)[image::kMethodHeaderOffset] = image::kHeaderCompactBit;
    for (const word_t klass : {catchWord(Catch::kLowAddress), catchWord(Catch::kInsideSlot),
                               catchWord(Catch::kPastTypes)}) {
        SyntheticImage::poke(m, klass);
        EXPECT_EQ(printed(m).find("@A:"), 0u) << std::hex << klass;
    }
    SyntheticImage::poke(m, error);
    EXPECT_EQ(printed(m).find("@A:"), std::string::npos) << "a kernel class";
}

TEST_F(MethodReferenceTest, MethodOutsideReadOnlyMemoryIsNotRead) {
    // A method word of a forged trace: unmapped, odd, in no image, or in an
    // image but with a type header's address for class word.
    std::memset(gOutside, 0, sizeof gOutside);
    putWord(gOutside, error);
    const word_t inApp = appMethod;
    SyntheticImage::poke(inApp, appError);
    for (const word_t m : {word_t{0xFFFFFFF0u}, word_t{0x10}, to_word(gOutside), kernelMethod + 2}) {
        SyntheticImage::poke(kernelMethod, error);
        EXPECT_EQ(printed(m), "@A:" + hex(m)) << std::hex << m;
    }
    EXPECT_EQ(printed(inApp).find("@A:"), std::string::npos) << "an application's method";
    setInstalledFeatureEntry(1, 0);
    EXPECT_EQ(printed(inApp), "@A:" + hex(inApp)) << "an application no longer installed";
}

}  // namespace
