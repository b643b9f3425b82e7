#include "libs/binding.h"

#include "common/messages.h"
#include "libs/message_texts.h"

namespace libs {
namespace {

using namespace messages::libs;

}  // namespace

bool BindLibraryModule(std::string_view name, LibraryBinding& binding) {
  binding.name.assign(name);
  binding.builtin = FindBuiltinLibrary(name);
  binding.module = nullptr;
  if (binding.builtin != nullptr) return true;
  binding.module = platform::FindNativeModule(name);
  return binding.module != nullptr;
}

ResolvedFunction ResolveLibraryFunction(std::string_view functionName,
                                        const LibraryBinding& binding) {
  ResolvedFunction resolved;
  if (binding.builtin == nullptr) {
    resolved.address = platform::FindNativeSymbol(binding.module, functionName);
    return resolved;
  }
  // Without a dispatcher nothing could run the function: it must not bind.
  if (binding.builtin->dispatcher == nullptr) return resolved;
  const auto& names = binding.builtin->functionNames;
  for (size_t i = 0; i < names.size(); ++i) {
    if (functionName != names[i]) continue;
    resolved.address = const_cast<const char**>(&names[i]);
    resolved.number = static_cast<int32_t>(i);
    break;
  }
  return resolved;
}

trov3vm::HLLDispatchFunction GetLibraryDispatcher(const LibraryBinding& binding) {
  return binding.builtin != nullptr ? binding.builtin->dispatcher : nullptr;
}

bool CLibraryBinder::BindLibraries(trov3vm::CScriptProgram& program) {
  std::string failures;
  for (trov3vm::LibraryRecord& library : program.libraries) {
    LibraryBinding binding;
    if (!BindLibraryModule(library.name, binding)) {
      failures += library.name;
      failures += '\n';
      continue;
    }
    for (trov3vm::LibraryFunctionRecord& function : library.functions) {
      const ResolvedFunction resolved = ResolveLibraryFunction(function.name, binding);
      function.boundAddress = resolved.address;
      function.boundNumber = resolved.number;
      if (resolved.address == nullptr) failures += library.name + "." + function.name + "()\n";
    }
    library.dispatcher = GetLibraryDispatcher(binding);
  }
  if (failures.empty()) return true;
  common::ShowMessageBox(kBindFailedFormat, failures.c_str());
  return false;
}

}  // namespace libs
