// The select task's wake-up socket: always in the task's read set, and
// closed by a parking, which ends the task's current select at once so that
// the next select takes the new request in.
#pragma once

#include <cstdint>

namespace tarvelo::net {

// A new wake-up socket, or -1 when lwIP has none to give. It is a datagram
// socket, never bound, so nothing ever arrives on it: only its closing makes
// it ready. Not a stream socket: making one takes one of lwIP's TCP
// connection blocks, and every one of those may be held by connections that
// this side closed and the peer has not (their sockets are gone, the
// blocks stay until the peer closes too). The task would then have no
// wake-up and every thread parked meanwhile would wait for its poll.
std::int32_t open_select_wakeup();

}  // namespace tarvelo::net
