#include "core/platform/tests/capture_standin.h"

#include <activation.h>

#include <atomic>
#include <stdexcept>

namespace quarnel::platform::standin {

std::uint32_t coordinate_pattern(int x, int y) {
    return 0xFF000000u | static_cast<std::uint32_t>(x & 0xFF) << 16 | static_cast<std::uint32_t>(y & 0xFF) << 8 |
           static_cast<std::uint32_t>((x * 7 + y * 13) & 0xFF);
}

struct CaptureStandIn::State {
    Script script;
    mutable std::mutex mutex;
    Ledger ledger;
    // Proxies of a generation below this one report themselves removed.
    std::uint64_t next_generation = 0;
    std::uint64_t removed_below = 0;

    HRESULT step(const std::string& call) {
        {
            std::lock_guard<std::mutex> hold(mutex);
            ledger.calls.push_back(call);
        }
        if (script.throw_call == call) throw std::runtime_error(call);
        if (script.fail_call == call) return script.fail_hr;
        return S_OK;
    }
    template <typename F>
    void note(F&& f) {
        std::lock_guard<std::mutex> hold(mutex);
        f(ledger);
    }

    HRESULT bounds_of(HWND window, RECT& bounds) {
        if (script.frame_bounds_fail) return E_NOTIMPL;  // as Wine's dwmapi answers
        if (!script.client_offset) return GetWindowRect(window, &bounds) ? S_OK : E_FAIL;
        POINT origin{0, 0};
        RECT client{};
        if (!ClientToScreen(window, &origin) || !GetClientRect(window, &client)) return E_FAIL;
        const POINT off = *script.client_offset;
        bounds = RECT{origin.x - off.x, origin.y - off.y, origin.x + client.right + off.x,
                      origin.y + client.bottom + off.y};
        return S_OK;
    }
};

namespace {

using State = CaptureStandIn::State;

bool same(REFIID a, const GUID& b) { return IsEqualGUID(a, b) != FALSE; }

// The IUnknown and IInspectable part of every stand-in object; `find` gives
// the interface pointer for an id.
template <typename Primary, typename... Others>
class RuntimeObject : public Primary, public Others... {
public:
    RuntimeObject(std::shared_ptr<State> state, std::string kind) : state_(std::move(state)), kind_(std::move(kind)) {
        state_->note([&](Ledger& l) {
            ++l.objects_alive;
            l.made.push_back(kind_);
        });
    }
    virtual ~RuntimeObject() {
        state_->note([](Ledger& l) { --l.objects_alive; });
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        if (same(iid, __uuidof(IUnknown)) || same(iid, __uuidof(IInspectable))) *out = static_cast<Primary*>(this);
        else *out = find(iid);
        if (*out == nullptr) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** ids) override {
        *count = 0;
        *ids = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) override {
        *name = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) override {
        *level = BaseTrust;
        return S_OK;
    }

protected:
    virtual void* find(REFIID iid) = 0;
    // Close of IClosable, for the objects that have it.
    HRESULT close() {
        const HRESULT hr = state_->step(kind_ + ".Close");
        state_->note([&](Ledger& l) { l.closed.push_back(kind_); });
        return hr;
    }

    std::shared_ptr<State> state_;
    std::string kind_;

private:
    std::atomic<ULONG> refs_{1};
};

template <typename T>
HRESULT hand_out(T* object, T** out) {
    *out = object;
    return S_OK;
}

class WrappedDevice final
    : public RuntimeObject<wgc::IDirect3DDevice, wgc::IDirect3DDxgiInterfaceAccess, wgc::IClosable> {
public:
    WrappedDevice(std::shared_ptr<State> state, IDXGIDevice* dxgi) : RuntimeObject(std::move(state), "device"), dxgi_(dxgi) {
        dxgi_->AddRef();
    }
    ~WrappedDevice() override { dxgi_->Release(); }
    HRESULT STDMETHODCALLTYPE Trim() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetInterface(REFIID iid, void** out) override { return dxgi_->QueryInterface(iid, out); }
    HRESULT STDMETHODCALLTYPE Close() override { return close(); }

private:
    void* find(REFIID iid) override {
        if (same(iid, wgc::kIidDirect3DDevice)) return static_cast<wgc::IDirect3DDevice*>(this);
        if (same(iid, wgc::kIidDxgiInterfaceAccess)) return static_cast<wgc::IDirect3DDxgiInterfaceAccess*>(this);
        if (same(iid, wgc::kIidClosable)) return static_cast<wgc::IClosable*>(this);
        return nullptr;
    }
    IDXGIDevice* dxgi_;
};

class Surface final : public RuntimeObject<wgc::IDirect3DSurface, wgc::IDirect3DDxgiInterfaceAccess> {
public:
    Surface(std::shared_ptr<State> state, ID3D11Texture2D* texture)
        : RuntimeObject(std::move(state), "surface"), texture_(texture) {
        texture_->AddRef();
    }
    ~Surface() override { texture_->Release(); }
    HRESULT STDMETHODCALLTYPE get_Description(wgc::Direct3DSurfaceDescription*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInterface(REFIID iid, void** out) override {
        *out = nullptr;
        if (HRESULT hr = state_->step("GetInterface"); FAILED(hr)) return hr;
        return texture_->QueryInterface(iid, out);
    }

private:
    void* find(REFIID iid) override {
        if (same(iid, wgc::kIidDirect3DSurface)) return static_cast<wgc::IDirect3DSurface*>(this);
        if (same(iid, wgc::kIidDxgiInterfaceAccess)) return static_cast<wgc::IDirect3DDxgiInterfaceAccess*>(this);
        return nullptr;
    }
    ID3D11Texture2D* texture_;
};

class Frame final : public RuntimeObject<wgc::IDirect3D11CaptureFrame, wgc::IClosable> {
public:
    Frame(std::shared_ptr<State> state, ID3D11Texture2D* texture, wgc::SizeInt32 content)
        : RuntimeObject(std::move(state), "frame"), texture_(texture), content_(content) {
        texture_->AddRef();
    }
    ~Frame() override { texture_->Release(); }
    HRESULT STDMETHODCALLTYPE get_Surface(wgc::IDirect3DSurface** out) override {
        *out = nullptr;
        if (HRESULT hr = state_->step("get_Surface"); FAILED(hr)) return hr;
        return hand_out<wgc::IDirect3DSurface>(new Surface(state_, texture_), out);
    }
    HRESULT STDMETHODCALLTYPE get_SystemRelativeTime(wgc::TimeSpan* value) override {
        value->Duration = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ContentSize(wgc::SizeInt32* value) override {
        if (HRESULT hr = state_->step("get_ContentSize"); FAILED(hr)) return hr;
        *value = content_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override { return close(); }

private:
    void* find(REFIID iid) override {
        if (same(iid, wgc::kIidCaptureFrame)) return static_cast<wgc::IDirect3D11CaptureFrame*>(this);
        if (same(iid, wgc::kIidClosable)) return static_cast<wgc::IClosable*>(this);
        return nullptr;
    }
    ID3D11Texture2D* texture_;
    wgc::SizeInt32 content_;
};

class Session final : public RuntimeObject<wgc::IGraphicsCaptureSession, wgc::IGraphicsCaptureSession2,
                                           wgc::IGraphicsCaptureSession3, wgc::IClosable> {
public:
    explicit Session(std::shared_ptr<State> state) : RuntimeObject(std::move(state), "session") {}
    HRESULT STDMETHODCALLTYPE StartCapture() override { return state_->step("StartCapture"); }
    HRESULT STDMETHODCALLTYPE get_IsCursorCaptureEnabled(::boolean*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IsCursorCaptureEnabled(::boolean value) override {
        if (HRESULT hr = state_->step("put_IsCursorCaptureEnabled"); FAILED(hr)) return hr;
        state_->note([&](Ledger& l) { l.cursor = value != 0; });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsBorderRequired(::boolean*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IsBorderRequired(::boolean value) override {
        if (HRESULT hr = state_->step("put_IsBorderRequired"); FAILED(hr)) return hr;
        state_->note([&](Ledger& l) { l.border = value != 0; });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override { return close(); }

private:
    void* find(REFIID iid) override {
        if (same(iid, wgc::kIidCaptureSession)) return static_cast<wgc::IGraphicsCaptureSession*>(this);
        if (same(iid, wgc::kIidCaptureSession2) && state_->script.has_cursor_switch)
            return static_cast<wgc::IGraphicsCaptureSession2*>(this);
        if (same(iid, wgc::kIidCaptureSession3) && state_->script.has_border_switch)
            return static_cast<wgc::IGraphicsCaptureSession3*>(this);
        if (same(iid, wgc::kIidClosable)) return static_cast<wgc::IClosable*>(this);
        return nullptr;
    }
};

class Item final : public RuntimeObject<wgc::IGraphicsCaptureItem> {
public:
    Item(std::shared_ptr<State> state, HWND window) : RuntimeObject(std::move(state), "item"), window_(window) {}
    HRESULT STDMETHODCALLTYPE get_DisplayName(HSTRING* value) override {
        *value = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Size(wgc::SizeInt32* value) override {
        if (HRESULT hr = state_->step("get_Size"); FAILED(hr)) return hr;
        *value = state_->script.item;
        if (value->Width == 0 && value->Height == 0) {
            RECT bounds{};
            if (FAILED(state_->bounds_of(window_, bounds))) return E_FAIL;
            *value = wgc::SizeInt32{bounds.right - bounds.left, bounds.bottom - bounds.top};
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_Closed(IUnknown*, wgc::EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_Closed(wgc::EventRegistrationToken) override { return E_NOTIMPL; }

private:
    void* find(REFIID iid) override {
        return same(iid, wgc::kIidCaptureItem) ? static_cast<wgc::IGraphicsCaptureItem*>(this) : nullptr;
    }
    HWND window_;
};

class Pool final : public RuntimeObject<wgc::IDirect3D11CaptureFramePool, wgc::IClosable> {
public:
    Pool(std::shared_ptr<State> state, ID3D11Device* device, wgc::SizeInt32 size)
        : RuntimeObject(std::move(state), "pool"), device_(device), size_(size) {
        device_->AddRef();
    }
    ~Pool() override { device_->Release(); }
    HRESULT STDMETHODCALLTYPE Recreate(wgc::IDirect3DDevice*, std::int32_t, std::int32_t, wgc::SizeInt32) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE TryGetNextFrame(wgc::IDirect3D11CaptureFrame** out) override {
        *out = nullptr;
        if (HRESULT hr = state_->step("TryGetNextFrame"); FAILED(hr)) return hr;
        int polls = 0;
        state_->note([&](Ledger& l) { polls = ++l.polls; });
        const Script& s = state_->script;
        if (s.empty_polls < 0 || polls <= s.empty_polls) return S_OK;
        wgc::SizeInt32 size = s.texture;
        if (size.Width == 0 && size.Height == 0) size = size_;
        wgc::SizeInt32 content = s.content;
        if (content.Width == 0 && content.Height == 0) content = size;
        // The frame as the system hands it out: a texture the GPU can read,
        // not one the processor can map.
        std::vector<std::uint32_t> texels(static_cast<std::size_t>(size.Width) * size.Height);
        for (int y = 0; y < size.Height; ++y)
            for (int x = 0; x < size.Width; ++x) texels[static_cast<std::size_t>(y) * size.Width + x] = s.pattern(x, y);
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = static_cast<UINT>(size.Width);
        desc.Height = static_cast<UINT>(size.Height);
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        D3D11_SUBRESOURCE_DATA data{texels.data(), static_cast<UINT>(size.Width) * 4, 0};
        ID3D11Texture2D* texture = nullptr;
        if (HRESULT hr = device_->CreateTexture2D(&desc, &data, &texture); FAILED(hr)) return hr;
        *out = new Frame(state_, texture, content);
        texture->Release();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_FrameArrived(IUnknown*, wgc::EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_FrameArrived(wgc::EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateCaptureSession(wgc::IGraphicsCaptureItem* item,
                                                   wgc::IGraphicsCaptureSession** out) override {
        *out = nullptr;
        if (item == nullptr) return E_POINTER;
        if (HRESULT hr = state_->step("CreateCaptureSession"); FAILED(hr)) return hr;
        return hand_out<wgc::IGraphicsCaptureSession>(new Session(state_), out);
    }
    HRESULT STDMETHODCALLTYPE get_DispatcherQueue(IInspectable** out) override {
        *out = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override { return close(); }

private:
    void* find(REFIID iid) override {
        if (same(iid, wgc::kIidFramePool)) return static_cast<wgc::IDirect3D11CaptureFramePool*>(this);
        if (same(iid, wgc::kIidClosable)) return static_cast<wgc::IClosable*>(this);
        return nullptr;
    }
    ID3D11Device* device_;
    wgc::SizeInt32 size_;
};

class SessionStatics final : public RuntimeObject<wgc::IGraphicsCaptureSessionStatics> {
public:
    explicit SessionStatics(std::shared_ptr<State> state) : RuntimeObject(std::move(state), "session statics") {}
    HRESULT STDMETHODCALLTYPE IsSupported(::boolean* value) override {
        if (HRESULT hr = state_->step("IsSupported"); FAILED(hr)) return hr;
        *value = state_->script.supported ? 1 : 0;
        return S_OK;
    }

private:
    void* find(REFIID iid) override {
        return same(iid, wgc::kIidCaptureSessionStatics) ? static_cast<wgc::IGraphicsCaptureSessionStatics*>(this)
                                                         : nullptr;
    }
};

// A factory is an activation factory first; this one also makes items for
// windows.
class ItemInterop final : public RuntimeObject<IActivationFactory, wgc::IGraphicsCaptureItemInterop> {
public:
    explicit ItemInterop(std::shared_ptr<State> state) : RuntimeObject(std::move(state), "item interop") {}
    HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateForWindow(HWND window, REFIID iid, void** out) override {
        *out = nullptr;
        if (HRESULT hr = state_->step("CreateForWindow"); FAILED(hr)) return hr;
        if (!same(iid, wgc::kIidCaptureItem)) return E_NOINTERFACE;
        *out = static_cast<wgc::IGraphicsCaptureItem*>(new Item(state_, window));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateForMonitor(HMONITOR, REFIID, void** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }

private:
    void* find(REFIID iid) override {
        if (same(iid, __uuidof(IActivationFactory))) return static_cast<IActivationFactory*>(this);
        if (same(iid, wgc::kIidCaptureItemInterop)) return static_cast<wgc::IGraphicsCaptureItemInterop*>(this);
        return nullptr;
    }
};

class PoolStatics final : public RuntimeObject<wgc::IDirect3D11CaptureFramePoolStatics2> {
public:
    explicit PoolStatics(std::shared_ptr<State> state) : RuntimeObject(std::move(state), "pool statics") {}
    HRESULT STDMETHODCALLTYPE CreateFreeThreaded(wgc::IDirect3DDevice* device, std::int32_t format, std::int32_t buffers,
                                                 wgc::SizeInt32 size, wgc::IDirect3D11CaptureFramePool** out) override {
        *out = nullptr;
        if (device == nullptr) return E_POINTER;
        if (HRESULT hr = state_->step("CreateFreeThreaded"); FAILED(hr)) return hr;
        // The pool draws on the device the capture wrapped for it.
        wgc::IDirect3DDxgiInterfaceAccess* access = nullptr;
        ID3D11Device* d3d = nullptr;
        if (FAILED(device->QueryInterface(wgc::kIidDxgiInterfaceAccess, reinterpret_cast<void**>(&access))))
            return E_INVALIDARG;
        const HRESULT got = access->GetInterface(__uuidof(ID3D11Device), reinterpret_cast<void**>(&d3d));
        access->Release();
        if (FAILED(got)) return E_INVALIDARG;
        state_->note([&](Ledger& l) {
            l.pool_format = format;
            l.pool_buffers = buffers;
            l.pool_size = size;
            l.pool_free_threaded = true;
            l.pool_device = d3d;
        });
        *out = new Pool(state_, d3d, size);
        d3d->Release();
        return S_OK;
    }

private:
    void* find(REFIID iid) override {
        return same(iid, wgc::kIidFramePoolStatics2) ? static_cast<wgc::IDirect3D11CaptureFramePoolStatics2*>(this)
                                                     : nullptr;
    }
};

// A real device whose removal the test decides.
class ProxyDevice final : public ID3D11Device {
public:
    ProxyDevice(std::shared_ptr<State> state, ID3D11Device* real, std::uint64_t generation)
        : state_(std::move(state)), real_(real), generation_(generation) {
        state_->note([](Ledger& l) { ++l.devices_alive; });
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (same(iid, __uuidof(IUnknown)) || same(iid, __uuidof(ID3D11Device))) {
            *out = static_cast<ID3D11Device*>(this);
            AddRef();
            return S_OK;
        }
        return real_->QueryInterface(iid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) {
            real_->Release();
            state_->note([](Ledger& l) { --l.devices_alive; });
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() override {
        std::lock_guard<std::mutex> hold(state_->mutex);
        return generation_ < state_->removed_below ? DXGI_ERROR_DEVICE_REMOVED : real_->GetDeviceRemovedReason();
    }

    HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D11_BUFFER_DESC* a, const D3D11_SUBRESOURCE_DATA* b, ID3D11Buffer** c) override { return real_->CreateBuffer(a, b, c); }
    HRESULT STDMETHODCALLTYPE CreateTexture1D(const D3D11_TEXTURE1D_DESC* a, const D3D11_SUBRESOURCE_DATA* b, ID3D11Texture1D** c) override { return real_->CreateTexture1D(a, b, c); }
    HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* a, const D3D11_SUBRESOURCE_DATA* b, ID3D11Texture2D** c) override { return real_->CreateTexture2D(a, b, c); }
    HRESULT STDMETHODCALLTYPE CreateTexture3D(const D3D11_TEXTURE3D_DESC* a, const D3D11_SUBRESOURCE_DATA* b, ID3D11Texture3D** c) override { return real_->CreateTexture3D(a, b, c); }
    HRESULT STDMETHODCALLTYPE CreateShaderResourceView(ID3D11Resource* a, const D3D11_SHADER_RESOURCE_VIEW_DESC* b, ID3D11ShaderResourceView** c) override { return real_->CreateShaderResourceView(a, b, c); }
    HRESULT STDMETHODCALLTYPE CreateUnorderedAccessView(ID3D11Resource* a, const D3D11_UNORDERED_ACCESS_VIEW_DESC* b, ID3D11UnorderedAccessView** c) override { return real_->CreateUnorderedAccessView(a, b, c); }
    HRESULT STDMETHODCALLTYPE CreateRenderTargetView(ID3D11Resource* a, const D3D11_RENDER_TARGET_VIEW_DESC* b, ID3D11RenderTargetView** c) override { return real_->CreateRenderTargetView(a, b, c); }
    HRESULT STDMETHODCALLTYPE CreateDepthStencilView(ID3D11Resource* a, const D3D11_DEPTH_STENCIL_VIEW_DESC* b, ID3D11DepthStencilView** c) override { return real_->CreateDepthStencilView(a, b, c); }
    HRESULT STDMETHODCALLTYPE CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* a, UINT b, const void* c, SIZE_T d, ID3D11InputLayout** e) override { return real_->CreateInputLayout(a, b, c, d, e); }
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const void* a, SIZE_T b, ID3D11ClassLinkage* c, ID3D11VertexShader** d) override { return real_->CreateVertexShader(a, b, c, d); }
    HRESULT STDMETHODCALLTYPE CreateGeometryShader(const void* a, SIZE_T b, ID3D11ClassLinkage* c, ID3D11GeometryShader** d) override { return real_->CreateGeometryShader(a, b, c, d); }
    HRESULT STDMETHODCALLTYPE CreateGeometryShaderWithStreamOutput(const void* a, SIZE_T b, const D3D11_SO_DECLARATION_ENTRY* c, UINT d, const UINT* e, UINT f, UINT g, ID3D11ClassLinkage* h, ID3D11GeometryShader** i) override { return real_->CreateGeometryShaderWithStreamOutput(a, b, c, d, e, f, g, h, i); }
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const void* a, SIZE_T b, ID3D11ClassLinkage* c, ID3D11PixelShader** d) override { return real_->CreatePixelShader(a, b, c, d); }
    HRESULT STDMETHODCALLTYPE CreateHullShader(const void* a, SIZE_T b, ID3D11ClassLinkage* c, ID3D11HullShader** d) override { return real_->CreateHullShader(a, b, c, d); }
    HRESULT STDMETHODCALLTYPE CreateDomainShader(const void* a, SIZE_T b, ID3D11ClassLinkage* c, ID3D11DomainShader** d) override { return real_->CreateDomainShader(a, b, c, d); }
    HRESULT STDMETHODCALLTYPE CreateComputeShader(const void* a, SIZE_T b, ID3D11ClassLinkage* c, ID3D11ComputeShader** d) override { return real_->CreateComputeShader(a, b, c, d); }
    HRESULT STDMETHODCALLTYPE CreateClassLinkage(ID3D11ClassLinkage** a) override { return real_->CreateClassLinkage(a); }
    HRESULT STDMETHODCALLTYPE CreateBlendState(const D3D11_BLEND_DESC* a, ID3D11BlendState** b) override { return real_->CreateBlendState(a, b); }
    HRESULT STDMETHODCALLTYPE CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* a, ID3D11DepthStencilState** b) override { return real_->CreateDepthStencilState(a, b); }
    HRESULT STDMETHODCALLTYPE CreateRasterizerState(const D3D11_RASTERIZER_DESC* a, ID3D11RasterizerState** b) override { return real_->CreateRasterizerState(a, b); }
    HRESULT STDMETHODCALLTYPE CreateSamplerState(const D3D11_SAMPLER_DESC* a, ID3D11SamplerState** b) override { return real_->CreateSamplerState(a, b); }
    HRESULT STDMETHODCALLTYPE CreateQuery(const D3D11_QUERY_DESC* a, ID3D11Query** b) override { return real_->CreateQuery(a, b); }
    HRESULT STDMETHODCALLTYPE CreatePredicate(const D3D11_QUERY_DESC* a, ID3D11Predicate** b) override { return real_->CreatePredicate(a, b); }
    HRESULT STDMETHODCALLTYPE CreateCounter(const D3D11_COUNTER_DESC* a, ID3D11Counter** b) override { return real_->CreateCounter(a, b); }
    HRESULT STDMETHODCALLTYPE CreateDeferredContext(UINT a, ID3D11DeviceContext** b) override { return real_->CreateDeferredContext(a, b); }
    HRESULT STDMETHODCALLTYPE OpenSharedResource(HANDLE a, REFIID b, void** c) override { return real_->OpenSharedResource(a, b, c); }
    HRESULT STDMETHODCALLTYPE CheckFormatSupport(DXGI_FORMAT a, UINT* b) override { return real_->CheckFormatSupport(a, b); }
    HRESULT STDMETHODCALLTYPE CheckMultisampleQualityLevels(DXGI_FORMAT a, UINT b, UINT* c) override { return real_->CheckMultisampleQualityLevels(a, b, c); }
    void STDMETHODCALLTYPE CheckCounterInfo(D3D11_COUNTER_INFO* a) override { real_->CheckCounterInfo(a); }
    HRESULT STDMETHODCALLTYPE CheckCounter(const D3D11_COUNTER_DESC* a, D3D11_COUNTER_TYPE* b, UINT* c, LPSTR d, UINT* e, LPSTR f, UINT* g, LPSTR h, UINT* i) override { return real_->CheckCounter(a, b, c, d, e, f, g, h, i); }
    HRESULT STDMETHODCALLTYPE CheckFeatureSupport(D3D11_FEATURE a, void* b, UINT c) override { return real_->CheckFeatureSupport(a, b, c); }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID a, UINT* b, void* c) override { return real_->GetPrivateData(a, b, c); }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID a, UINT b, const void* c) override { return real_->SetPrivateData(a, b, c); }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID a, const IUnknown* b) override { return real_->SetPrivateDataInterface(a, b); }
    D3D_FEATURE_LEVEL STDMETHODCALLTYPE GetFeatureLevel() override { return real_->GetFeatureLevel(); }
    UINT STDMETHODCALLTYPE GetCreationFlags() override { return real_->GetCreationFlags(); }
    void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext** a) override { real_->GetImmediateContext(a); }
    HRESULT STDMETHODCALLTYPE SetExceptionMode(UINT a) override { return real_->SetExceptionMode(a); }
    UINT STDMETHODCALLTYPE GetExceptionMode() override { return real_->GetExceptionMode(); }

private:
    ~ProxyDevice() = default;
    std::shared_ptr<State> state_;
    ID3D11Device* real_;
    std::uint64_t generation_;
    std::atomic<ULONG> refs_{1};
};

}  // namespace

CaptureStandIn::CaptureStandIn(Script script) : state_(std::make_shared<State>()) { state_->script = std::move(script); }

CaptureStandIn::~CaptureStandIn() = default;

HRESULT CaptureStandIn::create_device(D3D_DRIVER_TYPE type, ID3D11Device** device) {
    *device = nullptr;
    state_->note([&](Ledger& l) { l.devices_asked.push_back(type); });
    const Script& s = state_->script;
    if ((type == D3D_DRIVER_TYPE_HARDWARE && s.hardware_fails) || (type == D3D_DRIVER_TYPE_WARP && s.warp_fails))
        return DXGI_ERROR_UNSUPPORTED;
    ID3D11Device* real = nullptr;
    const HRESULT hr = windows_capture_system()->create_device(type, &real);
    if (FAILED(hr) || real == nullptr) return FAILED(hr) ? hr : E_FAIL;
    if (!s.proxy_devices) {
        *device = real;
        return S_OK;
    }
    std::uint64_t generation = 0;
    state_->note([&](Ledger&) { generation = state_->next_generation++; });
    *device = new ProxyDevice(state_, real, generation);
    return S_OK;
}

HRESULT CaptureStandIn::frame_bounds(HWND window, RECT& bounds) { return state_->bounds_of(window, bounds); }

namespace {

// One factory object, handed out as the interface asked for.
template <typename Factory>
HRESULT hand_out_factory(const std::shared_ptr<State>& state, const char* call, REFIID iid, void** factory) {
    if (HRESULT hr = state->step(call); FAILED(hr)) return hr;
    auto* object = new Factory(state);
    const HRESULT hr = object->QueryInterface(iid, factory);
    object->Release();
    return hr;
}

}  // namespace

HRESULT CaptureStandIn::activation_factory(const wchar_t* class_name, REFIID iid, void** factory) {
    *factory = nullptr;
    if (state_->script.classes_missing) return REGDB_E_CLASSNOTREG;
    const std::wstring name = class_name;
    if (name == wgc::kGraphicsCaptureSessionClass)
        return hand_out_factory<SessionStatics>(state_, "activate GraphicsCaptureSession", iid, factory);
    if (name == wgc::kGraphicsCaptureItemClass)
        return hand_out_factory<ItemInterop>(state_, "activate GraphicsCaptureItem", iid, factory);
    if (name == wgc::kFramePoolClass)
        return hand_out_factory<PoolStatics>(state_, "activate Direct3D11CaptureFramePool", iid, factory);
    return REGDB_E_CLASSNOTREG;
}

HRESULT CaptureStandIn::wrap_device(IDXGIDevice* device, IInspectable** wrapped) {
    *wrapped = nullptr;
    if (device == nullptr) return E_POINTER;
    if (HRESULT hr = state_->step("CreateDirect3D11DeviceFromDXGIDevice"); FAILED(hr)) return hr;
    *wrapped = static_cast<wgc::IDirect3DDevice*>(new WrappedDevice(state_, device));
    return S_OK;
}

Ledger CaptureStandIn::ledger() const {
    std::lock_guard<std::mutex> hold(state_->mutex);
    return state_->ledger;
}

void CaptureStandIn::remove_devices() {
    std::lock_guard<std::mutex> hold(state_->mutex);
    state_->removed_below = state_->next_generation;
}

}  // namespace quarnel::platform::standin
