/*
 * Opens an lwIP datagram socket for the select task to watch, or returns -1 when none is
 * available.
 */
#include "port/net/select_wakeup.h"

#include "port/net/lwip_socket_api.h"

namespace tarvelo::net {

std::int32_t open_select_wakeup() {
    const int s = lwip_socket(AF_INET, SOCK_DGRAM, 0);
    return s < 0 ? -1 : s;
}

}  // namespace tarvelo::net
