/*
 * Reads a log through the two GL functions passed in, so shaders and programs share this code.
 */
#include "Base/OpenGL/InfoLog.h"

#include <string>

#include "assets/TextConversion.h"

namespace Orvelin::Base::OpenGL {

icu::UnicodeString ReadInfoLog(GLuint handle, PFNGLGETSHADERIVPROC getParameter,
                               PFNGLGETSHADERINFOLOGPROC getLog) {
  GLint length = 0;
  getParameter(handle, GL_INFO_LOG_LENGTH, &length);
  if (length < 0) length = 0;
  std::string buffer(static_cast<std::size_t>(length) + 1, '\0');
  GLsizei written = 0;
  getLog(handle, length + 1, &written, buffer.data());
  // A count outside 0..length is taken as empty, so resize keeps only bytes the GL reported as
  // written.
  if (written < 0 || written > length) written = 0;
  buffer.resize(static_cast<std::size_t>(written));
  return Misc::StringToUnicode(buffer);
}

}  // namespace Orvelin::Base::OpenGL
