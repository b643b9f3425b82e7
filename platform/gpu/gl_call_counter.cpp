/*
 * Counts OpenGL calls by swapping epoxy's global function pointers for counting wrappers while a
 * GlCallCounter lives. Each listed function gets its own Hook, whose static members hold the
 * displaced pointer and the count; the kHooks table lets the constructor, destructor and queries
 * loop over them all. That state belongs to the process and has no locking, so use one counter at
 * a time and make the GL calls on one thread.
 */
#include "platform/gpu/gl_call_counter.h"

#include <epoxy/gl.h>

#include <array>
#include <type_traits>

namespace platform::gpu {
namespace {

// Slot is a reference parameter, so the pointer variable itself, not its value, picks the Hook,
// and two functions of the same signature keep separate counts. Fn lets the specialisation below
// split the signature into R and A.
template <auto& Slot, typename Fn = std::remove_cvref_t<decltype(Slot)>>
struct Hook;

template <auto& Slot, typename R, typename... A>
struct Hook<Slot, R (*)(A...)> {
  static inline R (*original)(A...) = nullptr;
  static inline uint64_t count = 0;

  // epoxy's pointers start at stubs that resolve the function only when they find
  // themselves in the pointer, then call through it: the original goes back in for
  // the call, and whatever the call leaves there (the real function) is kept.
  static R Call(A... a) {
    // Counted before the call, so a call that ends in a GL error counts too.
    ++count;
    Slot = original;
    if constexpr (std::is_void_v<R>) {
      original(a...);
      Rewrap();
    } else {
      // The result is held so that Rewrap can run before returning; a void call has nothing to
      // hold, hence the two branches.
      R result = original(a...);
      Rewrap();
      return result;
    }
  }
  // On the first call Slot goes from the stub to the resolved function, which becomes original,
  // and Call takes the slot again. On later calls Slot comes back unchanged and the same pointer
  // is stored.
  static void Rewrap() {
    original = Slot;
    Slot = &Call;
  }
  // Must not run again before Remove: original would then be Call itself, and the next call would
  // recurse without end.
  static void Install() {
    original = Slot;
    Slot = &Call;
  }
  // Puts back the latest original, so a function resolved while hooked stays resolved. A slot that
  // something else has since taken over is left alone.
  static void Remove() {
    if (Slot == &Call) Slot = original;
  }
};

// Each Hook is a different type; plain function pointers and a pointer to the count let one array
// hold them all.
struct Entry {
  std::string_view name;
  void (*install)();
  void (*remove)();
  uint64_t* count;
};

template <auto& Slot>
Entry MakeEntry(std::string_view name) {
  using H = Hook<Slot>;
  return {name, &H::Install, &H::Remove, &H::count};
}

// The argument is used only with ## and #, which keep it from being macro-expanded. That matters
// because epoxy defines glClear and the rest as macros for the epoxy_ pointers; the stored name
// stays "glClear".
#define ZORNA_GL_HOOK(name) MakeEntry<epoxy_##name>(#name)

// Every call the device makes.
const std::array kHooks = std::to_array<Entry>({
    ZORNA_GL_HOOK(glActiveTexture),
    ZORNA_GL_HOOK(glAttachShader),
    ZORNA_GL_HOOK(glBindBuffer),
    ZORNA_GL_HOOK(glBindFramebuffer),
    ZORNA_GL_HOOK(glBindRenderbuffer),
    ZORNA_GL_HOOK(glBindSampler),
    ZORNA_GL_HOOK(glBindTexture),
    ZORNA_GL_HOOK(glBindVertexArray),
    ZORNA_GL_HOOK(glBlendColor),
    ZORNA_GL_HOOK(glBlendEquationSeparate),
    ZORNA_GL_HOOK(glBlendFuncSeparate),
    ZORNA_GL_HOOK(glBlitFramebuffer),
    ZORNA_GL_HOOK(glBufferData),
    ZORNA_GL_HOOK(glBufferSubData),
    ZORNA_GL_HOOK(glCheckFramebufferStatus),
    ZORNA_GL_HOOK(glClear),
    ZORNA_GL_HOOK(glClearColor),
    ZORNA_GL_HOOK(glClearDepth),
    ZORNA_GL_HOOK(glColorMask),
    ZORNA_GL_HOOK(glCompileShader),
    ZORNA_GL_HOOK(glCreateProgram),
    ZORNA_GL_HOOK(glCreateShader),
    ZORNA_GL_HOOK(glCullFace),
    ZORNA_GL_HOOK(glDeleteBuffers),
    ZORNA_GL_HOOK(glDeleteFramebuffers),
    ZORNA_GL_HOOK(glDeleteProgram),
    ZORNA_GL_HOOK(glDeleteRenderbuffers),
    ZORNA_GL_HOOK(glDeleteSamplers),
    ZORNA_GL_HOOK(glDeleteShader),
    ZORNA_GL_HOOK(glDeleteTextures),
    ZORNA_GL_HOOK(glDeleteVertexArrays),
    ZORNA_GL_HOOK(glDepthFunc),
    ZORNA_GL_HOOK(glDepthMask),
    ZORNA_GL_HOOK(glDepthRange),
    ZORNA_GL_HOOK(glDetachShader),
    ZORNA_GL_HOOK(glDisable),
    ZORNA_GL_HOOK(glDisableVertexAttribArray),
    ZORNA_GL_HOOK(glDrawArrays),
    ZORNA_GL_HOOK(glDrawBuffer),
    ZORNA_GL_HOOK(glDrawElementsBaseVertex),
    ZORNA_GL_HOOK(glEnable),
    ZORNA_GL_HOOK(glEnableVertexAttribArray),
    ZORNA_GL_HOOK(glFinish),
    ZORNA_GL_HOOK(glFlush),
    ZORNA_GL_HOOK(glFramebufferRenderbuffer),
    ZORNA_GL_HOOK(glFramebufferTexture2D),
    ZORNA_GL_HOOK(glFrontFace),
    ZORNA_GL_HOOK(glGenBuffers),
    ZORNA_GL_HOOK(glGenFramebuffers),
    ZORNA_GL_HOOK(glGenRenderbuffers),
    ZORNA_GL_HOOK(glGenSamplers),
    ZORNA_GL_HOOK(glGenTextures),
    ZORNA_GL_HOOK(glGenVertexArrays),
    ZORNA_GL_HOOK(glGenerateMipmap),
    ZORNA_GL_HOOK(glGetActiveUniform),
    ZORNA_GL_HOOK(glGetError),
    ZORNA_GL_HOOK(glGetFloatv),
    ZORNA_GL_HOOK(glGetIntegerv),
    ZORNA_GL_HOOK(glGetProgramBinary),
    ZORNA_GL_HOOK(glGetProgramInfoLog),
    ZORNA_GL_HOOK(glGetProgramiv),
    ZORNA_GL_HOOK(glGetRenderbufferParameteriv),
    ZORNA_GL_HOOK(glGetShaderInfoLog),
    ZORNA_GL_HOOK(glGetShaderiv),
    ZORNA_GL_HOOK(glGetString),
    ZORNA_GL_HOOK(glGetUniformLocation),
    ZORNA_GL_HOOK(glLinkProgram),
    ZORNA_GL_HOOK(glPixelStorei),
    ZORNA_GL_HOOK(glPolygonMode),
    ZORNA_GL_HOOK(glProgramBinary),
    ZORNA_GL_HOOK(glProgramParameteri),
    ZORNA_GL_HOOK(glReadBuffer),
    ZORNA_GL_HOOK(glReadPixels),
    ZORNA_GL_HOOK(glRenderbufferStorage),
    ZORNA_GL_HOOK(glRenderbufferStorageMultisample),
    ZORNA_GL_HOOK(glSamplerParameterf),
    ZORNA_GL_HOOK(glSamplerParameterfv),
    ZORNA_GL_HOOK(glSamplerParameteri),
    ZORNA_GL_HOOK(glScissor),
    ZORNA_GL_HOOK(glShaderSource),
    ZORNA_GL_HOOK(glTexImage2D),
    ZORNA_GL_HOOK(glTexParameteri),
    ZORNA_GL_HOOK(glTexParameteriv),
    ZORNA_GL_HOOK(glTexSubImage2D),
    ZORNA_GL_HOOK(glUniform1f),
    ZORNA_GL_HOOK(glUniform1i),
    ZORNA_GL_HOOK(glUniform2f),
    ZORNA_GL_HOOK(glUniform3f),
    ZORNA_GL_HOOK(glUniform4f),
    ZORNA_GL_HOOK(glUniform4fv),
    ZORNA_GL_HOOK(glUniformMatrix4fv),
    ZORNA_GL_HOOK(glUseProgram),
    ZORNA_GL_HOOK(glVertexAttrib4f),
    ZORNA_GL_HOOK(glVertexAttribPointer),
    ZORNA_GL_HOOK(glViewport),
});

#undef ZORNA_GL_HOOK

}  // namespace

// Zeroes the counts left by an earlier counter before the hooks go in.
GlCallCounter::GlCallCounter() {
  Clear();
  for (const Entry& e : kHooks) e.install();
}

GlCallCounter::~GlCallCounter() {
  for (const Entry& e : kHooks) e.remove();
}

// Covers the functions in kHooks; a GL call missing from that table adds nothing.
uint64_t GlCallCounter::Total() const {
  uint64_t total = 0;
  for (const Entry& e : kHooks) total += *e.count;
  return total;
}

// Takes the plain GL name, such as "glClear". Zero means either no calls or a name that isn't in
// the table, so a misspelt name looks like an unused function.
uint64_t GlCallCounter::Count(std::string_view function) const {
  for (const Entry& e : kHooks) {
    if (e.name == function) return *e.count;
  }
  return 0;
}

// Leaves the hooks in place, so counting goes on from zero, for instance to measure one frame at a
// time.
void GlCallCounter::Clear() {
  for (const Entry& e : kHooks) *e.count = 0;
}

}  // namespace platform::gpu
