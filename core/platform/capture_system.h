#pragma once
// What the capture thread asks of the system, as one small interface: the
// Direct3D device, the window's frame as DWM draws it, the Windows Runtime
// activation and the Direct3D wrap for it. The Windows implementation looks
// every function up at run time; a stand-in can script all of it, so the
// capture itself is shown where the system has no Windows.Graphics.Capture.
#include <windows.h>
#include <d3d11.h>
#include <dxgi.h>
#include <inspectable.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quarnel::platform {

class CaptureSystem {
public:
    virtual ~CaptureSystem() = default;
    // D3D11CreateDevice on the default adapter with BGRA support and the
    // default feature levels.
    virtual HRESULT create_device(D3D_DRIVER_TYPE type, ID3D11Device** device) = 0;
    // DwmGetWindowAttribute with DWMWA_EXTENDED_FRAME_BOUNDS.
    virtual HRESULT frame_bounds(HWND window, RECT& bounds) = 0;
    // RoGetActivationFactory of a runtime class.
    virtual HRESULT activation_factory(const wchar_t* class_name, REFIID iid, void** factory) = 0;
    // CreateDirect3D11DeviceFromDXGIDevice.
    virtual HRESULT wrap_device(IDXGIDevice* device, IInspectable** wrapped) = 0;
};

// The system's own functions. Where one of the Windows Runtime functions is
// missing (Wine, older Windows), every activation fails as for a class that
// is not there.
std::shared_ptr<CaptureSystem> windows_capture_system();

// Jobs started from now on are served through `system` (null: the Windows
// one); returns the one used before. The capture thread makes a new device
// when a job comes with another system than the one that made its device.
std::shared_ptr<CaptureSystem> replace_capture_system(std::shared_ptr<CaptureSystem> system);

// One frame of `window` through Windows.Graphics.Capture, cut to the client
// area of width x height at its offset inside the frame: BGRA rows top to
// bottom without padding. Only the low 32 bits of timeout_ms are waited.
// Runs on the calling thread; the capture thread calls it with its device.
bool capture_window_frame(CaptureSystem& system, ID3D11Device* device, HWND window, std::int32_t width,
                          std::int32_t height, std::uint64_t timeout_ms, std::vector<std::uint8_t>& pixels,
                          std::string& error);

}  // namespace quarnel::platform
