// zorna-tool savedump: the VM's save files decoded. The global-save part lives
// in savedump_tool.cpp; the resume-save part is its own file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tools {

// Prints an uncompressed global or group save image; false when it is not one.
bool DumpGlobalSave(const uint8_t* image, size_t size, std::FILE* out);
// Prints an uncompressed resume save image ("RSM"); false when it is not one.
bool DumpResumeSave(const uint8_t* image, size_t size, std::FILE* out);

}  // namespace tools
