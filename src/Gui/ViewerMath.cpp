/*
 * Provides the viewer's plain arithmetic: random plant placement from integer draws, 4×4 placement
 * matrices, the orbit camera's drag and eye position, the horizontal field of view for a window
 * size, a rolling frame-time record and the window title. None of these functions call GL; the
 * application feeds their results into the view values and the renderer.
 */
#include "Gui/ViewerMath.h"

#include <cmath>
#include <sstream>

namespace Orvelin { namespace Viewer {

const float kMaxElevation = 1.4922553f;

namespace {
const int kVersion = 2266;
}

float RandomCoordinate(int r, float halfSize)
{
    // r = 0 gives -halfSize and r = 16384 gives about 0; the result scales linearly with r.
    return (static_cast<float>(r) * 6.103702e-05f - 1.0f) * halfSize;
}

float RandomAngle(int r)
{
    // r = 0 gives no rotation; the angle grows linearly with r.
    return static_cast<float>(r) * 3.0518509e-05f * 6.2831855f;
}

void PlacementMatrix(float x, float y, float angle, float m[16])
{
    const float c = static_cast<float>(std::cos(static_cast<double>(angle)));
    const float s = static_cast<float>(std::sin(static_cast<double>(angle)));
    // A rotation about z followed by the translation (x, y, 0), laid out column-major like
    // InitScene's matrix.
    const float values[16] = {c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, x, y, 0, 1};
    for (int i = 0; i < 16; ++i)
        m[i] = values[i];
}

void OrbitCamera::Drag(int button, int dx, int dy)
{
    if (button == 2)
    {
        // Dragging down moves away. One large upward motion must not bring the camera through
        // the origin (a negative or zero distance flips the view or makes it NaN).
        double factor = dy * 0.001 + 1.0;
        if (factor < 0.01)
            factor = 0.01;
        distance = static_cast<float>(distance * factor);
    }
    else if (button == 1)
        zOffset = zOffset - static_cast<float>(dy) * 0.1f;
    else
    {
        const double turn = static_cast<double>(6.28318f);
        // Adding a full turn before fmod keeps the result in [0, turn) for any step larger than
        // minus one turn.
        azimuth = static_cast<float>(std::fmod(dx * 0.01 + azimuth + turn, turn));
        elevation = elevation + static_cast<float>(dy) * 0.01f;
        // Elevation is clamped on both sides, so the eye never reaches either pole.
        if (elevation > kMaxElevation)
            elevation = kMaxElevation;
        if (elevation < -kMaxElevation)
            elevation = -kMaxElevation;
    }
}

void OrbitCamera::Eye(float eye[3]) const
{
    const float ca = static_cast<float>(std::cos(static_cast<double>(azimuth)));
    const float sa = static_cast<float>(std::sin(static_cast<double>(azimuth)));
    const float ce = static_cast<float>(std::cos(static_cast<double>(elevation)));
    const float se = static_cast<float>(std::sin(static_cast<double>(elevation)));
    // Azimuth 0 and elevation 0 put the eye at (0, distance, 0); positive elevation raises it.
    eye[0] = distance * (sa * ce);
    eye[1] = distance * (ca * ce);
    eye[2] = distance * se;
}

float HorizontalFieldOfView(float fieldOfViewY, int width, int height)
{
    // The multiply runs before the divide, in double, so width/height is never an integer
    // division. For fieldOfViewY = 0.5 with a window twice as wide as it is tall, the result is
    // about 0.98.
    return static_cast<float>(2.0 * std::atan(std::tan(fieldOfViewY * 0.5) * width / height));
}

void FrameTimes::Add(double seconds)
{
    // The new time is added and the oldest removed, so the number of stored times stays the same
    // and sum remains their total.
    sum += seconds;
    times.push_back(seconds);
    sum -= times.front();
    times.pop_front();
}

std::string TitleText(int instanceCount, double rate)
{
    std::ostringstream title;
    // The title shows the fixed version number, the instance count and the frame rate, followed by
    // the +/- hint.
    title << "Greenwarden " << kVersion << " " << "   [" << instanceCount << " instance(s)]"
          << "   [" << rate << " fps]" << "    Use +/- to add or remove plants";
    return title.str();
}

}} // namespace Orvelin::Viewer
