/*
 * Keeps the current GLEW context record in one file-level pointer, which GLEW's macros read and
 * each ContextRecord sets and clears.
 */
#include "Base/OpenGL/GlewContext.h"

#include <cstring>

namespace {
GLEWContext* currentContext = nullptr;
}  // namespace

GLEWContext* glewGetContext() { return currentContext; }

void glewSetContext(GLEWContext* context) { currentContext = context; }

namespace Orvelin::Base::OpenGL {

ContextRecord::ContextRecord() { std::memset(&record_, 0, sizeof record_); }

ContextRecord::~ContextRecord() {
  // Keeps the pointer from outliving the record.
  if (IsCurrent()) glewSetContext(nullptr);
}

GLenum ContextRecord::Init() {
  MakeCurrent();
  return glewContextInit(&record_);
}

}  // namespace Orvelin::Base::OpenGL
