#pragma once
// What the viewer asks of its window; GLUT's window behind it in the program, a recording fake
// in tests.
#include <memory>
#include <string>

namespace Orvelin { namespace Viewer {

class ViewerApplication;

class ViewerWindow
{
public:
    virtual ~ViewerWindow() = default;
    virtual void SetTitle(const std::string& title) = 0;
    virtual void PostRedisplay() = 0;
    virtual void Resize(int width, int height) = 0;
    virtual void FullScreen() = 0;
    virtual void SwapBuffers() = 0;
};

// Opens the GLUT window (800 x 600, double-buffered RGBA with alpha, depth and multisampling),
// registers every callback of the application and a 1000 ms title timer. The GLUT special keys
// F5 to F8 arrive as 5 to 8. std::runtime_error "cannot create window" when GLUT fails.
std::unique_ptr<ViewerWindow> OpenGlutWindow(int* argc, char** argv);

}} // namespace Orvelin::Viewer
