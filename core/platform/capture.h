#pragma once
// Pictures of windows for the supervisor, taken through Windows.Graphics.Capture
// on one capture thread per process. Callers never block: a capture is queued
// and polled. The supervisor never copies another process's window with GDI:
// where this system has no Windows.Graphics.Capture the job fails with its
// reason, and the runner takes the picture of its own window itself.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quarnel::platform {

class CaptureTask {
public:
    virtual ~CaptureTask() = default;
    // True once the job is finished; never waits.
    virtual bool done() const = 0;
    // Only after done(): the job's error text into `error`, the pixels (BGRA,
    // rows top to bottom, width x height x 4 bytes) into `pixels` on success.
    virtual bool take_result(std::vector<std::uint8_t>& pixels, std::string& error) = 0;
};

// `window` is an HWND; width and height are the client area in physical pixels.
std::unique_ptr<CaptureTask> start_window_capture(void* window, std::int32_t width, std::int32_t height,
                                                  std::uint64_t timeout_ms, std::string& error);
// Starts the capture thread and its device early; failures are silent.
void warm_up_capture();
// Ends the capture thread once its jobs are done and releases its device, so
// that no graphics device outlives the work that needed it; a later capture
// starts them again.
void end_capture();

}  // namespace quarnel::platform
