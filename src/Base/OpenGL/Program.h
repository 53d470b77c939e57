#pragma once
// One GLSL program object owning the shaders attached to it; linked again on use whenever one of
// its shaders changed.

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <unicode/unistr.h>

#include "Base/OpenGL/GlewContext.h"
#include "Base/OpenGL/Shader.h"

namespace Orvelin::Base::OpenGL {

// An N x N float matrix uniform: the floats are passed in their storage order, untransposed.
template <std::size_t N>
struct UniformMatrix {
  std::array<float, N * N> elements;
};

class Program {
 public:
  class ExceptionCreateHandle : public std::exception {
   public:
    const char* what() const noexcept override { return "ExceptionCreateHandle"; }
  };

  // what() is "ExceptionLink: " and the driver's log.
  class ExceptionLink : public std::exception {
   public:
    explicit ExceptionLink(const icu::UnicodeString& log);
    const char* what() const noexcept override { return what_.c_str(); }
    const icu::UnicodeString& GetLog() const { return log_; }

   private:
    std::string what_;
    icu::UnicodeString log_;
  };

  // Needs a current GL context with OpenGL 2.0; otherwise ExceptionCreateHandle.
  Program();
  // Deletes the GL program (while a GLEW context record is current), then the owned shaders.
  ~Program();
  // Nothing copies a program; a copy would share shader objects it does not own.
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  GLuint GetHandle() const { return handle_; }

  // Attaches the shader and takes ownership of it.
  void AttachShader(std::unique_ptr<Shader> shader);

  // Compiles every owned shader and links; failures are reported on standard error and thrown
  // (Shader::ExceptionCompile, ExceptionLink).
  void Link();
  bool IsDirty() const;
  // Links first when dirty, then makes the program current.
  void Use();
  static void Unuse();
  bool Validate() const;
  bool IsCurrent() const;
  bool IsLinked() const;
  icu::UnicodeString GetInfoLog() const;

  // Sets the replacement on every owned shader.
  void SetReplacement(const std::string& key, const std::string& value);

  // Geometry-shader parameters for the next link; they need GL_EXT_geometry_shader4 and throw
  // std::runtime_error "GL_EXT_geometry_shader4 not supported" without it.
  void SetGeometryInputType(int type);
  void SetGeometryOutputType(int type);
  void SetGeometryVerticesOut(int count);

  // -1 for an unknown name, as the GL answers.
  int GetAttributeLocation(const icu::UnicodeString& name) const;
  int GetAttributeLocation(const std::string& name) const;
  int GetAttributeLocation(const char* name) const;
  int GetUniformLocation(const icu::UnicodeString& name) const;
  int GetUniformLocation(const std::string& name) const;
  int GetUniformLocation(const char* name) const;

  // Loads a value into `location` of the program in use. Floats are clamped (magnitudes below
  // 1e-30 become 0, above 1e30 become 1e30); doubles outside the float range and unsigned
  // vector elements above 2147483647 throw the Boost numeric overflow exceptions before any GL
  // call.
  static void SetUniform(int location, float value);
  static void SetUniform(int location, double value);
  static void SetUniform(int location, int value);
  static void SetUniform(int location, unsigned value);
  static void SetUniform(int location, bool value);
  template <std::size_t N>
  static void SetUniform(int location, const std::array<float, N>& value);
  template <std::size_t N>
  static void SetUniform(int location, const std::array<double, N>& value);
  template <std::size_t N>
  static void SetUniform(int location, const std::array<int, N>& value);
  template <std::size_t N>
  static void SetUniform(int location, const std::array<unsigned, N>& value);
  template <std::size_t N>
  static void SetUniform(int location, const UniformMatrix<N>& value);

  // The same by uniform name, looked up in this program on every call.
  template <typename Value>
  void SetUniform(const char* name, const Value& value) {
    SetUniform(GetUniformLocation(name), value);
  }

 private:
  void SetGeometryParameter(GLenum parameter, int value);

  GLuint handle_ = 0;
  std::vector<std::unique_ptr<Shader>> shaders_;
};

}  // namespace Orvelin::Base::OpenGL
