// arborview: shows a field of plant instances of one model.
#include "Gui/ViewerApplication.h"

#include <cstdio>
#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    // Progress and reader lines must reach a pipe or a log file as they are written: block
    // buffering would hold them back, and a viewer stopped by a signal would lose them.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    try
    {
        Orvelin::Viewer::ViewerApplication::Instance().Init(argc, argv);
        Orvelin::Viewer::RunGlutLoop();
    }
    catch (const std::exception& e)
    {
        // Also reached when an exception leaves a GLUT callback. A failure is not a success:
        // status 1.
        std::cerr << "Fatal error:" << e.what() << "\n";
        return 1;
    }
    return 0;
}
