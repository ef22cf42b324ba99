#include "core/platform/capture.h"

#include <windows.h>
#include <d3d11.h>
#include <dwmapi.h>
#include <objbase.h>

#include <condition_variable>
#include <cstring>
#include <iterator>
#include <deque>
#include <mutex>

#include "core/platform/system_function.h"

namespace quarnel::platform {
namespace {

constexpr const char* kNoWindow = "撮るウィンドウがない";
constexpr const char* kNoThread = "撮るためのスレッドを使えない";
constexpr const char* kNoWinRt = "作業用スレッドで、WinRT を始められない";
constexpr const char* kNoDevice = "D3D11 の装置を作れない";
constexpr const char* kNoFrameBounds = "枠の位置を聞けない";
constexpr const char* kBadOffset = "枠の中の位置がおかしい";
constexpr const char* kTooSmall = "撮った画面が、枠の中より小さい";
// Where Windows.Graphics.Capture is missing (Wine, older systems) the client
// area is copied through the window's own painting instead.
constexpr const char* kPrintFailed = "ウィンドウの中身を写せない";

struct CaptureJob {
    HWND window = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint64_t timeout_ms = 0;
    std::vector<std::uint8_t> pixels;
    std::string error;
    bool ok = false;
    HANDLE done_event = nullptr;
    ~CaptureJob() {
        if (done_event != nullptr) CloseHandle(done_event);
    }
};

class WorkerCaptureTask final : public CaptureTask {
public:
    explicit WorkerCaptureTask(std::shared_ptr<CaptureJob> job) : job_(std::move(job)) {}
    bool done() const override { return WaitForSingleObject(job_->done_event, 0) == WAIT_OBJECT_0; }
    bool take_result(std::vector<std::uint8_t>& pixels, std::string& error) override {
        error = job_->error;
        if (job_->ok) pixels = std::move(job_->pixels);
        return job_->ok;
    }

private:
    std::shared_ptr<CaptureJob> job_;
};

using RoInitializeFn = HRESULT(WINAPI*)(int);
using CaptureSetThreadDpiFn = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);

bool start_apartment() {
    // The Windows Runtime apartment where the system has one; plain COM else.
    if (HMODULE combase = LoadLibraryExW(L"combase.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        if (auto ro = reinterpret_cast<RoInitializeFn>(GetProcAddress(combase, "RoInitialize")))
            return SUCCEEDED(ro(1 /* multi-threaded */));
    }
    return SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
}

bool capture_by_printing(HWND window, std::int32_t width, std::int32_t height, std::vector<std::uint8_t>& pixels,
                         std::string& error) {
    RECT client{};
    if (!GetClientRect(window, &client)) {
        error = kNoFrameBounds;
        return false;
    }
    if (client.right - client.left < width || client.bottom - client.top < height) {
        error = kTooSmall;
        return false;
    }
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (memory != nullptr && bitmap != nullptr && bits != nullptr) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        ok = PrintWindow(window, memory, PW_CLIENTONLY) != FALSE;
        GdiFlush();
        if (ok) {
            pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
            std::memcpy(pixels.data(), bits, pixels.size());
        }
        SelectObject(memory, old);
    }
    if (bitmap != nullptr) DeleteObject(bitmap);
    if (memory != nullptr) DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (!ok) error = kPrintFailed;
    return ok;
}

bool capture_window_frame(HWND window, std::int32_t width, std::int32_t height, std::vector<std::uint8_t>& pixels,
                          std::string& error) {
    RECT frame{};
    POINT origin{0, 0};
    // The drawn frame where DWM knows it (Wine's does not), else the window
    // rectangle: the client area must lie inside it either way.
    using DwmAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, PVOID, DWORD);
    static const auto dwm_attribute = system_function<DwmAttributeFn>(L"dwmapi.dll", "DwmGetWindowAttribute");
    if ((dwm_attribute == nullptr ||
         FAILED(dwm_attribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof frame))) &&
        !GetWindowRect(window, &frame)) {
        error = kNoFrameBounds;
        return false;
    }
    if (!ClientToScreen(window, &origin)) {
        error = kNoFrameBounds;
        return false;
    }
    if (origin.x - frame.left < 0 || origin.y - frame.top < 0) {
        error = kBadOffset;
        return false;
    }
    return capture_by_printing(window, width, height, pixels, error);
}

class CaptureWorker {
public:
    static CaptureWorker& instance() {
        static CaptureWorker worker;
        return worker;
    }

    bool submit(std::shared_ptr<CaptureJob> job) {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (!started_) {
                started_ = true;
                HANDLE thread = CreateThread(nullptr, 0, &CaptureWorker::main, this, 0, nullptr);
                if (thread == nullptr) {
                    started_ = false;
                    return false;
                }
                CloseHandle(thread);
            }
            queue_.push_back(std::move(job));
        }
        wake_.notify_one();
        return true;
    }

private:
    static DWORD WINAPI main(void* self) {
        static_cast<CaptureWorker*>(self)->run();
        return 0;
    }

    void run() {
        // Physical pixels throughout; Wine refuses this, which is harmless.
        if (HMODULE user = GetModuleHandleW(L"user32.dll")) {
            if (auto set = reinterpret_cast<CaptureSetThreadDpiFn>(GetProcAddress(user, "SetThreadDpiAwarenessContext")))
                set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
        }
        const bool apartment = start_apartment();
        ID3D11Device* device = nullptr;
        for (;;) {
            std::shared_ptr<CaptureJob> job;
            {
                std::unique_lock<std::mutex> hold(mutex_);
                wake_.wait(hold, [this] { return !queue_.empty(); });
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            if (device != nullptr && FAILED(device->GetDeviceRemovedReason())) {
                device->Release();
                device = nullptr;
            }
            if (device == nullptr) {
                static const auto create_device =
                    system_function<PFN_D3D11_CREATE_DEVICE>(L"d3d11.dll", "D3D11CreateDevice");
                for (D3D_DRIVER_TYPE type : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}) {
                    if (create_device != nullptr &&
                        SUCCEEDED(create_device(nullptr, type, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0,
                                                D3D11_SDK_VERSION, &device, nullptr, nullptr)))
                        break;
                    device = nullptr;
                }
            }
            if (!apartment) {
                job->ok = false;
                job->error = kNoWinRt;
            } else if (job->window == nullptr) {
                job->ok = device != nullptr;
            } else if (device == nullptr) {
                job->ok = false;
                job->error = kNoDevice;
            } else {
                try {
                    job->ok = capture_window_frame(job->window, job->width, job->height, job->pixels, job->error);
                } catch (...) {
                    job->ok = false;
                    job->error = kPrintFailed;
                }
            }
            SetEvent(job->done_event);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<CaptureJob>> queue_;
    bool started_ = false;
};

}  // namespace

namespace {

bool probe_graphics_capture() {
    using RoInit = HRESULT(WINAPI*)(int);
    using RoUninit = void(WINAPI*)();
    using CreateString = HRESULT(WINAPI*)(const wchar_t*, UINT32, void**);
    using DeleteString = HRESULT(WINAPI*)(void*);
    using GetFactory = HRESULT(WINAPI*)(void*, const GUID&, void**);
    HMODULE combase = LoadLibraryExW(L"combase.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (combase == nullptr) return false;
    auto ro_init = reinterpret_cast<RoInit>(GetProcAddress(combase, "RoInitialize"));
    auto ro_uninit = reinterpret_cast<RoUninit>(GetProcAddress(combase, "RoUninitialize"));
    auto create = reinterpret_cast<CreateString>(GetProcAddress(combase, "WindowsCreateString"));
    auto destroy = reinterpret_cast<DeleteString>(GetProcAddress(combase, "WindowsDeleteString"));
    auto factory_of = reinterpret_cast<GetFactory>(GetProcAddress(combase, "RoGetActivationFactory"));
    if (!ro_init || !ro_uninit || !create || !destroy || !factory_of) return false;
    const HRESULT started = ro_init(1);
    bool found = false;
    static const wchar_t kClass[] = L"Windows.Graphics.Capture.GraphicsCaptureSession";
    void* name = nullptr;
    if (SUCCEEDED(create(kClass, static_cast<UINT32>(std::size(kClass) - 1), &name))) {
        // IActivationFactory.
        static const GUID kFactory = {0x00000035, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
        IUnknown* factory = nullptr;
        if (SUCCEEDED(factory_of(name, kFactory, reinterpret_cast<void**>(&factory))) && factory != nullptr) {
            found = true;
            factory->Release();
        }
        destroy(name);
    }
    if (SUCCEEDED(started)) ro_uninit();
    return found;
}

DWORD WINAPI probe_thread(void* out) {
    *static_cast<bool*>(out) = probe_graphics_capture();
    return 0;
}

}  // namespace

bool graphics_capture_available() {
    // A look-up that does not end in ten seconds counts as absent; the
    // flag it writes then lives on.
    static bool found = false;
    static const bool available = [] {
        HANDLE thread = CreateThread(nullptr, 0, &probe_thread, &found, 0, nullptr);
        if (thread == nullptr) return false;
        const bool ended = WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0;
        CloseHandle(thread);
        return ended && found;
    }();
    return available;
}

std::unique_ptr<CaptureTask> start_window_capture(void* window, std::int32_t width, std::int32_t height,
                                                  std::uint64_t timeout_ms, std::string& error) {
    HWND hwnd = static_cast<HWND>(window);
    if (hwnd == nullptr || !IsWindow(hwnd) || width <= 0 || height <= 0) {
        error = kNoWindow;
        return nullptr;
    }
    auto job = std::make_shared<CaptureJob>();
    job->window = hwnd;
    job->width = width;
    job->height = height;
    job->timeout_ms = timeout_ms;
    job->done_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (job->done_event == nullptr || !CaptureWorker::instance().submit(job)) {
        error = kNoThread;
        return nullptr;
    }
    return std::make_unique<WorkerCaptureTask>(std::move(job));
}

void warm_up_capture() {
    auto job = std::make_shared<CaptureJob>();
    job->done_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (job->done_event != nullptr) CaptureWorker::instance().submit(std::move(job));
}

}  // namespace quarnel::platform
