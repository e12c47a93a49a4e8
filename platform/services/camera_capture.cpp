#include "platform/services/camera_capture.h"

#include <algorithm>

#include "platform/foundation/environment.h"
#include "platform/graphics/canvas.h"
#include "platform/services/media_capture.h"

namespace pf::services {

namespace {

struct CameraState {
    gfx::Image back, front;
    double startDelay = 0, stillDelay = 0;
    int running = 0;
};

CameraState& state() { return Environment::current().get<CameraState>(); }

// What nothing set shows: a plain grey picture of a camera's shape.
gfx::Image plainScene() {
    static const gfx::Image grey = gfx::solidImage({640, 480}, {0.35, 0.35, 0.35, 1}).valueOr(gfx::Image());
    return grey;
}

// The preview: the current camera's picture filling the view (cut at the sides it overflows), the front camera's
// mirrored; black while the session is stopped.
class PreviewView : public ui::View {
public:
    explicit PreviewView(const CameraCapture& camera) : camera_(&camera) {}
    void detach() { camera_ = nullptr; }

    void draw(gfx::Canvas& canvas) const override {
        const double w = bounds().width(), h = bounds().height();
        canvas.fillRect({0, 0, w, h}, {0, 0, 0, 1});
        if (!camera_ || !camera_->isRunning()) return;
        gfx::Image seen = CameraCapture::scene(camera_->position());
        if (camera_->position() == CameraCapture::Position::Front)
            seen = seen.withOrientation(gfx::Orientation::UpMirrored);
        const gfx::Size size = seen.size();
        if (!(size.width > 0) || !(size.height > 0) || !(w > 0) || !(h > 0)) return;
        const double s = std::max(w / size.width, h / size.height);
        canvas.save();
        canvas.clipRect({0, 0, w, h});
        canvas.drawImage(seen, {(w - size.width * s) / 2, (h - size.height * s) / 2, size.width * s, size.height * s});
        canvas.restore();
    }

private:
    const CameraCapture* camera_;  // none once the camera has gone: a view left behind draws black
};

}  // namespace

CameraCapture::CameraCapture() : preview_(std::make_shared<PreviewView>(*this)) {
    preview_->setUserInteractionEnabled(false);
    preview_->setAccessibilityLabel("相机画面");
}

CameraCapture::~CameraCapture() {
    setRunning(false);
    std::static_pointer_cast<PreviewView>(preview_)->detach();
    preview_->removeFromSuperview();
}

void CameraCapture::embedPreview(ui::View& container) {
    preview_->setFrame({0, 0, container.bounds().width(), container.bounds().height()});
    container.insertSubview(preview_, 0);
}

void CameraCapture::start() {
    if (running_ || starting_.isPending()) return;
    // A missing or refused camera never delivers a picture.
    if (!Camera::isAvailable() || !mayOpen(Camera::authorizationStatus())) return;
    starting_ = RunLoop::main().after(Seconds(state().startDelay), [this] {
        setRunning(true);
        preview_->setNeedsDisplay();
    });
}

void CameraCapture::stop() {
    starting_.cancel();
    capturing_.cancel();
    still_ = gfx::Image();
    setRunning(false);
    preview_->setNeedsDisplay();
}

void CameraCapture::switchCamera() {
    position_ = position_ == Position::Back ? Position::Front : Position::Back;
    preview_->setNeedsDisplay();
}

void CameraCapture::captureStill() {
    if (!running_) return;
    // What the camera in use sees now; it comes back a little later.
    capturing_ = RunLoop::main().after(Seconds(state().stillDelay), [this, seen = scene(position_)] { still_ = seen; });
}

void CameraCapture::setRunning(bool running) {
    if (running == running_) return;
    running_ = running;
    state().running += running ? 1 : -1;
}

void CameraCapture::setScene(const gfx::Image& back, const gfx::Image& front) {
    state().back = back;
    state().front = front;
}

gfx::Image CameraCapture::scene(Position position) {
    const gfx::Image& seen = position == Position::Front ? state().front : state().back;
    return seen ? seen : plainScene();
}

void CameraCapture::setDelays(double startSeconds, double stillSeconds) {
    state().startDelay = std::max(0.0, startSeconds);
    state().stillDelay = std::max(0.0, stillSeconds);
}

bool CameraCapture::anyRunning() { return state().running > 0; }

}  // namespace pf::services
