/*
 * Holds the host settings of the simulated SD card: its directory, capacity and per-access delay.
 * They are loaded from the environment on first use and can be overridden by the setters. The file
 * also answers host-side questions: whether the card's directory exists and which names a host
 * directory holds. access_delay blocks the calling task to imitate a slow card.
 */
#include "platform/sdmmc/card_directory.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FreeRTOS.h"
#include "platform/environment_settings.h"
#include "sim_interrupt.h"
#include "task.h"

namespace tarvelo::sdcard {

namespace {

struct Settings {
    bool loaded = false;
    std::string directory;
    std::uint64_t capacity = UINT64_MAX;
    std::uint32_t delayTicks = 0;
};

Settings& settings() {
    static Settings s;
    // Loading happens on the first call of any accessor, a setter included, so a later environment
    // read never undoes a value set by a test.
    if (!s.loaded) {
        s.loaded = true;
        const char* dir = std::getenv("TARVELO_SDCARD");
        // An empty TARVELO_SDCARD counts as unset.
        s.directory = dir != nullptr && dir[0] != '\0' ? dir : kDefaultDirectory;
        s.capacity = environment::number("TARVELO_SDCARD_CAPACITY", UINT64_MAX, UINT64_MAX, "a number of bytes",
                                         "the card has no limit");
        s.delayTicks = static_cast<std::uint32_t>(environment::number("TARVELO_SDCARD_DELAY_TICKS", UINT32_MAX, 0,
                                                                      "a number of ticks", "no delay"));
    }
    return s;
}

}  // namespace

const std::string& directory() { return settings().directory; }

void set_directory(const std::string& path) { settings().directory = path; }

bool present() {
    struct stat st;
    vSimNoPreemptEnter();
    const bool in = ::stat(settings().directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    vSimNoPreemptExit();
    return in;
}

std::uint64_t capacity() { return settings().capacity; }

void set_capacity(std::uint64_t bytes) { settings().capacity = bytes; }

std::uint32_t delay_ticks() { return settings().delayTicks; }

void set_delay_ticks(std::uint32_t ticks) { settings().delayTicks = ticks; }

void access_delay() {
    const std::uint32_t ticks = settings().delayTicks;
    // Outside a task, or before the scheduler runs, there is nothing to block, so the call returns
    // at once, as it does for a delay of 0.
    if (ticks == 0 || xTaskGetSchedulerState() != taskSCHEDULER_RUNNING || xTaskGetCurrentTaskHandle() == nullptr)
        return;
    vTaskDelay(ticks);
}

std::vector<std::string> host_names(int directoryFd) {
    std::vector<std::string> names;
    // Duplicated because closedir closes the descriptor fdopendir took, and the caller's must stay
    // open.
    const int fd = ::dup(directoryFd);
    // On any failure the list comes back empty, which looks the same as an empty directory.
    if (fd < 0) return names;
    ::DIR* d = fdopendir(fd);
    if (d == nullptr) {
        ::close(fd);
        return names;
    }
    // The duplicate shares its read position with the caller's descriptor, so the listing is
    // rewound to start at the first entry.
    rewinddir(d);
    while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    closedir(d);
    return names;
}

}  // namespace tarvelo::sdcard
