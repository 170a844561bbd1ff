// Resources looked up by name for the code a thread runs: an application's
// resource records may lie at any alignment in its file (their words are
// read as bytes), and the thread of a killed application, which runs for a
// placeholder record without tables, finds nothing of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "tests/vm/core/image/synthetic_image.h"
#include "vm/core/image/image_directory.h"
#include "vm/core/lifecycle/shared_buffer.h"
#include "vm/core/threads/vm_thread.h"
#include "vm/memory/feature_record.h"
#include "vm/model/image_format.h"
#include "vm/natives/class_lookup.h"

using namespace tarvelo;
using tarvelo::test::DirectoryEnvironment;
using tarvelo::test::SyntheticFeatureRecord;
using tarvelo::test::SyntheticImage;

namespace {

SyntheticFeatureRecord gApp;
alignas(VMThread) unsigned char gThread[sizeof(VMThread)];

class ResourceLookupTest : public testing::Test {
  public:
    void SetUp() override {
        DirectoryEnvironment::reset();
        DirectoryEnvironment::install();
        const word_t pkg = app.package("app");
        app.resource("first.txt", pkg, "FIRST");
        app.resource("second.txt", pkg, "SECOND!");
        gApp.describe(app);
        DirectoryEnvironment::installed[0] = gApp.address();
        directory.setUp(kernel.kernelImage());
        ASSERT_TRUE(directory.initialize());
        saved = image_directory();
        set_image_directory(&directory);
        if (shared_buffer() == nullptr) create_shared_buffer();
        thread = new (gThread) VMThread{};
        thread->ownerFeature = gApp.address();
        DirectoryEnvironment::current = gApp.address();
    }
    void TearDown() override {
        set_image_directory(saved);
        DirectoryEnvironment::reset();
    }

    // The resource's data as text, or the lookup's result.
    std::string open(const char* name) {
        word_t data = 0;
        std::uint32_t size = 0;
        const int r = ClassLookup::openResource(thread, name, static_cast<std::int32_t>(std::strlen(name)), &data,
                                                &size);
        if (r != 0) return std::to_string(r);
        return std::string(to_ptr<const char>(data), size);
    }

    SyntheticImage kernel{0};
    SyntheticImage app{1, kernel, gApp.address()};
    FeatureImageDirectory directory{};
    FeatureImageDirectory* saved = nullptr;
    VMThread* thread = nullptr;
};

TEST_F(ResourceLookupTest, RecordsAtAnyAlignment) {
    EXPECT_EQ(open("/app/first.txt"), "FIRST");
    // The records moved two bytes up, as a file may lay them.
    const ImageTables t = app.tables();
    const std::uint32_t bytes = t.resourcesEnd - t.resourcesStart;
    std::memmove(to_ptr(t.resourcesStart + 2), to_ptr(t.resourcesStart), bytes);
    gApp.descriptor[image::kFeatureResourcesStart] = t.resourcesStart + 2;
    gApp.descriptor[image::kFeatureResourcesEnd] = t.resourcesEnd + 2;
    EXPECT_EQ(open("/app/first.txt"), "FIRST");
    EXPECT_EQ(open("/app/second.txt"), "SECOND!");
    EXPECT_EQ(open("/app/third.txt"), "-1");
}

FeatureRuntimeState gStopped;
std::uint32_t gPlaceholder[17];

TEST_F(ResourceLookupTest, NothingOfItsOwnForAKilledApplicationsThread) {
    gStopped.state = static_cast<std::uint8_t>(FeatureState::kStopped);
    gPlaceholder[feature_record::kRuntimeState] = to_word(&gStopped);
    thread->ownerFeature = to_word(gPlaceholder);
    DirectoryEnvironment::current = to_word(gPlaceholder);
    EXPECT_EQ(open("/app/first.txt"), "-1");
    // Stopped, not killed: the same.
    gApp.state.state = static_cast<std::uint8_t>(FeatureState::kStopped);
    thread->ownerFeature = gApp.address();
    DirectoryEnvironment::current = gApp.address();
    EXPECT_EQ(open("/app/first.txt"), "-1");
}

}  // namespace
