/*
 * Wraps a GL program object that owns its shaders through unique_ptr. Use relinks when any owned
 * shader reports itself dirty, and Link compiles every shader before linking, so replacements set
 * through SetReplacement take effect on the next Use. Uniform setters are static and act on the
 * program in use; they clamp or range-check values before any GL call. GL names are freed only
 * while some GLEW context record is current.
 */
#include "Base/OpenGL/Program.h"

#include <cassert>
#include <iostream>
#include <stdexcept>

#include "Base/OpenGL/InfoLog.h"

#include "assets/TextConversion.h"

namespace Orvelin::Base::OpenGL {

Program::ExceptionLink::ExceptionLink(const icu::UnicodeString& log)
    : what_("ExceptionLink: " + Misc::UnicodeToString(log)), log_(log) {}

Program::Program() {
  // Without OpenGL 2.0 GLEW leaves the entry point empty: no handle either.
  if (glCreateProgram == nullptr) throw ExceptionCreateHandle();
  handle_ = glCreateProgram();
  // The GL answers 0 when it cannot create the object.
  if (handle_ == 0) throw ExceptionCreateHandle();
}

Program::~Program() {
  // The program is deleted first; clearing shaders_ then destroys the shaders, and each deletes
  // its own GL object.
  if (HasCurrentContext() && glDeleteProgram != nullptr) glDeleteProgram(handle_);
  shaders_.clear();
}

void Program::AttachShader(std::unique_ptr<Shader> shader) {
  assert(shader != nullptr);
  // The shader is attached on the GL side before ownership is taken; a null shader is caught only
  // by assert.
  glAttachShader(handle_, shader->GetHandle());
  shaders_.push_back(std::move(shader));
}

void Program::Link() {
  // Every shader is compiled, clean ones included; the first failing compile throws before the
  // link and leaves that shader dirty, so the next Use tries again.
  for (const std::unique_ptr<Shader>& shader : shaders_) shader->Compile();
  glLinkProgram(handle_);
  GLint status = 0;
  glGetProgramiv(handle_, GL_LINK_STATUS, &status);
  if (status == 0) {
    std::cerr << ("Link error:\n" + Misc::UnicodeToString(GetInfoLog())) << std::endl;
    // The log is read a second time for the exception after being printed.
    throw ExceptionLink(GetInfoLog());
  }
  const std::string log = Misc::UnicodeToString(GetInfoLog());
  if (!IsQuietLinkLog(log)) std::cerr << "=== Link successful ===\n" << log << std::endl;
}

bool Program::IsDirty() const {
  for (const std::unique_ptr<Shader>& shader : shaders_)
    if (shader->IsDirty()) return true;
  return false;
}

void Program::Use() {
  // When Link throws, glUseProgram is not reached and the previous program stays current.
  if (IsDirty()) Link();
  glUseProgram(handle_);
}

void Program::Unuse() { glUseProgram(0); }

bool Program::Validate() const {
  // Validation checks the program against the current GL state; only the status flag is returned.
  glValidateProgram(handle_);
  GLint status = 0;
  glGetProgramiv(handle_, GL_VALIDATE_STATUS, &status);
  return status != 0;
}

bool Program::IsCurrent() const {
  GLint current = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  // The GL reports the name as a GLint; it is compared as GLuint.
  return static_cast<GLuint>(current) == handle_;
}

bool Program::IsLinked() const {
  GLint status = 0;
  glGetProgramiv(handle_, GL_LINK_STATUS, &status);
  return status != 0;
}

icu::UnicodeString Program::GetInfoLog() const {
  return ReadInfoLog(handle_, glGetProgramiv, glGetProgramInfoLog);
}

void Program::SetReplacement(const std::string& key, const std::string& value) {
  // Each shader becomes dirty only if its replacement changes, so the next Use relinks only then.
  for (const std::unique_ptr<Shader>& shader : shaders_) shader->SetReplacement(key, value);
}

void Program::SetGeometryParameter(GLenum parameter, int value) {
  // The entry point exists only with the extension; never call an empty one.
  const bool supported = HasCurrentContext() && GLEW_EXT_geometry_shader4 &&
                         glProgramParameteriEXT != nullptr;
  if (!supported) throw std::runtime_error("GL_EXT_geometry_shader4 not supported");
  glProgramParameteriEXT(handle_, parameter, value);
}

void Program::SetGeometryInputType(int type) {
  SetGeometryParameter(GL_GEOMETRY_INPUT_TYPE_EXT, type);
}

void Program::SetGeometryOutputType(int type) {
  SetGeometryParameter(GL_GEOMETRY_OUTPUT_TYPE_EXT, type);
}

void Program::SetGeometryVerticesOut(int count) {
  SetGeometryParameter(GL_GEOMETRY_VERTICES_OUT_EXT, count);
}

// The text overloads convert their argument and end in the const char* form.
int Program::GetAttributeLocation(const icu::UnicodeString& name) const {
  return GetAttributeLocation(Misc::UnicodeToString(name));
}
int Program::GetAttributeLocation(const std::string& name) const {
  return GetAttributeLocation(name.c_str());
}
int Program::GetAttributeLocation(const char* name) const {
  return glGetAttribLocation(handle_, name);
}
int Program::GetUniformLocation(const icu::UnicodeString& name) const {
  return GetUniformLocation(Misc::UnicodeToString(name));
}
int Program::GetUniformLocation(const std::string& name) const {
  return GetUniformLocation(name.c_str());
}
int Program::GetUniformLocation(const char* name) const {
  return glGetUniformLocation(handle_, name);
}

void Program::SetUniform(int location, float value) {
  glUniform1f(location, ClampUniformFloat(value));
}

void Program::SetUniform(int location, double value) {
  // The value is checked first, then clamped: 1e40 throws, 1e35 becomes 1e30 and 1e-40 becomes 0.
  glUniform1f(location, ClampUniformFloat(DoubleToFloatChecked(value)));
}

void Program::SetUniform(int location, int value) { glUniform1i(location, value); }

// The bit pattern is passed as it is.
void Program::SetUniform(int location, unsigned value) {
  // 4294967295 arrives as -1.
  glUniform1i(location, static_cast<GLint>(value));
}

void Program::SetUniform(int location, bool value) { glUniform1i(location, value ? 1 : 0); }

template <std::size_t N>
void Program::SetUniform(int location, const std::array<float, N>& value) {
  static_assert(N >= 1 && N <= 4);
  // if constexpr compiles only the call that matches N.
  if constexpr (N == 1) glUniform1f(location, value[0]);
  if constexpr (N == 2) glUniform2fv(location, 1, value.data());
  if constexpr (N == 3) glUniform3fv(location, 1, value.data());
  if constexpr (N == 4) glUniform4fv(location, 1, value.data());
}

template <std::size_t N>
void Program::SetUniform(int location, const std::array<double, N>& value) {
  // Every element is checked before anything reaches the GL; no clamp.
  std::array<float, N> narrow;
  // {1.0, 1e39} throws at the second element.
  for (std::size_t i = 0; i < N; ++i) narrow[i] = DoubleToFloatChecked(value[i]);
  SetUniform(location, narrow);
}

template <std::size_t N>
void Program::SetUniform(int location, const std::array<int, N>& value) {
  static_assert(N >= 1 && N <= 4);
  if constexpr (N == 1) glUniform1i(location, value[0]);
  if constexpr (N == 2) glUniform2iv(location, 1, value.data());
  if constexpr (N == 3) glUniform3iv(location, 1, value.data());
  if constexpr (N == 4) glUniform4iv(location, 1, value.data());
}

template <std::size_t N>
void Program::SetUniform(int location, const std::array<unsigned, N>& value) {
  std::array<int, N> signedValue;
  // {1u, 3000000000u} throws, while the single value 3000000000u passes on its bit pattern.
  if constexpr (N == 1) {
    signedValue[0] = static_cast<int>(value[0]);  // one element passes its bit pattern
  } else {
    for (std::size_t i = 0; i < N; ++i) signedValue[i] = UnsignedToIntChecked(value[i]);
  }
  SetUniform(location, signedValue);
}

template <std::size_t N>
void Program::SetUniform(int location, const UniformMatrix<N>& value) {
  static_assert(N >= 2 && N <= 4);
  // With transpose GL_FALSE the GL reads the elements column by column.
  if constexpr (N == 2) glUniformMatrix2fv(location, 1, GL_FALSE, value.elements.data());
  if constexpr (N == 3) glUniformMatrix3fv(location, 1, GL_FALSE, value.elements.data());
  if constexpr (N == 4) glUniformMatrix4fv(location, 1, GL_FALSE, value.elements.data());
}

#define ORVELIN_UNIFORM_VECTORS(N)                                                         \
  template void Program::SetUniform<N>(int, const std::array<float, N>&);                  \
  template void Program::SetUniform<N>(int, const std::array<double, N>&);                 \
  template void Program::SetUniform<N>(int, const std::array<int, N>&);                    \
  template void Program::SetUniform<N>(int, const std::array<unsigned, N>&);
// The templates are defined here, so only these explicitly instantiated sizes can be linked from
// other files: 1 to 4 for arrays, 2 to 4 for matrices.
ORVELIN_UNIFORM_VECTORS(1)
ORVELIN_UNIFORM_VECTORS(2)
ORVELIN_UNIFORM_VECTORS(3)
ORVELIN_UNIFORM_VECTORS(4)
#undef ORVELIN_UNIFORM_VECTORS
template void Program::SetUniform<2>(int, const UniformMatrix<2>&);
template void Program::SetUniform<3>(int, const UniformMatrix<3>&);
template void Program::SetUniform<4>(int, const UniformMatrix<4>&);

}  // namespace Orvelin::Base::OpenGL
