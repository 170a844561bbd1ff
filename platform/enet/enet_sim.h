// Host-only control of the Ethernet stand-in, for tests without a TAP
// device: frames arrive at the gigabit controller as though the device had
// delivered them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvelo::enet {

// Puts a frame into the controller's receive ring. When it went into an
// empty ring the receive interrupt is raised, as the TAP reader raises it:
// through the interrupt thread, so a task may call this, and frames put
// before the receive task runs reach it as one burst. False when the ring
// is full (the frame is dropped, as the reader drops it).
bool frame_arrives(const std::uint8_t* frame, std::size_t length);

}  // namespace tarvelo::enet
