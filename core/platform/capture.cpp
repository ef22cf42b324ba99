#include "core/platform/capture.h"

#include <windows.h>
#include <d3d11.h>
#include <dwmapi.h>
#include <objbase.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <deque>
#include <mutex>

#include "core/platform/capture_system.h"
#include "core/platform/graphics_capture_abi.h"
#include "core/platform/system_function.h"

namespace quarnel::platform {
namespace {

constexpr const char* kNoWindow = "撮るウィンドウがない";
constexpr const char* kNoThread = "撮るためのスレッドを使えない";
constexpr const char* kNoWinRt = "作業用スレッドで、WinRT を始められない";
constexpr const char* kNoDevice = "D3D11 の装置を作れない";
constexpr const char* kNotAvailable = "この Windows では、Windows.Graphics.Capture を使えない";
constexpr const char* kNoFrameBounds = "枠の位置を聞けない";
constexpr const char* kBadOffset = "枠の中の位置がおかしい";
constexpr const char* kTimedOutStart = "Windows.Graphics.Capture の画面が届かない（";
constexpr const char* kTimedOutEnd = " ミリ秒）";
constexpr const char* kTooSmall = "撮った画面が、枠の中より小さい";
constexpr const char* kFailedStart = "Windows.Graphics.Capture で撮れない（";
constexpr const char* kFailedEnd = "）";
constexpr const char* kUnexpected = "Windows.Graphics.Capture で撮る途中で、誤りが起きた";

// ---------------------------------------------------------------------------
// The system's own functions, looked up once.

class WindowsCaptureSystem final : public CaptureSystem {
public:
    WindowsCaptureSystem()
        : create_device_(system_function<PFN_D3D11_CREATE_DEVICE>(L"d3d11.dll", "D3D11CreateDevice")),
          wrap_(system_function<WrapFn>(L"d3d11.dll", "CreateDirect3D11DeviceFromDXGIDevice")),
          dwm_attribute_(system_function<DwmAttributeFn>(L"dwmapi.dll", "DwmGetWindowAttribute")),
          factory_of_(system_function<FactoryFn>(L"combase.dll", "RoGetActivationFactory")),
          create_string_(system_function<CreateStringFn>(L"combase.dll", "WindowsCreateString")),
          delete_string_(system_function<DeleteStringFn>(L"combase.dll", "WindowsDeleteString")) {}

    HRESULT create_device(D3D_DRIVER_TYPE type, ID3D11Device** device) override {
        *device = nullptr;
        if (create_device_ == nullptr) return E_NOTIMPL;
        return create_device_(nullptr, type, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0,
                              D3D11_SDK_VERSION, device, nullptr, nullptr);
    }

    HRESULT frame_bounds(HWND window, RECT& bounds) override {
        if (dwm_attribute_ == nullptr) return E_NOTIMPL;
        return dwm_attribute_(window, DWMWA_EXTENDED_FRAME_BOUNDS, &bounds, sizeof bounds);
    }

    HRESULT activation_factory(const wchar_t* class_name, REFIID iid, void** factory) override {
        *factory = nullptr;
        // Without the device wrap the runtime classes are of no use here.
        if (factory_of_ == nullptr || create_string_ == nullptr || delete_string_ == nullptr || wrap_ == nullptr)
            return REGDB_E_CLASSNOTREG;
        HSTRING name = nullptr;
        HRESULT hr = create_string_(class_name, static_cast<UINT32>(std::wcslen(class_name)), &name);
        if (FAILED(hr)) return hr;
        hr = factory_of_(name, iid, factory);
        delete_string_(name);
        return hr;
    }

    HRESULT wrap_device(IDXGIDevice* device, IInspectable** wrapped) override {
        *wrapped = nullptr;
        if (wrap_ == nullptr) return E_NOTIMPL;
        return wrap_(device, wrapped);
    }

private:
    using WrapFn = HRESULT(WINAPI*)(IDXGIDevice*, IInspectable**);
    using DwmAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, PVOID, DWORD);
    using FactoryFn = HRESULT(WINAPI*)(HSTRING, REFIID, void**);
    using CreateStringFn = HRESULT(WINAPI*)(const wchar_t*, UINT32, HSTRING*);
    using DeleteStringFn = HRESULT(WINAPI*)(HSTRING);

    PFN_D3D11_CREATE_DEVICE create_device_;
    WrapFn wrap_;
    DwmAttributeFn dwm_attribute_;
    FactoryFn factory_of_;
    CreateStringFn create_string_;
    DeleteStringFn delete_string_;
};

std::mutex g_system_mutex;
std::shared_ptr<CaptureSystem> g_system;

std::shared_ptr<CaptureSystem> current_system() {
    std::lock_guard<std::mutex> hold(g_system_mutex);
    if (!g_system) g_system = windows_capture_system();
    return g_system;
}

// ---------------------------------------------------------------------------
// One frame through Windows.Graphics.Capture.

// An owned interface reference.
template <typename T>
class RuntimeRef {
public:
    RuntimeRef() = default;
    RuntimeRef(const RuntimeRef&) = delete;
    RuntimeRef& operator=(const RuntimeRef&) = delete;
    ~RuntimeRef() {
        if (p_ != nullptr) p_->Release();
    }
    T** put() { return &p_; }
    void** put_void() { return reinterpret_cast<void**>(&p_); }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

protected:
    T* p_ = nullptr;
};

// A runtime object that must be closed: closed, then released.
template <typename T>
class ClosingRef : public RuntimeRef<T> {
public:
    ~ClosingRef() {
        if (this->p_ == nullptr) return;
        wgc::IClosable* closable = nullptr;
        if (SUCCEEDED(this->p_->QueryInterface(wgc::kIidClosable, reinterpret_cast<void**>(&closable))) &&
            closable != nullptr) {
            closable->Close();
            closable->Release();
        }
    }
};

bool runtime_failure(HRESULT hr, std::string& error) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    error = std::string(kFailedStart) + code + kFailedEnd;
    return false;
}

bool capture_fails(const char* text, std::string& error) {
    error = text;
    return false;
}

bool capture_frame(CaptureSystem& system, ID3D11Device* device, HWND window, std::int32_t width,
                   std::int32_t height, std::uint64_t timeout_ms, std::vector<std::uint8_t>& pixels,
                   std::string& error) {
    HRESULT hr;
    {
        RuntimeRef<wgc::IGraphicsCaptureSessionStatics> statics;
        if (FAILED(system.activation_factory(wgc::kGraphicsCaptureSessionClass, wgc::kIidCaptureSessionStatics,
                                             statics.put_void())) ||
            !statics)
            return capture_fails(kNotAvailable, error);
        ::boolean supported = 0;
        if (FAILED(hr = statics->IsSupported(&supported))) return runtime_failure(hr, error);
        if (!supported) return capture_fails(kNotAvailable, error);
    }

    RECT frame_rect{};
    POINT origin{0, 0};
    if (FAILED(system.frame_bounds(window, frame_rect)) || !ClientToScreen(window, &origin))
        return capture_fails(kNoFrameBounds, error);
    const std::int64_t x_offset = static_cast<std::int64_t>(origin.x) - frame_rect.left;
    const std::int64_t y_offset = static_cast<std::int64_t>(origin.y) - frame_rect.top;
    if (x_offset < 0 || y_offset < 0) return capture_fails(kBadOffset, error);

    RuntimeRef<ID3D11DeviceContext> context;
    device->GetImmediateContext(context.put());
    if (!context) return runtime_failure(E_POINTER, error);
    RuntimeRef<IDXGIDevice> dxgi;
    if (FAILED(hr = device->QueryInterface(__uuidof(IDXGIDevice), dxgi.put_void()))) return runtime_failure(hr, error);
    RuntimeRef<IInspectable> wrapped;
    if (FAILED(hr = system.wrap_device(dxgi.get(), wrapped.put()))) return runtime_failure(hr, error);
    if (!wrapped) return runtime_failure(E_POINTER, error);
    // Closed last, once the pool that draws on it is closed.
    ClosingRef<wgc::IDirect3DDevice> runtime_device;
    if (FAILED(hr = wrapped->QueryInterface(wgc::kIidDirect3DDevice, runtime_device.put_void())))
        return runtime_failure(hr, error);

    RuntimeRef<wgc::IGraphicsCaptureItem> item;
    {
        RuntimeRef<wgc::IGraphicsCaptureItemInterop> interop;
        if (FAILED(hr = system.activation_factory(wgc::kGraphicsCaptureItemClass, wgc::kIidCaptureItemInterop,
                                                  interop.put_void())))
            return runtime_failure(hr, error);
        if (!interop) return runtime_failure(E_POINTER, error);
        if (FAILED(hr = interop->CreateForWindow(window, wgc::kIidCaptureItem, item.put_void())))
            return runtime_failure(hr, error);
        if (!item) return runtime_failure(E_POINTER, error);
    }
    wgc::SizeInt32 item_size{};
    if (FAILED(hr = item->get_Size(&item_size))) return runtime_failure(hr, error);

    // Declared in this order so that they close the other way round: the
    // frame, the session, then the pool (and the device after them).
    ClosingRef<wgc::IDirect3D11CaptureFramePool> pool;
    ClosingRef<wgc::IGraphicsCaptureSession> session;
    ClosingRef<wgc::IDirect3D11CaptureFrame> frame;
    {
        RuntimeRef<wgc::IDirect3D11CaptureFramePoolStatics2> pools;
        if (FAILED(hr = system.activation_factory(wgc::kFramePoolClass, wgc::kIidFramePoolStatics2,
                                                  pools.put_void())))
            return runtime_failure(hr, error);
        if (!pools) return runtime_failure(E_POINTER, error);
        if (FAILED(hr = pools->CreateFreeThreaded(runtime_device.get(), wgc::kPixelFormatB8G8R8A8UIntNormalized, 1,
                                                  item_size, pool.put())))
            return runtime_failure(hr, error);
        if (!pool) return runtime_failure(E_POINTER, error);
    }
    if (FAILED(hr = pool->CreateCaptureSession(item.get(), session.put()))) return runtime_failure(hr, error);
    if (!session) return runtime_failure(E_POINTER, error);
    {
        // The picture shows the editor only: no cursor, no capture border.
        // Systems that cannot switch either off do not take it.
        RuntimeRef<wgc::IGraphicsCaptureSession2> cursor;
        if (FAILED(hr = session->QueryInterface(wgc::kIidCaptureSession2, cursor.put_void())) ||
            FAILED(hr = cursor->put_IsCursorCaptureEnabled(0)))
            return runtime_failure(hr, error);
        RuntimeRef<wgc::IGraphicsCaptureSession3> border;
        if (FAILED(hr = session->QueryInterface(wgc::kIidCaptureSession3, border.put_void())) ||
            FAILED(hr = border->put_IsBorderRequired(0)))
            return runtime_failure(hr, error);
    }
    if (FAILED(hr = session->StartCapture())) return runtime_failure(hr, error);

    const std::uint32_t wait_ms = static_cast<std::uint32_t>(timeout_ms);
    const ULONGLONG deadline = GetTickCount64() + wait_ms;
    for (;;) {
        if (FAILED(hr = pool->TryGetNextFrame(frame.put()))) return runtime_failure(hr, error);
        if (frame) break;
        if (GetTickCount64() >= deadline) {
            error = kTimedOutStart + std::to_string(wait_ms) + kTimedOutEnd;
            return false;
        }
        Sleep(5);
    }

    wgc::SizeInt32 content{};
    if (FAILED(hr = frame->get_ContentSize(&content))) return runtime_failure(hr, error);
    RuntimeRef<ID3D11Texture2D> texture;
    {
        RuntimeRef<wgc::IDirect3DSurface> surface;
        if (FAILED(hr = frame->get_Surface(surface.put()))) return runtime_failure(hr, error);
        if (!surface) return runtime_failure(E_POINTER, error);
        RuntimeRef<wgc::IDirect3DDxgiInterfaceAccess> access;
        if (FAILED(hr = surface->QueryInterface(wgc::kIidDxgiInterfaceAccess, access.put_void())))
            return runtime_failure(hr, error);
        if (FAILED(hr = access->GetInterface(__uuidof(ID3D11Texture2D), texture.put_void())))
            return runtime_failure(hr, error);
        if (!texture) return runtime_failure(E_POINTER, error);
    }
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    const std::int64_t usable_width = std::min<std::int64_t>(desc.Width, content.Width);
    const std::int64_t usable_height = std::min<std::int64_t>(desc.Height, content.Height);
    if (usable_width < x_offset + width || usable_height < y_offset + height) return capture_fails(kTooSmall, error);

    D3D11_TEXTURE2D_DESC staging_desc = desc;
    staging_desc.Usage = D3D11_USAGE_STAGING;
    staging_desc.BindFlags = 0;
    staging_desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    staging_desc.MiscFlags = 0;
    RuntimeRef<ID3D11Texture2D> staging;
    if (FAILED(hr = device->CreateTexture2D(&staging_desc, nullptr, staging.put()))) return runtime_failure(hr, error);
    if (!staging) return runtime_failure(E_POINTER, error);
    context->CopyResource(staging.get(), texture.get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(hr = context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped))) return runtime_failure(hr, error);
    struct Unmap {
        ID3D11DeviceContext* context;
        ID3D11Texture2D* texture;
        ~Unmap() { context->Unmap(texture, 0); }
    } unmap{context.get(), staging.get()};

    const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
    pixels.assign(row_bytes * static_cast<std::size_t>(height), 0);
    const auto* source = static_cast<const std::uint8_t*>(mapped.pData);
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = source + static_cast<std::size_t>(y_offset + y) * mapped.RowPitch +
                                  static_cast<std::size_t>(x_offset) * 4;
        std::memcpy(pixels.data() + static_cast<std::size_t>(y) * row_bytes, row, row_bytes);
    }
    return true;
}

// ---------------------------------------------------------------------------
// The capture thread and its queue.

struct CaptureJob {
    HWND window = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint64_t timeout_ms = 0;
    std::vector<std::uint8_t> pixels;
    std::string error;
    bool ok = false;
    HANDLE done_event = nullptr;
    std::shared_ptr<CaptureSystem> system;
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
using CaptureThreadDpiFn = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);

bool start_apartment() {
    // The Windows Runtime's multi-threaded apartment where the system has
    // one; plain COM else (the capture then finds no runtime classes).
    if (auto ro = system_function<RoInitializeFn>(L"combase.dll", "RoInitialize"))
        return SUCCEEDED(ro(1 /* RO_INIT_MULTITHREADED */));
    return SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
}

using RoUninitializeFn = void(WINAPI*)();

void end_apartment() {
    if (auto ro = system_function<RoUninitializeFn>(L"combase.dll", "RoUninitialize")) ro();
    else CoUninitialize();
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
            if (thread_ == nullptr) {
                ending_ = false;
                thread_ = CreateThread(nullptr, 0, &CaptureWorker::main, this, 0, nullptr);
                if (thread_ == nullptr) return false;
            }
            queue_.push_back(std::move(job));
        }
        wake_.notify_one();
        return true;
    }

    // Lets the thread finish the jobs it was given, release its device and
    // end; the next job starts a new one.
    void end() {
        HANDLE thread = nullptr;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            thread = thread_;
            thread_ = nullptr;
            ending_ = true;
        }
        if (thread == nullptr) return;
        wake_.notify_one();
        // A frame is waited for at most its own time-out: the thread ends
        // well within this, and a thread stuck in the system is left behind.
        WaitForSingleObject(thread, kEndWaitMs);
        CloseHandle(thread);
    }

private:
    static DWORD WINAPI main(void* self) {
        static_cast<CaptureWorker*>(self)->run();
        return 0;
    }

    void run() {
        // Frame bounds, client positions and frames all in physical pixels;
        // Wine refuses this, which is harmless there.
        if (auto set = system_function<CaptureThreadDpiFn>(L"user32.dll", "SetThreadDpiAwarenessContext"))
            set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
        const bool apartment = start_apartment();
        ID3D11Device* device = nullptr;
        std::shared_ptr<CaptureSystem> device_system;
        for (;;) {
            std::shared_ptr<CaptureJob> job;
            {
                std::unique_lock<std::mutex> hold(mutex_);
                wake_.wait(hold, [this] { return !queue_.empty() || ending_; });
                if (queue_.empty()) break;
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            // A device belongs to the system that made it.
            if (device != nullptr && (device_system != job->system || FAILED(device->GetDeviceRemovedReason()))) {
                device->Release();
                device = nullptr;
            }
            if (device == nullptr) {
                device_system = job->system;
                for (D3D_DRIVER_TYPE type : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}) {
                    if (SUCCEEDED(job->system->create_device(type, &device)) && device != nullptr) break;
                    if (device != nullptr) device->Release();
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
                job->ok = capture_window_frame(*job->system, device, job->window, job->width, job->height,
                                               job->timeout_ms, job->pixels, job->error);
            }
            SetEvent(job->done_event);
        }
        if (device != nullptr) device->Release();
        device_system.reset();
        if (apartment) end_apartment();
    }

    static constexpr DWORD kEndWaitMs = 10000;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<CaptureJob>> queue_;
    HANDLE thread_ = nullptr;
    bool ending_ = false;
};

}  // namespace

std::shared_ptr<CaptureSystem> windows_capture_system() {
    static const auto system = std::make_shared<WindowsCaptureSystem>();
    return system;
}

std::shared_ptr<CaptureSystem> replace_capture_system(std::shared_ptr<CaptureSystem> system) {
    std::lock_guard<std::mutex> hold(g_system_mutex);
    std::shared_ptr<CaptureSystem> before = std::move(g_system);
    g_system = system ? std::move(system) : windows_capture_system();
    return before ? before : windows_capture_system();
}

bool capture_window_frame(CaptureSystem& system, ID3D11Device* device, HWND window, std::int32_t width,
                          std::int32_t height, std::uint64_t timeout_ms, std::vector<std::uint8_t>& pixels,
                          std::string& error) {
    try {
        return capture_frame(system, device, window, width, height, timeout_ms, pixels, error);
    } catch (...) {
        error = kUnexpected;
        return false;
    }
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
    job->system = current_system();
    job->done_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (job->done_event == nullptr || !CaptureWorker::instance().submit(job)) {
        error = kNoThread;
        return nullptr;
    }
    return std::make_unique<WorkerCaptureTask>(std::move(job));
}

void end_capture() { CaptureWorker::instance().end(); }

void warm_up_capture() {
    auto job = std::make_shared<CaptureJob>();
    job->system = current_system();
    job->done_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (job->done_event != nullptr) CaptureWorker::instance().submit(std::move(job));
}

}  // namespace quarnel::platform
