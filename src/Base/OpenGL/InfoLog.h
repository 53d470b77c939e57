#pragma once
// Reading a shader's or a program's info log (the two share the query pattern).

#include <unicode/unistr.h>

#include "Base/OpenGL/GlewContext.h"

namespace Orvelin::Base::OpenGL {

// Asks GL_INFO_LOG_LENGTH with `getParameter`, fetches the log with `getLog` and decodes the
// characters the GL reports as written.
icu::UnicodeString ReadInfoLog(GLuint handle, PFNGLGETSHADERIVPROC getParameter,
                               PFNGLGETSHADERINFOLOGPROC getLog);

}  // namespace Orvelin::Base::OpenGL
