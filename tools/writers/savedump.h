// zorna-tool savedump: the VM's save files decoded, for the tool and the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tools {

// Prints an uncompressed global or group save image; false when it is not one.
// A damaged one prints what comes before the damage and says why in `damage`.
bool DumpGlobalSave(const uint8_t* image, size_t size, std::FILE* out,
                    std::string* damage = nullptr);
// Prints an uncompressed resume save image ("RSM"); false when it is not one.
bool DumpResumeSave(const uint8_t* image, size_t size, std::FILE* out,
                    std::string* damage = nullptr);

}  // namespace tools
