// Resident memory of this process, read from /proc/self.
//
// `reset_peak()` lowers the kernel's high-water mark (VmHWM) to the current
// resident size, so that `peak_bytes()` read after a build is the largest
// resident size reached during that build.
#pragma once

#include <malloc.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace bench {

inline std::uint64_t status_field_bytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
    }
    return 0;
}

// Current resident size, after returning freed heap pages to the system.
inline std::uint64_t resident_bytes() {
    malloc_trim(0);
    return status_field_bytes("VmRSS");
}

inline std::uint64_t peak_bytes() { return status_field_bytes("VmHWM"); }

inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace bench
