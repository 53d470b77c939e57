#pragma once
// The viewer's arithmetic apart from GL and GLUT: random placement, the orbit camera, the
// field of view, the frame-time history and the window title.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace Orvelin { namespace Viewer {

// The classic C run-time generator: values 0 to 32767, seeded with 1. glibc's rand() reaches
// 2^31 - 1, which would put plants far outside the ground square.
class Rand15
{
public:
    int Next()
    {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7fffu);
    }

private:
    std::uint32_t state = 1;
};

// r in 0..32767 to [-halfSize, halfSize].
float RandomCoordinate(int r, float halfSize);
// r in 0..32767 to [0, 2 pi].
float RandomAngle(int r);
// Column-major placement at (x, y, 0) turned by angle about z.
void PlacementMatrix(float x, float y, float angle, float matrix[16]);

struct OrbitCamera
{
    float azimuth = 0.0f;
    float elevation = 0.0f;
    float zOffset = 0.0f;
    float distance = 3.0f;

    // A drag of (dx, dy) pixels with button held: 2 zooms, 1 raises the scene, others orbit.
    void Drag(int button, int dx, int dy);
    void Eye(float eye[3]) const;
};

// Largest elevation either way (about 85.5 degrees).
extern const float kMaxElevation;

// 2 atan(tan(fovY / 2) w / h).
float HorizontalFieldOfView(float fieldOfViewY, int width, int height);

// Draw times of the last 60 frames.
class FrameTimes
{
public:
    static const std::size_t kFrames = 60;
    FrameTimes() : times(kFrames, 0.0) {}
    void Add(double seconds);
    // Frames per second over the history (infinite before any frame).
    double Rate() const { return 1.0 / (sum / static_cast<double>(times.size())); }

private:
    std::deque<double> times;
    double sum = 0.0;
};

std::string TitleText(int instanceCount, double rate);

}} // namespace Orvelin::Viewer
