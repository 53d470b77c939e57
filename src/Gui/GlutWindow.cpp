// GLUT behind the viewer's window interface: one window, its callbacks forwarding to the one
// ViewerApplication.
#include "Gui/ViewerApplication.h"
#include "Gui/ViewerWindow.h"

#include <GL/freeglut.h>

#include <stdexcept>

namespace Orvelin { namespace Viewer {

namespace {

// GLUT takes plain function pointers, so each callback reaches the application through its
// process-wide instance.
void DisplayCallback() { ViewerApplication::Instance().Display(); }
void KeyboardCallback(unsigned char key, int, int) { ViewerApplication::Instance().Keyboard(key); }
void SpecialKeyCallback(int key, int, int)
{
    int functionKey = 0;
    // Only F5 to F8 are forwarded, as 5 to 8; every other special key is dropped here.
    switch (key)
    {
    case GLUT_KEY_F5: functionKey = 5; break;
    case GLUT_KEY_F6: functionKey = 6; break;
    case GLUT_KEY_F7: functionKey = 7; break;
    case GLUT_KEY_F8: functionKey = 8; break;
    default: return;
    }
    ViewerApplication::Instance().FunctionKey(functionKey);
}
void MouseCallback(int button, int state, int x, int y)
{
    // GLUT's up/down state is turned into a bool; on release, Mouse clears the remembered button.
    ViewerApplication::Instance().Mouse(button, state == GLUT_DOWN, x, y);
}
void MotionCallback(int x, int y) { ViewerApplication::Instance().MouseMotion(x, y); }
// Registered as no-ops.
void PassiveMotionCallback(int, int) {}
void IdleCallback() {}
void ReshapeCallback(int width, int height) { ViewerApplication::Instance().Reshape(width, height); }
void TimerCallback(int)
{
    ViewerApplication::Instance().UpdateTitle();
    // A GLUT timer fires only once, so it schedules itself again, and the title is refreshed about
    // once a second.
    glutTimerFunc(1000, &TimerCallback, 0);
}

class GlutWindow : public ViewerWindow
{
public:
    void SetTitle(const std::string& title) override { glutSetWindowTitle(title.c_str()); }
    void PostRedisplay() override { glutPostRedisplay(); }
    void Resize(int width, int height) override { glutReshapeWindow(width, height); }
    void FullScreen() override { glutFullScreen(); }
    void SwapBuffers() override { glutSwapBuffers(); }
};

} // namespace

std::unique_ptr<ViewerWindow> OpenGlutWindow(int* argc, char** argv)
{
    // Must come before the other GLUT calls; GLUT may remove its own options from argc and argv.
    glutInit(argc, argv);
    // The same size that F7 restores.
    glutInitWindowSize(800, 600);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_ALPHA | GLUT_DEPTH | GLUT_MULTISAMPLE);
    // The created window becomes GLUT's current window, which the callbacks registered later are
    // attached to.
    if (glutCreateWindow("Orvelin: GroveCheck") == 0)
        throw std::runtime_error("cannot create window");
    return std::make_unique<GlutWindow>();
}

void RegisterGlutCallbacks()
{
    // Must run after OpenGlutWindow, since GLUT attaches these to the current window.
    glutDisplayFunc(&DisplayCallback);
    glutKeyboardFunc(&KeyboardCallback);
    glutSpecialFunc(&SpecialKeyCallback);
    glutMouseFunc(&MouseCallback);
    glutMotionFunc(&MotionCallback);
    glutPassiveMotionFunc(&PassiveMotionCallback);
    glutIdleFunc(&IdleCallback);
    glutReshapeFunc(&ReshapeCallback);
    // Starts the once-a-second title refresh chain.
    glutTimerFunc(1000, &TimerCallback, 0);
}

void RunGlutLoop()
{
    glutMainLoop();
}

}} // namespace Orvelin::Viewer
