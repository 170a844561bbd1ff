/*
 * Finds classes, resources, immutable blocks and read-only spans across the kernel image and the
 * installed application images, through one directory object kept in a file-level pointer. create
 * allocates it, loads the kernel image from link symbols and registers it. setUp leaves the name
 * resolver empty, so class and resource lookups find nothing until initialize has passed the
 * statics memory check and built the resolver over the kernel tables. Each lookup takes a
 * LookupContext: an application's own tables are searched first, then the kernel's, with
 * visibility narrowed when the context is restricted.
 */
#include "vm/core/image/image_directory.h"

#include "vm/model/method_record.h"
#include "vm/model/string_record.h"
#include "vm/model/type_record.h"
#include "vm/core/lifecycle/ostrevan.h"
#include "vm/memory/feature_loader.h"
#include "vm/memory/feature_record.h"
#include "vm/memory/installed_feature_table.h"
#include "vm/memory/memory_environment.h"
#include "vm/memory/support_allocator.h"

namespace tarvelo {

namespace {

// Null until create registers a directory, so method_class_of answers 0 before then.
FeatureImageDirectory* the_directory = nullptr;

word_t recordType(word_t classNameRecord) {
    return image::read_u32(to_ptr<const void>(classNameRecord + image::kClassNameTypeOffset));
}

word_t resourceOwner(word_t resourceRecord) {
    return image::read_u32(to_ptr<const void>(resourceRecord + image::kResourceOwnerOffset));
}

ClassNameResolver resolverOver(const ImageTables& t) {
    ClassNameResolver r{};
    r.init(t.classNamesStart, t.classNamesEnd, t.resourcesStart, t.resourcesEnd);
    return r;
}

word_t currentFeature() { return memoryEnvironment().currentOwnerFeature(); }

// The application the current thread runs for, while it is started: 0 for
// the kernel and for a stopped application.
word_t startedCurrentFeature() {
    const word_t feature = currentFeature();
    return feature != 0 && featureStarted(feature) ? feature : 0;
}

}  // namespace

FeatureImageDirectory* image_directory() { return the_directory; }
void set_image_directory(FeatureImageDirectory* directory) { the_directory = directory; }
word_t method_class_of(word_t method) { return the_directory != nullptr ? the_directory->methodClass(method) : 0; }

// A kernel context or a started application runs unrestricted with its own tables. A stopped
// application gets a restricted context with feature 0, so lookups skip its tables and, unless the
// thread runs for the kernel, see only exported kernel types.
LookupContext FeatureImageDirectory::runningContext(word_t feature) {
    if (feature == 0 || featureStarted(feature)) return LookupContext{0, feature};
    return LookupContext{1, 0};
}

FeatureImageDirectory* FeatureImageDirectory::create() {
    auto* d = support_new<FeatureImageDirectory>();
    d->classId = kFeatureImageDirectory;
    d->setUp(KernelImage::fromLinkSymbols());
    set_image_directory(d);
    return d;
}

void FeatureImageDirectory::setUp(const KernelImage& image) {
    kernel = image;
    resolver = ClassNameResolver{};
}

// A failed statics check returns before the resolver is built, leaving it empty.
bool FeatureImageDirectory::initialize() {
    if (!checkStaticsRam()) return false;
    resolver = resolverOver(kernel.tables);
    return true;
}

// On a failed check it records the statics memory error on the VM, when one exists, and reports
// failure.
bool FeatureImageDirectory::initializeComponent(VMComponent* self) {
    if (static_cast<FeatureImageDirectory*>(self)->initialize()) return true;
    if (Ostrevan* vm = ostrevan()) vm->setError(kVMErrorStaticsMemoryTest);
    return false;
}

void FeatureImageDirectory::startComponent(VMComponent* self) {
    static_cast<FeatureImageDirectory*>(self)->resetStatics();
}

bool FeatureImageDirectory::kernelTypeVisible(const LookupContext& context, word_t type) const {
    if (context.restricted == 0) return true;
    // Kernel code sees every kernel type; an application in a restricted
    // context only the exported ones.
    if (context.feature == 0 && currentFeature() == 0) return true;
    return (image::type_flags(to_ptr<const void>(type)) & image::kTypeExported) != 0;
}

int FeatureImageDirectory::findClassByName(const LookupContext& context, const char* first,
                                           const char* end, char separator, word_t* slots,
                                           int slotCount, word_t* type) const {
    *type = 0;
    word_t record = 0;
    if (context.feature != 0) {
        ClassNameResolver own = resolverOver(ImageTables::ofFeature(context.feature));
        int r = own.resolveDescriptor(first, end, separator, slots, slotCount, &record);
        if (r < 0) return r;
        if (r == 1) {
            // The application's own name hides a kernel type of that name,
            // also when its record has no type word (found only when it has
            // one). A primitive record's type word is its code, not a header.
            word_t t = recordType(record);
            if (t == 0 || !isValidTypeReference(t, false, false)) return 0;
            *type = t;
            return 1;
        }
    }
    // Reached for a kernel context or when the application has no record of that name (r of 0); a
    // negative r from the application's resolver has already been returned.
    int r = resolver.resolveDescriptor(first, end, separator, slots, slotCount, &record);
    if (r != 1) return r;
    word_t t = recordType(record);
    if (t == 0 || !isValidTypeReference(t, false, false)) return 0;
    // A valid kernel type hidden from a restricted context answers 0, as if the name were not
    // found.
    if (!kernelTypeVisible(context, t)) return 0;
    *type = t;
    return 1;
}

word_t FeatureImageDirectory::findResource(const LookupContext& context, const char* name,
                                           std::uint32_t length, word_t* slots, int slotCount,
                                           bool searchKernel) const {
    if (context.feature != 0) {
        ClassNameResolver own = resolverOver(ImageTables::ofFeature(context.feature));
        if (word_t record = own.findByPath(name, length, slots, slotCount)) return record;
        if (!searchKernel) return 0;
    }
    word_t record = resolver.findByPath(name, length, slots, slotCount);
    if (record == 0) return 0;
    word_t owner = resourceOwner(record);
    word_t running = currentFeature();
    // Kernel threads get only kernel-owned resources. A thread running for application F gets F's
    // own and, unless the context is restricted, kernel-owned ones, never another application's.
    if (running == 0) return owner == 0 ? record : 0;
    if (owner == running) return record;
    return owner == 0 && context.restricted == 0 ? record : 0;
}

void FeatureImageDirectory::resourceData(word_t record, word_t* data, std::uint32_t* size) {
    *data = image::read_u32(to_ptr<const void>(record + image::kResourceDataOffset));
    *size = image::read_u32(to_ptr<const void>(record + image::kResourceSizeOffset));
}

// Block 0 is always the kernel's immutables; block 1, counted only while the current application
// is started, holds that application's.
int FeatureImageDirectory::getImmutableBlockCount() const { return startedCurrentFeature() != 0 ? 2 : 1; }

word_t FeatureImageDirectory::getImmutableKeys(int block) const {
    if (block == 0) return kernel.tables.immutableKeys;
    word_t feature = startedCurrentFeature();
    return block == 1 && feature != 0 ? ImageTables::ofFeature(feature).immutableKeys : 0;
}

word_t FeatureImageDirectory::getImmutableValues(int block) const {
    if (block == 0) return kernel.tables.immutableValues;
    word_t feature = startedCurrentFeature();
    return block == 1 && feature != 0 ? ImageTables::ofFeature(feature).immutableValues : 0;
}

ReadOnlySpan FeatureImageDirectory::readOnlySpanOf(word_t address) const {
    const ImageTables& k = kernel.tables;
    // The kernel image is checked first; an imageEnd of 0 means it has no span to match.
    if (k.imageEnd != 0 && address >= k.imageStart && address < k.imageEnd) return {k.imageStart, k.imageEnd};
    // Empty installed slots are skipped. The first application whose content range holds the
    // address wins, and {0, 0} means no read-only image holds it.
    for (int i = 0; i < installedFeatureSlots(); ++i) {
        const word_t entry = installedFeatureEntry(i);
        if (entry == 0) continue;
        // The content: the read-only area less the struct and CRC table
        // that lead it.
        const word_t start = image::read_u32(to_ptr<const void>(entry + installed_struct::kCrcTableEnd));
        const word_t end = image::read_u32(to_ptr<const void>(entry + installed_struct::kRomEnd));
        if (address >= start && address < end) return {start, end};
    }
    return {0, 0};
}

// Answers 0 for an unaligned address, for one outside every read-only span, or when the class word
// read from the record is not a valid type reference.
word_t FeatureImageDirectory::methodClass(word_t method) const {
    // Method records are word-aligned.
    if ((method & 3u) != 0 || !readOnlySpanOf(method).holds(method, 4)) return 0;
    const word_t klass = image::read_u32(to_ptr<const void>(method + image::kMethodClassOffset));
    return klass != 0 && isValidTypeReference(klass, false, false) != 0 ? klass : 0;
}

// Checks the kernel immutables, then each dynamic application record slot, skipping empty ones;
// unlike getImmutableKeys it does not require the application to be started.
int FeatureImageDirectory::isImmutable(word_t address) const {
    if (kernel.tables.inImmutables(address)) return 1;
    const MemoryEnvironment& env = memoryEnvironment();
    for (int i = 0; i < kMaxDynamicFeatures; ++i) {
        word_t record = env.featureRecord(i);
        if (record != 0 && ImageTables::ofFeature(record).inImmutables(address)) return 1;
    }
    return 0;
}

}  // namespace tarvelo
