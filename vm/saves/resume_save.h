// Resume saves ("RSM"): the whole running script (position, operand stack, the
// four frame stacks and every page) written so that a later load continues it
// where it was saved. Positions are kept as function name + offset + CRC and
// pages name functions and structs by name, so a save survives changes to
// functions that are not on its call stack.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vm/memory/memory_manager.h"
#include "vm/program/script_program.h"
#include "vm/saves/save_image.h"
#include "vm/saves/save_store.h"

namespace trov3vm {

inline constexpr int32_t kResumeSaveVersion = 9;
// Every comment-aware form starts at this version.
inline constexpr int32_t kResumeCommentVersion = 7;

struct ResumeLoadResult {
  std::vector<std::string> names;  // the function-name table read from the file
  int32_t crcMismatch = 0;
  std::string crcMessage;
  void Clear();
};

// The machine state outside the page memory. Offsets are bytes from the code start.
struct ResumeFrames {
  int32_t ip = 0;
  std::vector<int32_t> operandStack;  // bottom first
  std::vector<int32_t> localPages;
  std::vector<int32_t> callKinds;
  std::vector<int32_t> structPages;
  std::vector<int32_t> returnAddresses;
};

// One page as read from a save, names already resolved in the running program.
// Owns its data buffer until it is handed to a live page record.
struct ResumePage {
  ResumePage() = default;
  ~ResumePage() { FreeVMBuffer(data); }
  ResumePage(const ResumePage&) = delete;
  ResumePage& operator=(const ResumePage&) = delete;

  int32_t kind = kDelegatePage;
  int32_t refCount = 1;
  int32_t serial = 0;
  int32_t layoutIndex = -1;
  std::vector<int32_t> slotTypes;
  bool destructorCalled = false;
  bool temporary = false;
  int32_t depth = -1;
  int32_t arrayType = -1;
  int32_t arrayStructType = -1;
  int32_t rank = -1;
  bool allocated = false;
  int32_t thisPage = -1;
  VMBuffer data;
};

// Everything a load replaces, built aside from the running VM.
struct ResumeState {
  int32_t version = 0;
  ResumeFrames frames;
  int32_t globalPage = -1;
  int32_t serialCounter = 1;
  std::vector<std::unique_ptr<ResumePage>> pages;  // null: an empty page number
};

// The image of a resume save (version 9) into `image`.
bool WriteResumeImage(SaveImage& image, const CScriptProgram& program,
                      const CMemoryFrameManager& memory, const ResumeFrames& frames,
                      std::string_view key, const std::vector<std::string>& comments);
// Reads a whole image (cursor at 0) into `state` without touching any VM: magic,
// version and key (with their messages), positions (CRC checked), stacks, pages
// and, from version 6, the function-name table.
// `stop` (may be empty) is asked now and then, by the checks below too: once it
// answers true they give up, false.
bool ParseResumeImage(SaveImage& image, const CScriptProgram& program, std::string_view key,
                      ResumeLoadResult& result, ResumeState& state,
                      const std::function<bool()>& stop = {});
// Whether the state can run in `program`: slot counts and types against the
// layouts, data sizes, NUL-terminated strings, object slots naming live pages of
// the right kind, stack entries and code offsets inside the code.
bool ValidateResumeState(const ResumeState& state, const CScriptProgram& program, uint32_t codeSize,
                         const std::function<bool()>& stop = {});
// Function numbers stored in the pages become those of the running program.
void RemapFunctionReferences(ResumeState& state, const CScriptProgram& program,
                             const std::vector<std::string>& savedNames);
// Replaces the whole page table of `memory` (and its global page number and
// serial counter) with the state's pages, keeping every page number. Fails only
// when memory runs out; the pages are then released only part-way.
bool InstallResumePages(ResumeState& state, CMemoryFrameManager& memory);

// The calls of the save store's level (those on a running VM are in
// vm/exec/resume_save_calls.h).
bool ReadResumeComments(std::string_view folder, std::string_view name, std::string_view key,
                        std::vector<std::string>& comments, SaveStore& store,
                        const std::function<bool()>& stop = {});
bool WriteResumeComments(std::string_view name, std::string_view key, std::string_view folder,
                         const std::vector<std::string>& comments, SaveStore& store);
bool ReadResumeBody(std::string_view name, std::string_view key, std::string_view folder,
                    int32_t& version, std::vector<uint8_t>& body, SaveStore& store);

}  // namespace trov3vm
