#pragma once
// One GLSL shader object: its source, text replacements applied before compiling, and a dirty
// flag that asks for the next compile.

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <unicode/unistr.h>

#include "Base/Misc/GlslText.h"
#include "Base/OpenGL/GlewContext.h"

namespace Orvelin::Base::OpenGL {

class Shader {
 public:
  enum Type { Fragment = 0, Vertex = 1, Geometry = 2 };

  class ExceptionCreateHandle : public std::exception {
   public:
    const char* what() const noexcept override { return "ExceptionCreateHandle"; }
  };

  // what() is "ExceptionCompile: " and the driver's log.
  class ExceptionCompile : public std::exception {
   public:
    explicit ExceptionCompile(const icu::UnicodeString& log);
    const char* what() const noexcept override { return what_.c_str(); }
    const icu::UnicodeString& GetLog() const { return log_; }

   private:
    std::string what_;
    icu::UnicodeString log_;
  };

  // Needs a current GL context with OpenGL 2.0; otherwise ExceptionCreateHandle.
  Shader(const icu::UnicodeString& source, Type type);
  // Deletes the GL object only while a GLEW context record is current.
  ~Shader();
  Shader(const Shader&) = delete;
  Shader& operator=(const Shader&) = delete;

  // Read a resource (Resource loader) as UTF-8 text; several names are joined without separator.
  static std::unique_ptr<Shader> FromResource(const std::wstring& name, Type type);
  static std::unique_ptr<Shader> FromResources(const std::vector<std::wstring>& names, Type type);

  GLuint GetHandle() const { return handle_; }
  Type GetType() const { return type_; }
  bool IsDirty() const { return dirty_; }

  // A new key or a changed value marks the shader dirty; an equal value changes nothing.
  void SetReplacement(const std::string& key, const std::string& value);
  std::string GetProcessedSource() const;

  // Compiles the processed source; a failure is reported on standard error and thrown as
  // ExceptionCompile (the shader stays dirty).
  void Compile();
  icu::UnicodeString GetInfoLog() const;

 private:
  GLuint handle_ = 0;
  std::string source_;
  Type type_;
  bool dirty_ = true;
  Replacements replacements_;
};

}  // namespace Orvelin::Base::OpenGL
