/*
 * Builds GL shader objects from text or resources and compiles them on demand. SetReplacement
 * records key-value pairs and marks the shader dirty. Compile applies the pairs to the stored
 * UTF-8 source, passes the result with an explicit length and reports the outcome on standard
 * error; it clears the dirty flag only on success. Program drives Compile through its Link.
 */
#include "Base/OpenGL/Shader.h"

#include <iostream>
#include <limits>

#include <boost/numeric/conversion/converter_policies.hpp>

#include "Base/OpenGL/InfoLog.h"
#include "Base/ResourceLoader.h"

#include "assets/TextConversion.h"

namespace Orvelin::Base::OpenGL {
namespace {

GLenum GlShaderKind(Shader::Type type) {
  switch (type) {
    case Shader::Vertex:
      return GL_VERTEX_SHADER;
    case Shader::Geometry:
      return GL_GEOMETRY_SHADER_EXT;
    // Any other value, Fragment included, maps to a fragment shader.
    default:
      return GL_FRAGMENT_SHADER;
  }
}

// The whole resource decoded as UTF-8 text.
icu::UnicodeString ReadResourceText(const std::wstring& name) {
  std::unique_ptr<Misc::Resource> resource = Misc::ResourceLoader::Instance().Open(name);
  // The buffer is sized from the resource's reported size; a short read throws ExceptionCannotOpen
  // instead of returning padded text.
  std::string bytes(resource->size, '\0');
  if (resource->size > 0) {
    resource->stream->read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (resource->stream->gcount() != static_cast<std::streamsize>(bytes.size()))
      throw Misc::ResourceLoaderImpl::ExceptionCannotOpen();
  }
  return Misc::StringToUnicode(bytes);
}

}  // namespace

Shader::ExceptionCompile::ExceptionCompile(const icu::UnicodeString& log)
    : what_("ExceptionCompile: " + Misc::UnicodeToString(log)), log_(log) {}

// The source is kept as a narrow UTF-8 string, the form that the replacements and glShaderSource
// work on.
Shader::Shader(const icu::UnicodeString& source, Type type)
    : source_(Misc::UnicodeToString(source)), type_(type) {
  // Without OpenGL 2.0 GLEW leaves the entry point empty: no handle either.
  if (glCreateShader == nullptr) throw ExceptionCreateHandle();
  handle_ = glCreateShader(GlShaderKind(type));
  if (handle_ == 0) throw ExceptionCreateHandle();
}

Shader::~Shader() {
  if (HasCurrentContext() && glDeleteShader != nullptr) glDeleteShader(handle_);
}

std::unique_ptr<Shader> Shader::FromResource(const std::wstring& name, Type type) {
  return std::make_unique<Shader>(ReadResourceText(name), type);
}

std::unique_ptr<Shader> Shader::FromResources(const std::vector<std::wstring>& names, Type type) {
  icu::UnicodeString text;
  for (const std::wstring& name : names) text += ReadResourceText(name);
  return std::make_unique<Shader>(text, type);
}

void Shader::SetReplacement(const std::string& key, const std::string& value) {
  // The pair is checked before it is stored, so a refused pair leaves the replacements and the
  // flag unchanged.
  CheckReplacement(key, value);
  // emplace never overwrites an existing key, so a changed value is assigned by hand.
  auto [position, inserted] = replacements_.emplace(key, value);
  if (inserted) {
    dirty_ = true;
  } else if (position->second != value) {
    position->second = value;
    dirty_ = true;
  }
}

std::string Shader::GetProcessedSource() const {
  return ApplyReplacements(source_, replacements_);
}

void Shader::Compile() {
  const std::string source = GetProcessedSource();
  // The length must fit the GLint passed to glShaderSource.
  if (source.size() > static_cast<std::size_t>(std::numeric_limits<GLint>::max()))
    throw boost::numeric::positive_overflow();
  const GLchar* text = source.c_str();
  // With an explicit length the GL does not depend on a terminating zero.
  const GLint length = static_cast<GLint>(source.size());
  glShaderSource(handle_, 1, &text, &length);
  glCompileShader(handle_);
  GLint status = 0;
  glGetShaderiv(handle_, GL_COMPILE_STATUS, &status);
  if (status == 0) {
    // The numbered listing is of the processed source, the text the GL actually compiled.
    std::cerr << ("=== Compile error ===\n" + Misc::UnicodeToString(GetInfoLog()) + "\n===\n" +
                  NumberedListing(source))
              << std::endl;
    // dirty_ stays set, so the next Program::Use compiles again.
    throw ExceptionCompile(GetInfoLog());
  }
  const icu::UnicodeString log = GetInfoLog();
  if (!IsQuietCompileLog(log)) {
    std::cerr << "=== Compile successful ===\n"
              << Misc::UnicodeToString(log) << "\n===\n"
              << NumberedListing(source) << std::endl;
  }
  dirty_ = false;
}

icu::UnicodeString Shader::GetInfoLog() const {
  return ReadInfoLog(handle_, glGetShaderiv, glGetShaderInfoLog);
}

}  // namespace Orvelin::Base::OpenGL
