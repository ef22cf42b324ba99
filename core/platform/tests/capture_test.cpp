#include "core/platform/capture.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <tuple>

#include "core/platform/capture_system.h"
#include "core/platform/graphics_capture_abi.h"
#include "core/platform/tests/capture_standin.h"

namespace qp = quarnel::platform;
namespace wgc = quarnel::platform::wgc;
namespace standin = quarnel::platform::standin;

namespace {

constexpr std::uint64_t kCaptureLimitMs = 60000;
constexpr const char* kNotAvailable = "この Windows では、Windows.Graphics.Capture を使えない";
constexpr const char* kNoDevice = "D3D11 の装置を作れない";
constexpr const char* kTooSmall = "撮った画面が、枠の中より小さい";

// A popup window whose client area is the whole window, made on the test's
// thread; the capture only asks where it is.
class ClientWindow {
public:
    ClientWindow(int width, int height) {
        static const bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = DefWindowProcW;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"QuarnelCaptureTest";
            return RegisterClassW(&wc) != 0;
        }();
        (void)registered;
        window_ = CreateWindowExW(0, L"QuarnelCaptureTest", L"capture", WS_POPUP, 40, 40, width, height, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~ClientWindow() {
        if (window_ != nullptr) DestroyWindow(window_);
    }
    HWND get() const { return window_; }

private:
    HWND window_ = nullptr;
};

// A device as the capture thread makes one: hardware, else WARP.
ID3D11Device* make_device() {
    for (D3D_DRIVER_TYPE type : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}) {
        ID3D11Device* device = nullptr;
        if (SUCCEEDED(qp::windows_capture_system()->create_device(type, &device)) && device != nullptr) return device;
    }
    return nullptr;
}

struct Device {
    ID3D11Device* p = make_device();
    ~Device() {
        if (p != nullptr) p->Release();
    }
};

// Far longer than a capture takes, even on a busy machine; ends once done.
bool wait_done(const qp::CaptureTask& task) {
    const ULONGLONG until = GetTickCount64() + 120000;
    while (!task.done() && GetTickCount64() < until) Sleep(10);
    return task.done();
}

// One capture through the capture thread: its error text, empty on success.
std::string capture_once(HWND window, std::int32_t width, std::int32_t height,
                         std::vector<std::uint8_t>* pixels = nullptr) {
    std::string error;
    auto task = qp::start_window_capture(window, width, height, kCaptureLimitMs, error);
    if (!task) return error;
    if (!wait_done(*task)) return "no answer";
    std::vector<std::uint8_t> taken;
    task->take_result(pixels != nullptr ? *pixels : taken, error);
    return error;
}

// Every runtime object released, and the closable ones closed the other way
// round from how they were made.
void expect_all_closed(const standin::Ledger& l) {
    EXPECT_EQ(l.objects_alive, 0);
    std::vector<std::string> closable;
    for (const std::string& kind : l.made)
        if (kind == "frame" || kind == "session" || kind == "pool" || kind == "device") closable.push_back(kind);
    EXPECT_EQ(l.closed, std::vector<std::string>(closable.rbegin(), closable.rend()));
}

// Installs a stand-in for the capture thread and puts the system's own back.
struct UseStandIn {
    std::shared_ptr<standin::CaptureStandIn> standin;
    explicit UseStandIn(standin::Script script) : standin(std::make_shared<standin::CaptureStandIn>(std::move(script))) {
        qp::replace_capture_system(standin);
    }
    ~UseStandIn() { qp::replace_capture_system(nullptr); }
};

// The slot of a virtual method: g++ keeps a pointer to a virtual member as
// one plus its byte offset in the table.
template <typename C, typename F>
std::size_t slot_of(F C::*method) {
    struct {
        std::uintptr_t ptr;
        std::ptrdiff_t adjust;
    } raw;
    static_assert(sizeof raw == sizeof method);
    std::memcpy(&raw, &method, sizeof raw);
    return (raw.ptr - 1) / sizeof(void*);
}

std::string guid_text(const GUID& g) {
    char text[40];
    std::snprintf(text, sizeof text, "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                  g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

}  // namespace

TEST(Capture, RefusesMissingWindowsAtOnce) {
    std::string error;
    EXPECT_FALSE(qp::start_window_capture(nullptr, 10, 10, kCaptureLimitMs, error));
    EXPECT_EQ(error, "撮るウィンドウがない");
    HWND w = CreateWindowExW(0, L"STATIC", L"x", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    error.clear();
    EXPECT_FALSE(qp::start_window_capture(w, 0, 10, kCaptureLimitMs, error));
    EXPECT_EQ(error, "撮るウィンドウがない");
    DestroyWindow(w);
    error.clear();
    EXPECT_FALSE(qp::start_window_capture(w, 10, 10, kCaptureLimitMs, error));
    EXPECT_EQ(error, "撮るウィンドウがない");
}

// A wrong id or slot would only show on a Windows that has the classes.
TEST(CaptureLayer, IdsAndSlotsAreThePublishedOnes) {
    const std::pair<GUID, const char*> ids[] = {
        {wgc::kIidClosable, "30D5A829-7FA4-4026-83BB-D75BAE4EA99E"},
        {wgc::kIidDirect3DDevice, "A37624AB-8D5F-4650-9D3E-9EAE3D9BC670"},
        {wgc::kIidDirect3DSurface, "0BF4A146-13C1-4694-BEE3-7ABF15EAF586"},
        {wgc::kIidDxgiInterfaceAccess, "A9B3D012-3DF2-4EE3-B8D1-8695F457D3C1"},
        {wgc::kIidCaptureSessionStatics, "2224A540-5974-49AA-B232-0882536F4CB5"},
        {wgc::kIidCaptureItemInterop, "3628E81B-3CAC-4C60-B7F4-23CE0E0C3356"},
        {wgc::kIidCaptureItem, "79C3F95B-31F7-4EC2-A464-632EF5D30760"},
        {wgc::kIidCaptureSession, "814E42A9-F70F-4AD7-939B-FDDCC6EB880D"},
        {wgc::kIidCaptureSession2, "2C39AE40-7D2E-5044-804E-8B6799D4CF9E"},
        {wgc::kIidCaptureSession3, "F2CDD966-22AE-5EA1-9596-3A289344C3BE"},
        {wgc::kIidCaptureFrame, "FA50C623-38DA-4B32-ACF3-FA9734AD800E"},
        {wgc::kIidFramePool, "24EB6D22-1975-422E-82E7-780DBD8DDF24"},
        {wgc::kIidFramePoolStatics2, "589B103F-6BBC-5DF5-A991-02E28B3B66D5"},
    };
    for (const auto& [id, text] : ids) EXPECT_EQ(guid_text(id), text);

    // IUnknown has slots 0-2, IInspectable 3-5.
    const std::tuple<const char*, std::size_t, std::size_t> slots[] = {
        {"IClosable::Close", slot_of(&wgc::IClosable::Close), 6},
        {"IDirect3DDevice::Trim", slot_of(&wgc::IDirect3DDevice::Trim), 6},
        {"IDirect3DSurface::get_Description", slot_of(&wgc::IDirect3DSurface::get_Description), 6},
        {"IDirect3DDxgiInterfaceAccess::GetInterface", slot_of(&wgc::IDirect3DDxgiInterfaceAccess::GetInterface), 3},
        {"IGraphicsCaptureSessionStatics::IsSupported", slot_of(&wgc::IGraphicsCaptureSessionStatics::IsSupported), 6},
        {"IGraphicsCaptureItemInterop::CreateForWindow", slot_of(&wgc::IGraphicsCaptureItemInterop::CreateForWindow), 3},
        {"IGraphicsCaptureItemInterop::CreateForMonitor", slot_of(&wgc::IGraphicsCaptureItemInterop::CreateForMonitor), 4},
        {"IGraphicsCaptureItem::get_Size", slot_of(&wgc::IGraphicsCaptureItem::get_Size), 7},
        {"IGraphicsCaptureItem::remove_Closed", slot_of(&wgc::IGraphicsCaptureItem::remove_Closed), 9},
        {"IGraphicsCaptureSession::StartCapture", slot_of(&wgc::IGraphicsCaptureSession::StartCapture), 6},
        {"IGraphicsCaptureSession2::put_IsCursorCaptureEnabled",
         slot_of(&wgc::IGraphicsCaptureSession2::put_IsCursorCaptureEnabled), 7},
        {"IGraphicsCaptureSession3::put_IsBorderRequired", slot_of(&wgc::IGraphicsCaptureSession3::put_IsBorderRequired),
         7},
        {"IDirect3D11CaptureFrame::get_Surface", slot_of(&wgc::IDirect3D11CaptureFrame::get_Surface), 6},
        {"IDirect3D11CaptureFrame::get_ContentSize", slot_of(&wgc::IDirect3D11CaptureFrame::get_ContentSize), 8},
        {"IDirect3D11CaptureFramePool::TryGetNextFrame", slot_of(&wgc::IDirect3D11CaptureFramePool::TryGetNextFrame), 7},
        {"IDirect3D11CaptureFramePool::CreateCaptureSession",
         slot_of(&wgc::IDirect3D11CaptureFramePool::CreateCaptureSession), 10},
        {"IDirect3D11CaptureFramePool::get_DispatcherQueue",
         slot_of(&wgc::IDirect3D11CaptureFramePool::get_DispatcherQueue), 11},
        {"IDirect3D11CaptureFramePoolStatics2::CreateFreeThreaded",
         slot_of(&wgc::IDirect3D11CaptureFramePoolStatics2::CreateFreeThreaded), 6},
    };
    for (const auto& [name, declared, published] : slots) EXPECT_EQ(declared, published) << name;
}

// The client area sits 7 pixels right of and 5 below the frame's corner, in a
// frame texture of an odd width far wider than the client area: the rows are
// read at the mapping's pitch, from the offset on.
TEST(CaptureFrame, CropsTheClientAreaAtItsOffset) {
    Device device;
    if (device.p == nullptr) GTEST_SKIP() << "no Direct3D 11 device here (no display)";
    ClientWindow window(60, 40);
    standin::Script script;
    script.client_offset = POINT{7, 5};
    script.texture = {101, 77};
    script.empty_polls = 3;
    standin::CaptureStandIn system(script);
    std::vector<std::uint8_t> pixels;
    std::string error;
    ASSERT_TRUE(qp::capture_window_frame(system, device.p, window.get(), 60, 40, 1000, pixels, error)) << error;
    EXPECT_TRUE(error.empty()) << error;
    ASSERT_EQ(pixels.size(), 60u * 40u * 4u);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            const std::uint32_t expected = standin::coordinate_pattern(x + 7, y + 5);
            std::uint32_t got;
            std::memcpy(&got, &pixels[(static_cast<std::size_t>(y) * 60 + x) * 4], 4);
            ASSERT_EQ(got, expected) << "at " << x << ", " << y;
        }

    const standin::Ledger l = system.ledger();
    // A free-threaded pool of one BGRA buffer of the item's size (the frame
    // bounds: the client area with its margins), on the job's device.
    EXPECT_TRUE(l.pool_free_threaded);
    EXPECT_EQ(l.pool_format, 87);
    EXPECT_EQ(l.pool_buffers, 1);
    EXPECT_EQ(l.pool_size.Width, 74);
    EXPECT_EQ(l.pool_size.Height, 50);
    EXPECT_EQ(l.pool_device, static_cast<const void*>(device.p));
    EXPECT_EQ(l.cursor, std::optional<bool>(false));
    EXPECT_EQ(l.border, std::optional<bool>(false));
    EXPECT_EQ(l.polls, 4);
    expect_all_closed(l);
}

TEST(CaptureFrame, UsableSizeIsTheSmallerOfTextureAndContent) {
    Device device;
    if (device.p == nullptr) GTEST_SKIP() << "no Direct3D 11 device here (no display)";
    ClientWindow window(60, 40);
    struct Case {
        const char* name;
        wgc::SizeInt32 texture, content;
        bool ok;
    };
    // The client area needs 4 + 60 columns and 3 + 40 rows.
    const Case cases[] = {
        {"exact fit", {64, 43}, {64, 43}, true},
        {"content one column short", {100, 100}, {63, 43}, false},
        {"content one row short", {100, 100}, {64, 42}, false},
        {"texture one column short", {63, 100}, {100, 100}, false},
        {"texture one row short", {100, 42}, {100, 100}, false},
        {"content smaller than the client area itself", {100, 100}, {30, 20}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standin::Script script;
        script.client_offset = POINT{4, 3};
        script.texture = c.texture;
        script.content = c.content;
        standin::CaptureStandIn system(script);
        std::vector<std::uint8_t> pixels;
        std::string error;
        EXPECT_EQ(qp::capture_window_frame(system, device.p, window.get(), 60, 40, 1000, pixels, error), c.ok);
        EXPECT_EQ(error, c.ok ? "" : kTooSmall);
        if (c.ok) {
            std::uint32_t last;
            std::memcpy(&last, &pixels[pixels.size() - 4], 4);
            EXPECT_EQ(last, standin::coordinate_pattern(63, 42));
        }
        expect_all_closed(system.ledger());
    }
}

TEST(CaptureFrame, EveryFailureNamesItsCauseAndClosesWhatWasMade) {
    Device device;
    if (device.p == nullptr) GTEST_SKIP() << "no Direct3D 11 device here (no display)";
    ClientWindow window(60, 40);
    struct Case {
        const char* name;
        std::function<void(standin::Script&)> set;
        std::uint64_t timeout_ms;
        std::string error;
    };
    const auto failing = [](const char* call, HRESULT hr) {
        return [call, hr](standin::Script& s) {
            s.fail_call = call;
            s.fail_hr = hr;
        };
    };
    const Case cases[] = {
        {"no runtime classes", [](standin::Script& s) { s.classes_missing = true; }, 1000, kNotAvailable},
        {"not supported", [](standin::Script& s) { s.supported = false; }, 1000, kNotAvailable},
        {"no frame bounds", [](standin::Script& s) { s.frame_bounds_fail = true; }, 1000, "枠の位置を聞けない"},
        {"client left of the frame", [](standin::Script& s) { s.client_offset = POINT{-1, 0}; }, 1000,
         "枠の中の位置がおかしい"},
        {"client above the frame", [](standin::Script& s) { s.client_offset = POINT{0, -1}; }, 1000,
         "枠の中の位置がおかしい"},
        {"IsSupported fails", failing("IsSupported", E_UNEXPECTED), 1000,
         "Windows.Graphics.Capture で撮れない（0x8000FFFF）"},
        {"device wrap fails", failing("CreateDirect3D11DeviceFromDXGIDevice", E_INVALIDARG), 1000,
         "Windows.Graphics.Capture で撮れない（0x80070057）"},
        {"item interop missing", failing("activate GraphicsCaptureItem", E_NOINTERFACE), 1000,
         "Windows.Graphics.Capture で撮れない（0x80004002）"},
        {"item refused", failing("CreateForWindow", E_ACCESSDENIED), 1000,
         "Windows.Graphics.Capture で撮れない（0x80070005）"},
        {"item size fails", failing("get_Size", E_FAIL), 1000, "Windows.Graphics.Capture で撮れない（0x80004005）"},
        {"pool statics missing", failing("activate Direct3D11CaptureFramePool", E_NOINTERFACE), 1000,
         "Windows.Graphics.Capture で撮れない（0x80004002）"},
        {"pool refused", failing("CreateFreeThreaded", E_OUTOFMEMORY), 1000,
         "Windows.Graphics.Capture で撮れない（0x8007000E）"},
        {"session refused", failing("CreateCaptureSession", E_FAIL), 1000,
         "Windows.Graphics.Capture で撮れない（0x80004005）"},
        {"no cursor switch", [](standin::Script& s) { s.has_cursor_switch = false; }, 1000,
         "Windows.Graphics.Capture で撮れない（0x80004002）"},
        {"cursor switch refused", failing("put_IsCursorCaptureEnabled", E_ACCESSDENIED), 1000,
         "Windows.Graphics.Capture で撮れない（0x80070005）"},
        {"no border switch", [](standin::Script& s) { s.has_border_switch = false; }, 1000,
         "Windows.Graphics.Capture で撮れない（0x80004002）"},
        {"border switch refused", failing("put_IsBorderRequired", E_ACCESSDENIED), 1000,
         "Windows.Graphics.Capture で撮れない（0x80070005）"},
        {"start refused", failing("StartCapture", E_FAIL), 1000, "Windows.Graphics.Capture で撮れない（0x80004005）"},
        {"frame poll fails", failing("TryGetNextFrame", DXGI_ERROR_DEVICE_REMOVED), 1000,
         "Windows.Graphics.Capture で撮れない（0x887A0005）"},
        {"content size fails", failing("get_ContentSize", E_FAIL), 1000,
         "Windows.Graphics.Capture で撮れない（0x80004005）"},
        {"surface fails", failing("get_Surface", E_FAIL), 1000, "Windows.Graphics.Capture で撮れない（0x80004005）"},
        {"texture refused", failing("GetInterface", E_NOINTERFACE), 1000,
         "Windows.Graphics.Capture で撮れない（0x80004002）"},
        {"something throws", [](standin::Script& s) { s.throw_call = "get_ContentSize"; }, 1000,
         "Windows.Graphics.Capture で撮る途中で、誤りが起きた"},
        // Only the low 32 bits of the time-out are waited, and named.
        {"no frame in time", [](standin::Script& s) { s.empty_polls = -1; }, (std::uint64_t{1} << 32) + 30,
         "Windows.Graphics.Capture の画面が届かない（30 ミリ秒）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        standin::Script script;
        c.set(script);
        standin::CaptureStandIn system(script);
        std::vector<std::uint8_t> pixels;
        std::string error;
        EXPECT_FALSE(qp::capture_window_frame(system, device.p, window.get(), 60, 40, c.timeout_ms, pixels, error));
        EXPECT_EQ(error, c.error);
        expect_all_closed(system.ledger());
    }
}

TEST(CaptureWorker, JobsRunInOrderAndHandOverTheirPixels) {
    UseStandIn use(standin::Script{});
    ClientWindow window(60, 40);
    qp::warm_up_capture();
    std::string error;
    auto first = qp::start_window_capture(window.get(), 60, 40, kCaptureLimitMs, error);
    ASSERT_TRUE(first) << error;
    auto second = qp::start_window_capture(window.get(), 30, 20, kCaptureLimitMs, error);
    ASSERT_TRUE(second) << error;
    auto too_big = qp::start_window_capture(window.get(), 500, 500, kCaptureLimitMs, error);
    ASSERT_TRUE(too_big) << error;
    ASSERT_TRUE(wait_done(*too_big));
    // Jobs run in order: the first two are finished once the third is.
    EXPECT_TRUE(first->done());
    EXPECT_TRUE(second->done());

    std::vector<std::uint8_t> pixels{1, 2, 3};
    std::string job_error;
    if (!first->take_result(pixels, job_error) && job_error == kNoDevice)
        GTEST_SKIP() << "no Direct3D 11 device here (no display)";
    ASSERT_TRUE(job_error.empty()) << job_error;
    ASSERT_EQ(pixels.size(), 60u * 40u * 4u);
    std::uint32_t corner;
    std::memcpy(&corner, &pixels[pixels.size() - 4], 4);
    EXPECT_EQ(corner, standin::coordinate_pattern(59, 39));
    ASSERT_TRUE(second->take_result(pixels, job_error)) << job_error;
    EXPECT_EQ(pixels.size(), 30u * 20u * 4u);

    // A failed job leaves the caller's pixels as they were.
    std::vector<std::uint8_t> kept{9};
    EXPECT_FALSE(too_big->take_result(kept, job_error));
    EXPECT_EQ(job_error, kTooSmall);
    EXPECT_EQ(kept, std::vector<std::uint8_t>{9});

    // A task dropped before its job ends does not stop the worker.
    {
        auto dropped = qp::start_window_capture(window.get(), 10, 10, kCaptureLimitMs, error);
        ASSERT_TRUE(dropped);
    }
    EXPECT_EQ(capture_once(window.get(), 10, 10), "");
    const standin::Ledger l = use.standin->ledger();
    // One device served the warm-up and every job.
    EXPECT_TRUE(l.devices_asked == std::vector<D3D_DRIVER_TYPE>{D3D_DRIVER_TYPE_HARDWARE} ||
                l.devices_asked == (std::vector<D3D_DRIVER_TYPE>{D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}))
        << l.devices_asked.size();
    expect_all_closed(l);
}

TEST(CaptureWorker, HardwareThenWarpAndARemovedDeviceIsReplaced) {
    standin::Script script;
    script.hardware_fails = true;
    script.proxy_devices = true;
    UseStandIn use(script);
    ClientWindow window(60, 40);
    const auto capture = [&] { return capture_once(window.get(), 60, 40); };
    const std::string first = capture();
    if (first == kNoDevice) GTEST_SKIP() << "no WARP device here (no display)";
    EXPECT_EQ(first, "");
    EXPECT_EQ(use.standin->ledger().devices_asked,
              (std::vector<D3D_DRIVER_TYPE>{D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}));
    EXPECT_EQ(capture(), "");
    EXPECT_EQ(use.standin->ledger().devices_asked.size(), 2u) << "a healthy device is kept";

    use.standin->remove_devices();
    EXPECT_EQ(capture(), "");
    const standin::Ledger l = use.standin->ledger();
    EXPECT_EQ(l.devices_asked, (std::vector<D3D_DRIVER_TYPE>{D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP,
                                                             D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}));
    EXPECT_EQ(l.devices_alive, 1) << "the removed device is released";
    expect_all_closed(l);
}

// The end of the work that took pictures releases the device (no graphics
// device outlives it), and a later capture starts the thread again.
TEST(CaptureWorker, EndingReleasesTheDeviceAndALaterJobStartsAgain) {
    standin::Script script;
    script.proxy_devices = true;
    UseStandIn use(script);
    ClientWindow window(60, 40);
    const std::string first = capture_once(window.get(), 60, 40);
    if (first == kNoDevice) GTEST_SKIP() << "no Direct3D 11 device here (no display)";
    EXPECT_EQ(first, "");
    EXPECT_EQ(use.standin->ledger().devices_alive, 1);
    qp::end_capture();
    EXPECT_EQ(use.standin->ledger().devices_alive, 0);
    qp::end_capture();  // nothing left to end

    EXPECT_EQ(capture_once(window.get(), 60, 40), "");
    const std::size_t asked = use.standin->ledger().devices_asked.size();
    EXPECT_GE(asked, 2u) << "a new thread makes a new device";
    EXPECT_EQ(use.standin->ledger().devices_alive, 1);
    qp::end_capture();
    EXPECT_EQ(use.standin->ledger().devices_alive, 0);
    expect_all_closed(use.standin->ledger());
}

TEST(CaptureWorker, WithoutAnyDeviceTheWarmUpIsSilentAndTheJobSaysSo) {
    standin::Script script;
    script.hardware_fails = true;
    script.warp_fails = true;
    UseStandIn use(script);
    ClientWindow window(60, 40);
    qp::warm_up_capture();
    EXPECT_EQ(capture_once(window.get(), 60, 40), kNoDevice);
    // The warm-up tried both kinds, and so did the job.
    EXPECT_EQ(use.standin->ledger().devices_asked,
              (std::vector<D3D_DRIVER_TYPE>{D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP, D3D_DRIVER_TYPE_HARDWARE,
                                            D3D_DRIVER_TYPE_WARP}));
    EXPECT_TRUE(use.standin->ledger().made.empty());
}

// The system's own functions: under Wine there is no Windows.Graphics.Capture,
// and the job says so instead of copying the window some other way.
TEST(CaptureWorker, TheSystemsOwnCaptureSaysWhereItIsMissing) {
    qp::replace_capture_system(nullptr);
    ClientWindow window(60, 40);
    ShowWindow(window.get(), SW_SHOWNOACTIVATE);
    std::vector<std::uint8_t> pixels;
    const std::string error = capture_once(window.get(), 60, 40, &pixels);
    if (error.empty()) {
        EXPECT_EQ(pixels.size(), 60u * 40u * 4u);
        return;
    }
    if (error == kNoDevice) GTEST_SKIP() << "no Direct3D 11 device here (no display)";
    const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    if (wine) EXPECT_EQ(error, kNotAvailable);
    else EXPECT_FALSE(error.empty());
}
