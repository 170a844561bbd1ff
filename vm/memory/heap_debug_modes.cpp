/*
 * Keeps the two debug switches as -1 (unread), 0 or 1; each is read from the environment on its
 * first query, and a setter overrides it for good.
 */
#include "vm/memory/heap_debug_modes.h"

#include "platform/environment_settings.h"

namespace tarvelo {

namespace debug_modes {
int gStress = -1;
}  // namespace debug_modes

namespace {

using debug_modes::gStress;
// -1 until read from the environment.
int gVerify = -1;

int fromEnvironment(const char* name) { return environment::switch_on(name) ? 1 : 0; }

}  // namespace

bool debug_modes::readStressSetting() {
    gStress = fromEnvironment("TARVELO_GC_STRESS");
    return gStress != 0;
}

void setGcStress(bool on) { gStress = on ? 1 : 0; }

bool heapVerifyEnabled() {
    // A setter called before the first query means the environment is never read.
    if (gVerify < 0) gVerify = fromEnvironment("TARVELO_HEAP_VERIFY");
    return gVerify != 0;
}

void setHeapVerify(bool on) { gVerify = on ? 1 : 0; }

}  // namespace tarvelo
