// The live camera stand-in: a capture session with a preview to embed in a screen's view, start and stop, the
// front and back cameras, and still pictures. What the cameras "see" is a picture for each of them, set by the
// test or the simulator (setScene); none set, they see a plain grey picture.
//
// As on a handset, nothing is instant: a started session runs only once the run loop has turned (or after the
// start delay, setDelays), and a still picture asked for arrives the same way, later than asked. The preview shows
// the current camera's picture while the session runs, the front camera's mirrored as a mirror would show it; the
// stills are the pictures as the camera sees them. Stopping drops the still and any picture still to come.
// Whether the camera may be used at all is Camera's (media_capture.h): a session on a camera that is missing or
// refused never runs.
// Main thread only.
#pragma once

#include <memory>

#include "platform/foundation/run_loop.h"
#include "platform/graphics/image.h"
#include "platform/ui/view.h"

namespace pf::services {

class CameraCapture {
public:
    enum class Position { Back, Front };

    CameraCapture();
    ~CameraCapture();
    CameraCapture(const CameraCapture&) = delete;
    CameraCapture& operator=(const CameraCapture&) = delete;

    // The live picture, framed to fill `container` and added to it (once; a later call moves it).
    void embedPreview(ui::View& container);
    const std::shared_ptr<ui::View>& previewView() const { return preview_; }

    void start();
    // Stops the session and drops its picture.
    void stop();
    bool isRunning() const { return running_; }

    // The camera in use (the current input device's position); the back one at first.
    Position position() const { return position_; }
    void switchCamera();

    // Asks for a still picture of what the current camera sees; it arrives later (a running session only).
    void captureStill();
    // The last still that arrived; none before one arrives or after stop.
    const gfx::Image& stillImage() const { return still_; }

    // What the cameras see: one picture for each, or the same for both. An empty picture: the plain grey one.
    static void setScene(const gfx::Image& back, const gfx::Image& front);
    static void setScene(const gfx::Image& both) { setScene(both, both); }
    static gfx::Image scene(Position position);
    // How long a start and a still take; 0 (the default) is the next turn of the run loop.
    static void setDelays(double startSeconds, double stillSeconds);
    // Whether some session runs now: the simulator's photo goes to the live camera then.
    static bool anyRunning();

private:
    void setRunning(bool running);

    std::shared_ptr<ui::View> preview_;
    Position position_ = Position::Back;
    bool running_ = false;
    gfx::Image still_;
    ScheduledTask starting_, capturing_;
};

}  // namespace pf::services
