#pragma once
// A scripted stand-in for what the window capture asks of the system: the
// Windows Runtime objects of Windows.Graphics.Capture (statics, item, frame
// pool, session, frame, surface, the wrapped device) implemented here over
// the interfaces of our own layer, handing out a real Direct3D 11 texture
// painted with a known pattern. Wine has no Windows.Graphics.Capture, so the
// capture's own steps run here against this.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/capture_system.h"
#include "core/platform/graphics_capture_abi.h"

namespace quarnel::platform::standin {

// The frame texture's pixel at (x, y), as 0xAARRGGBB.
using FramePattern = std::function<std::uint32_t(int x, int y)>;

// Distinct in every one of its 256 x 256 first pixels, opaque.
std::uint32_t coordinate_pattern(int x, int y);

struct Script {
    // Devices: each kind may be refused; `proxy_devices` hands out devices
    // whose removal the test switches on with `CaptureStandIn::remove_devices`.
    bool hardware_fails = false;
    bool warp_fails = false;
    bool proxy_devices = false;
    // Where the client area sits inside the frame bounds (frame = client
    // origin minus this); absent: the window rectangle, as DWM reports it
    // for a window without invisible borders.
    std::optional<POINT> client_offset;
    bool frame_bounds_fail = false;
    // The runtime classes.
    bool classes_missing = false;
    bool supported = true;
    // The named call answers `fail_hr`; `throw_call` throws instead.
    std::string fail_call;
    HRESULT fail_hr = E_FAIL;
    std::string throw_call;
    bool has_cursor_switch = true;
    bool has_border_switch = true;
    // Polls of TryGetNextFrame that give no frame first; -1: never a frame.
    int empty_polls = 0;
    // The item's size (0 x 0: the frame bounds' size), the frame texture's
    // (0 x 0: the item's) and the frame's content size (0 x 0: the texture's).
    wgc::SizeInt32 item{0, 0};
    wgc::SizeInt32 texture{0, 0};
    wgc::SizeInt32 content{0, 0};
    FramePattern pattern = coordinate_pattern;
};

// What the capture did with the stand-in.
struct Ledger {
    std::vector<D3D_DRIVER_TYPE> devices_asked;
    int devices_alive = 0;  // proxies only
    int objects_alive = 0;  // runtime objects
    std::vector<std::string> made;    // runtime objects, in order
    std::vector<std::string> closed;  // runtime objects closed, in order
    std::vector<std::string> calls;
    std::optional<bool> cursor;
    std::optional<bool> border;
    std::int32_t pool_format = 0;
    std::int32_t pool_buffers = 0;
    wgc::SizeInt32 pool_size{0, 0};
    bool pool_free_threaded = false;
    // The Direct3D device behind the runtime device the pool was made with.
    const void* pool_device = nullptr;
    int polls = 0;
};

class CaptureStandIn final : public CaptureSystem {
public:
    explicit CaptureStandIn(Script script);
    ~CaptureStandIn() override;

    HRESULT create_device(D3D_DRIVER_TYPE type, ID3D11Device** device) override;
    HRESULT frame_bounds(HWND window, RECT& bounds) override;
    HRESULT activation_factory(const wchar_t* class_name, REFIID iid, void** factory) override;
    HRESULT wrap_device(IDXGIDevice* device, IInspectable** wrapped) override;

    // A copy, taken under the stand-in's lock.
    Ledger ledger() const;
    // Devices handed out so far and later report themselves removed.
    void remove_devices();

    // Shared with the stand-in's objects, which may outlive it.
    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace quarnel::platform::standin
