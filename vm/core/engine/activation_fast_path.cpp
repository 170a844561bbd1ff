// The quick call's out-of-line step: a call below the floor that still fits
// in the block (activation_fast_path.h).
#include "vm/core/engine/activation_fast_path.h"

namespace tarvelo {

CallFloor settle_quick_call(VMThread* t, word_t method, word_t* refArgs, std::int32_t* primTop, const std::int32_t* P) {
    const auto engines = [](ActivationCount why) {
        count_activation(why);
        return CallFloor{-1};
    };
    if (P == nullptr) return engines(ActivationCount::kCallFirstFrame);
    if (t->kernelMonitorDepth != 0 && kernel_monitor_calls_checked)
        return engines(ActivationCount::kCallHoldingKernelMonitors);
    const image::MethodHeader h = image::decode_method_header(to_ptr<const void>(method));
    if (!h.keep_context && receiver_in_other_application(t)) return engines(ActivationCount::kCallOtherApplication);
    const std::ptrdiff_t free = room_left(h, byte_address(refArgs), byte_address(primTop));
    // No room: quick_call_across's, which the dispatch loop tries first.
    if (free < 0) return engines(ActivationCount::kCallNoRoom);
    meter_activation(t->stackMeter.get(), t->currentBlock.get(), static_cast<std::int32_t>(free));
    const CallFloor floor = quick_call_floor(t, P);
    // The quick call passes now; should it not, the engine makes the call
    // rather than the loop asking again.
    return floor <= free ? floor : -1;
}

}  // namespace tarvelo
