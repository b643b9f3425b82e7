// A patch library: `instance` points at the test's record of the call (or is
// null when the whole process entry runs it).
struct PatchCall {
  void* instance;
  void* prevInstance;
  const char* commandLine;
  int showCommand;
};

int RunPatch(void* instance, void* prevInstance, const char* commandLine, int showCommand) {
  struct PatchCall* call = (struct PatchCall*)instance;
  if (call == 0) return 42;
  call->instance = instance;
  call->prevInstance = prevInstance;
  call->commandLine = commandLine;
  call->showCommand = showCommand;
  return 42;
}
