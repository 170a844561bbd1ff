/*
 * Starts and stops the green-thread virtual machine and creates its Java threads. startVM starts
 * the components, binds the main thread to run the class-initializer wrapper, then hands the first
 * scheduled thread to the interpreter, which returns only when the scheduler has no thread left;
 * the components are then stopped. startThread binds a Thread object to a pooled record, prepares
 * its run wrapper and queues or holds it by start phase. Exit requests either record a code and
 * ask the VM to stop, or post a code from outside for takeOutsideStop to apply later.
 */
#include "vm/core/lifecycle/vm_runtime.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "vm/core/engine/allocation_entry_points.h"
#include "vm/core/engine/engine.h"
#include "vm/core/engine/execution_context.h"
#include "vm/core/engine/feature_context.h"
#include "vm/core/image/image_access.h"
#include "vm/core/interpreter/interpreter.h"
#include "vm/core/engine/java_objects.h"
#include "vm/core/threads/kernel_thread_scheduler.h"
#include "vm/core/port/os_port.h"
#include "vm/core/lifecycle/ostrevan.h"
#include "vm/core/threads/reschedule.h"
#include "vm/core/engine/runtime_prelude.h"
#include "vm/core/threads/schedule_context.h"
#include "vm/core/engine/string_factory.h"
#include "vm/core/threads/thread_lifecycle.h"
#include "vm/core/threads/thread_pool.h"
#include "vm/core/threads/thread_table.h"
#include "vm/core/threads/vm_thread.h"
#include "vm/memory/heap_set.h"
#include "vm/memory/memory_layout.h"

namespace tarvelo {

// Read by the dispatch loop at each yield point; the value 1 makes the running thread save its
// state and give way to the scheduler.
std::atomic<std::uint8_t> rescheduleRequested{0};

namespace {

// The exit code of a stop asked for from outside, or none.
constexpr std::int64_t kNoOutsideStop = INT64_MIN;
// Every int32 exit code differs from INT64_MIN, so the sentinel can never be mistaken for a posted
// code.
std::atomic<std::int64_t> outside_stop{kNoOutsideStop};

constexpr std::int32_t kMainThreadPriority = 5;

void start(Ostrevan& vm) {
    // The phase is set before the components start, so a thread started by their work is held
    // rather than made ready.
    vm.startPhase = kStartPhaseInitializers;
    vm.startComponents();
    if (vm.failed()) return;
    vm.state = kVMStarted;
    kernel_scheduler()->recordVMTask();
    if (LLOSTV_IMPL_vmTaskStarted() != 0) vm.setError(kVMErrorPortTaskStarted);
}

// A record that could not be started goes back to the pool.
void give_back(VMThread* t) {
    // Undoes a binding that failed after attach: the record leaves its context and frame and goes
    // back to the pool with no exception pending.
    t->wantedContext = 0;
    TulvarVMEngine::clearFrame(t);
    ScheduleControl::detach(t);
    TulvarVMEngine::releaseThread(t);
    t->pendingException = 0;
    thread_pool()->giveBack(t);
}

}  // namespace

bool GreenThreadVMRuntime::startMainThread(Ostrevan& vm) {
    const word_t object = allocation_entry_points().object != nullptr
                              ? allocation_entry_points().object(types::main_thread())
                              : 0;
    VMThread* t = nullptr;
    if (object != 0) {
        java::thread_name(object) = to_word(_java_main_thread_name);
        java::set_thread_priority(object, kMainThreadPriority);
        t = thread_pool()->bindThread(object);
    }
    if (t == nullptr) {
        vm.setError(kVMErrorInitialization);
        return false;
    }
    ScheduleControl::attach(t, ScheduleControl::rootContext());
    t->wantedContext = ScheduleControl::rootContext();
    // The wrapper receives the number of class initializers as its one argument.
    const std::int32_t count = image::clinit_count();
    const word_t clinitWrapper = prelude_member(PreludeMember::_java_Mjava_lang_Thread__clinitWrapper);
    if (!TulvarVMEngine::initializeThread(t) ||
        !ExecutionContext::prepareCallStaticMethod(t, clinitWrapper, &count, 1)) {
        give_back(t);
        vm.setError(kVMErrorInitialization);
        return false;
    }
    // The main thread is the only ready thread when startVM first schedules.
    kernel_scheduler()->enqueueReady(t, t->effectivePriority);
    return true;
}

void GreenThreadVMRuntime::createMainArguments(std::int32_t argc, char** argv) {
    VMThread* t = current_thread();
    const word_t argsStatic = prelude_member(PreludeMember::_java_Sjava_lang_MainThread__Args);
    if (t == nullptr || argc < 0 || argsStatic == 0) return;
    // The byte size is computed in 64 bits so that 4 * argc cannot overflow.
    const word_t array = t->allocateArray(types::string_array(), 4 * static_cast<std::int64_t>(argc), argc);
    if (array != 0) {
        // The array is published in the static first and read back through it for each element, so
        // the string allocations in between work on the array as the static holds it.
        java::word_at(argsStatic) = array;
        for (std::int32_t i = 0; i < argc; ++i) {
            // A null argv or argument becomes an empty string.
            const char* arg = argv != nullptr && argv[i] != nullptr ? argv[i] : "";
            const word_t s = StringConversions::newStringFromBytes(t, reinterpret_cast<const std::uint8_t*>(arg),
                                                                   static_cast<std::int32_t>(std::strlen(arg)));
            if (s == 0) break;
            java::array_data<word_t>(java::word_at(argsStatic))[i] = s;
        }
    }
    // An argument that did not fit is left out; main starts without an
    // exception pending.
    t->pendingException = 0;
}

// Returns 0 when started, -1 when the thread limit is reached or no record can be bound, -2 when
// the object is not writable or its run wrapper cannot be prepared.
std::int32_t GreenThreadVMRuntime::startThread(word_t threadObject) {
    Ostrevan* vm = ostrevan();
    if (vm->startPhase == kStartPhaseFailed) return 0;
    // A running thread's object holds its thread id, which the binding and
    // the end write: a Thread outside the writable heaps (an immutable)
    // cannot run.
    if (!inWritableHeaps(threadObject)) return -2;
    if (FeatureIsolation::isThreadLimitReached(threadObject)) return -1;
    VMThread* t = thread_pool()->bindThread(threadObject);
    if (t == nullptr) return -1;
    // Binding may have allocated: the Thread object as it lies now.
    threadObject = t->javaThread;
    VMThread* starter = current_thread();
    const word_t wanted = ScheduleControl::wantedContextFor(starter, threadObject);
    t->wantedContext = wanted;
    ScheduleControl::attach(t, wanted);
    const word_t runWrapper = prelude_member(PreludeMember::_java_Mjava_lang_Thread__runWrapper);
    if (!TulvarVMEngine::initializeThread(t) ||
        !ExecutionContext::prepareCallVirtualMethod(t, threadObject, runWrapper, -1)) {
        give_back(t);
        return -2;
    }
    KernelThreadScheduler* s = kernel_scheduler();
    // Only during the main phase is a new thread runnable at once; earlier it is held by the
    // scheduler.
    if (vm->startPhase == kStartPhaseMain) {
        s->enqueueReady(t, t->effectivePriority);
    } else {
        s->hold(t);
    }
    // Counted only after every step has succeeded, so a failed start leaves the count unchanged.
    FeatureIsolation::incrementThreadCount(threadObject);
    return 0;
}

std::int32_t GreenThreadVMRuntime::startVM(Ostrevan& vm, std::int32_t argc, char** argv) {
    // A stopped VM is reset so that it can be started again.
    if (vm.state == kVMStopped) vm.resetComponents();
    if (vm.state != kVMInitialized) {
        vm.setError(kVMErrorNotStartable);
        return vm.errorCode;
    }
    start(vm);
    // An image without Java code (no runtime prelude) has no thread to run.
    if (vm.state == kVMStarted && runtime_prelude_complete()) startMainThread(vm);
    if (vm.state == kVMStarted) {
        VMThread* first = kernel_scheduler()->schedule();
        if (first != nullptr) {
            createMainArguments(argc, argv);
            interpretor(first);
        }
        // Reached once the interpreter returns, which happens when no thread remains to schedule.
        vm.stopComponents();
        if (!vm.failed()) vm.state = kVMStopped;
    }
    return vm.errorCode;
}

namespace {

void stop_request(void*) { ostrevan()->requestStop(); }

}  // namespace

void GreenThreadVMRuntime::requestExit(std::int32_t code) {
    Ostrevan* vm = ostrevan();
    vm->exitCode = code;
    // With a heap set, the stop request runs through runThenCollect rather than directly.
    if (HeapSet* heap = heapSet()) {
        heap->runThenCollect(stop_request, nullptr, false);
    } else {
        vm->requestStop();
    }
}

void GreenThreadVMRuntime::postOutsideStop(std::int32_t code) {
    std::int64_t none = kNoOutsideStop;
    // Only the first posted code is kept until takeOutsideStop consumes it; later posts while one
    // is pending are dropped.
    outside_stop.compare_exchange_strong(none, code);
}

void GreenThreadVMRuntime::takeOutsideStop(Ostrevan& vm) {
    const std::int64_t code = outside_stop.exchange(kNoOutsideStop);
    // The posted code is consumed even when a stop is already requested, and then it is ignored.
    if (code == kNoOutsideStop || vm.stopRequested != 0) return;
    vm.exitCode = static_cast<std::int32_t>(code);
    vm.requestStop();
}

VMThread* GreenThreadVMRuntime::findThreadById(word_t threadObject) {
    if (threadObject == 0) return nullptr;
    const std::int32_t id = static_cast<std::int32_t>(java::thread_id(threadObject));
    // Not started, ended and zero ids belong to no running thread.
    if (id == java::kThreadIdNotStarted || id == java::kThreadIdEnded || id == 0) return nullptr;
    ThreadTable* table = thread_table();
    if (table == nullptr) return nullptr;
    VMThread* t = table->findThread(static_cast<std::uint32_t>(id));
    // Either of its Thread objects: its own, or the one an application sees.
    return t != nullptr && (t->javaThread == threadObject || t->featureThreadObject == threadObject) ? t : nullptr;
}

extern "C" {
// The image's system-property tables (weak: an image without Java code has
// none).
__attribute__((weak)) extern const char _java_properties_Keys[];
__attribute__((weak)) extern const char _java_properties_Values[];
}

void GreenThreadVMRuntime::getSystemProperties(word_t tables) {
    // With the weak tables absent from the image, both slots receive address 0.
    java::field(tables, -4) = to_word(_java_properties_Keys);
    java::field(tables, -8) = to_word(_java_properties_Values);
}

}  // namespace tarvelo
