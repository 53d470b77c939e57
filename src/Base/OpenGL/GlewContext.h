#pragma once
// GLEW's multiple-context mode: each window (and the renderer) owns a GLEWContext record that
// holds the extension flags of its GL context. The owner makes its record current before using
// GL; GLEW's macros and the GL objects of this layer fetch it through glewGetContext().

#include <GL/glew.h>

#ifndef GLEW_MX
#error "the GL layer is built in GLEW's multiple-context mode (GLEW_MX)"
#endif

// The current record, null while none is set. GLEW_MX's macros expand to calls of this hook.
GLEWContext* glewGetContext();
// Makes `context` current (null: none).
void glewSetContext(GLEWContext* context);

namespace Orvelin::Base::OpenGL {

// A GLEW context record owned by a window or a renderer.
class ContextRecord {
 public:
  ContextRecord();
  // Releases the binding when this record is still current.
  ~ContextRecord();
  ContextRecord(const ContextRecord&) = delete;
  ContextRecord& operator=(const ContextRecord&) = delete;

  GLEWContext* Get() { return &record_; }
  void MakeCurrent() { glewSetContext(&record_); }
  bool IsCurrent() const { return glewGetContext() == &record_; }
  // Makes the record current and fills it from the GL context current on this thread;
  // GLEW_OK (0) on success.
  GLenum Init();

 private:
  GLEWContext record_;
};

// True while some record is current (GL objects free their GL names only then).
inline bool HasCurrentContext() { return glewGetContext() != nullptr; }

}  // namespace Orvelin::Base::OpenGL
