/*
 * Wraps the compile, link and delete calls on GL shader objects. On a failed compile or link the
 * half-made object is deleted and 0 returned with its log, so a non-zero name is the caller's to
 * delete.
 */
#include "platform/gpu/gl_resources.h"

#include <algorithm>
#include <cstring>

namespace platform::gpu::gl {
namespace {

// A shader's or program's log on one line (for the one debug line of a failure).
template <class GetParameter, class GetLog>
std::string InfoLog(GLuint object, GetParameter getParameter, GetLog getLog) {
  GLint length = 0;
  getParameter(object, GL_INFO_LOG_LENGTH, &length);
  // At least one zeroed byte, so a driver that reports length 0 and writes nothing still yields an
  // empty string.
  std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
  getLog(object, length, nullptr, log.data());
  log.resize(std::strlen(log.c_str()));
  std::replace(log.begin(), log.end(), '\n', ' ');
  return log;
}

}  // namespace

GLuint CompileStage(GLenum stage, const std::string& source, std::string& error) {
  GLuint shader = glCreateShader(stage);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    error = InfoLog(shader, glGetShaderiv, glGetShaderInfoLog);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

GLuint LinkProgram(GLuint vertex, GLuint fragment, std::string& error, bool retrievable) {
  GLuint program = glCreateProgram();
  // The hint only counts for a later link, so it has to come before glLinkProgram.
  if (retrievable) glProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  // Detached even when the link failed: an attached shader outlives glDeleteShader, while a linked
  // program no longer needs its stages.
  glDetachShader(program, vertex);
  glDetachShader(program, fragment);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    error = InfoLog(program, glGetProgramiv, glGetProgramInfoLog);
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

void DeleteShaderObjects(Shader& shader) {
  // glDeleteShader ignores 0, so stages never compiled need no check.
  glDeleteShader(shader.object);
  for (ShaderVariant& v : shader.variants) glDeleteShader(v.object);
  glDeleteShader(shader.fogDepth.object);
}

}  // namespace platform::gpu::gl
