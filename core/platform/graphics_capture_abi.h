#pragma once
// The few Windows Runtime interfaces of Windows.Graphics.Capture that the
// window capture calls, declared from their published interface ids and
// method order (the MinGW headers have none of them). As with every COM
// interface: pure virtual methods only, no destructor, single inheritance,
// the methods in slot order after those of IUnknown and IInspectable. A
// wrong id or slot cannot show under Wine, which has no such classes: the
// capture tests check each declared slot against the published order.
#include <windows.h>
#include <dxgiformat.h>
#include <inspectable.h>

#include <cstddef>
#include <cstdint>

namespace quarnel::platform::wgc {

// Windows.Graphics.SizeInt32.
struct SizeInt32 {
    std::int32_t Width;
    std::int32_t Height;
};
static_assert(sizeof(SizeInt32) == 8 && offsetof(SizeInt32, Height) == 4);

// Windows.Foundation.TimeSpan: 100-nanosecond units.
struct TimeSpan {
    std::int64_t Duration;
};
static_assert(sizeof(TimeSpan) == 8);

// Windows.Foundation.EventRegistrationToken.
struct EventRegistrationToken {
    std::int64_t value;
};
static_assert(sizeof(EventRegistrationToken) == 8);

// Windows.Graphics.DirectX.Direct3D11.Direct3DMultisampleDescription and
// Direct3DSurfaceDescription.
struct Direct3DMultisampleDescription {
    std::int32_t Count;
    std::int32_t Quality;
};
static_assert(sizeof(Direct3DMultisampleDescription) == 8);
struct Direct3DSurfaceDescription {
    std::int32_t Width;
    std::int32_t Height;
    std::int32_t Format;  // Windows.Graphics.DirectX.DirectXPixelFormat
    Direct3DMultisampleDescription MultisampleDescription;
};
static_assert(sizeof(Direct3DSurfaceDescription) == 20 && offsetof(Direct3DSurfaceDescription, Format) == 8 &&
              offsetof(Direct3DSurfaceDescription, MultisampleDescription) == 12);

// A Windows Runtime boolean is one byte.
static_assert(sizeof(::boolean) == 1);

// DirectXPixelFormat carries the DXGI_FORMAT numbers.
inline constexpr std::int32_t kPixelFormatB8G8R8A8UIntNormalized = 87;
static_assert(kPixelFormatB8G8R8A8UIntNormalized == DXGI_FORMAT_B8G8R8A8_UNORM);

// Runtime class names.
inline constexpr const wchar_t* kGraphicsCaptureSessionClass = L"Windows.Graphics.Capture.GraphicsCaptureSession";
inline constexpr const wchar_t* kGraphicsCaptureItemClass = L"Windows.Graphics.Capture.GraphicsCaptureItem";
inline constexpr const wchar_t* kFramePoolClass = L"Windows.Graphics.Capture.Direct3D11CaptureFramePool";

// Interface ids.
inline constexpr GUID kIidClosable = {0x30D5A829, 0x7FA4, 0x4026, {0x83, 0xBB, 0xD7, 0x5B, 0xAE, 0x4E, 0xA9, 0x9E}};
inline constexpr GUID kIidDirect3DDevice = {0xA37624AB, 0x8D5F, 0x4650, {0x9D, 0x3E, 0x9E, 0xAE, 0x3D, 0x9B, 0xC6, 0x70}};
inline constexpr GUID kIidDirect3DSurface = {0x0BF4A146, 0x13C1, 0x4694, {0xBE, 0xE3, 0x7A, 0xBF, 0x15, 0xEA, 0xF5, 0x86}};
inline constexpr GUID kIidDxgiInterfaceAccess = {
    0xA9B3D012, 0x3DF2, 0x4EE3, {0xB8, 0xD1, 0x86, 0x95, 0xF4, 0x57, 0xD3, 0xC1}};
inline constexpr GUID kIidCaptureSessionStatics = {
    0x2224A540, 0x5974, 0x49AA, {0xB2, 0x32, 0x08, 0x82, 0x53, 0x6F, 0x4C, 0xB5}};
inline constexpr GUID kIidCaptureItemInterop = {
    0x3628E81B, 0x3CAC, 0x4C60, {0xB7, 0xF4, 0x23, 0xCE, 0x0E, 0x0C, 0x33, 0x56}};
inline constexpr GUID kIidCaptureItem = {0x79C3F95B, 0x31F7, 0x4EC2, {0xA4, 0x64, 0x63, 0x2E, 0xF5, 0xD3, 0x07, 0x60}};
inline constexpr GUID kIidCaptureSession = {
    0x814E42A9, 0xF70F, 0x4AD7, {0x93, 0x9B, 0xFD, 0xDC, 0xC6, 0xEB, 0x88, 0x0D}};
inline constexpr GUID kIidCaptureSession2 = {
    0x2C39AE40, 0x7D2E, 0x5044, {0x80, 0x4E, 0x8B, 0x67, 0x99, 0xD4, 0xCF, 0x9E}};
inline constexpr GUID kIidCaptureSession3 = {
    0xF2CDD966, 0x22AE, 0x5EA1, {0x95, 0x96, 0x3A, 0x28, 0x93, 0x44, 0xC3, 0xBE}};
inline constexpr GUID kIidCaptureFrame = {0xFA50C623, 0x38DA, 0x4B32, {0xAC, 0xF3, 0xFA, 0x97, 0x34, 0xAD, 0x80, 0x0E}};
inline constexpr GUID kIidFramePool = {0x24EB6D22, 0x1975, 0x422E, {0x82, 0xE7, 0x78, 0x0D, 0xBD, 0x8D, 0xDF, 0x24}};
inline constexpr GUID kIidFramePoolStatics2 = {
    0x589B103F, 0x6BBC, 0x5DF5, {0xA9, 0x91, 0x02, 0xE2, 0x8B, 0x3B, 0x66, 0xD5}};

// Windows.Foundation.IClosable.
struct IClosable : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;  // slot 6
};

// Windows.Graphics.DirectX.Direct3D11.IDirect3DDevice.
struct IDirect3DDevice : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Trim() = 0;  // slot 6
};

// Windows.Graphics.DirectX.Direct3D11.IDirect3DSurface.
struct IDirect3DSurface : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Description(Direct3DSurfaceDescription* value) = 0;  // slot 6
};

// The desktop interop interface of a Direct3D device or surface: the DXGI
// object it wraps.
struct IDirect3DDxgiInterfaceAccess : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetInterface(REFIID iid, void** object) = 0;  // slot 3
};

// Windows.Graphics.Capture.IGraphicsCaptureSessionStatics.
struct IGraphicsCaptureSessionStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE IsSupported(::boolean* value) = 0;  // slot 6
};

// The desktop interop interface of the GraphicsCaptureItem factory.
struct IGraphicsCaptureItemInterop : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateForWindow(HWND window, REFIID iid, void** item) = 0;      // slot 3
    virtual HRESULT STDMETHODCALLTYPE CreateForMonitor(HMONITOR monitor, REFIID iid, void** item) = 0;  // slot 4
};

// Windows.Graphics.Capture.IGraphicsCaptureItem.
struct IGraphicsCaptureItem : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_DisplayName(HSTRING* value) = 0;                                // slot 6
    virtual HRESULT STDMETHODCALLTYPE get_Size(SizeInt32* value) = 0;                                     // slot 7
    virtual HRESULT STDMETHODCALLTYPE add_Closed(IUnknown* handler, EventRegistrationToken* token) = 0;  // slot 8
    virtual HRESULT STDMETHODCALLTYPE remove_Closed(EventRegistrationToken token) = 0;                    // slot 9
};

// Windows.Graphics.Capture.IGraphicsCaptureSession and the two later
// interfaces with the cursor and the border switches.
struct IGraphicsCaptureSession : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE StartCapture() = 0;  // slot 6
};
struct IGraphicsCaptureSession2 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_IsCursorCaptureEnabled(::boolean* value) = 0;  // slot 6
    virtual HRESULT STDMETHODCALLTYPE put_IsCursorCaptureEnabled(::boolean value) = 0;   // slot 7
};
struct IGraphicsCaptureSession3 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_IsBorderRequired(::boolean* value) = 0;  // slot 6
    virtual HRESULT STDMETHODCALLTYPE put_IsBorderRequired(::boolean value) = 0;   // slot 7
};

// Windows.Graphics.Capture.IDirect3D11CaptureFrame.
struct IDirect3D11CaptureFrame : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Surface(IDirect3DSurface** value) = 0;     // slot 6
    virtual HRESULT STDMETHODCALLTYPE get_SystemRelativeTime(TimeSpan* value) = 0;   // slot 7
    virtual HRESULT STDMETHODCALLTYPE get_ContentSize(SizeInt32* value) = 0;         // slot 8
};

// Windows.Graphics.Capture.IDirect3D11CaptureFramePool.
struct IDirect3D11CaptureFramePool : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Recreate(IDirect3DDevice* device, std::int32_t pixel_format,
                                               std::int32_t buffers, SizeInt32 size) = 0;               // slot 6
    virtual HRESULT STDMETHODCALLTYPE TryGetNextFrame(IDirect3D11CaptureFrame** frame) = 0;            // slot 7
    virtual HRESULT STDMETHODCALLTYPE add_FrameArrived(IUnknown* handler, EventRegistrationToken* token) = 0;  // 8
    virtual HRESULT STDMETHODCALLTYPE remove_FrameArrived(EventRegistrationToken token) = 0;           // slot 9
    virtual HRESULT STDMETHODCALLTYPE CreateCaptureSession(IGraphicsCaptureItem* item,
                                                           IGraphicsCaptureSession** session) = 0;     // slot 10
    virtual HRESULT STDMETHODCALLTYPE get_DispatcherQueue(IInspectable** queue) = 0;                   // slot 11
};

// Windows.Graphics.Capture.IDirect3D11CaptureFramePoolStatics2.
struct IDirect3D11CaptureFramePoolStatics2 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateFreeThreaded(IDirect3DDevice* device, std::int32_t pixel_format,
                                                         std::int32_t buffers, SizeInt32 size,
                                                         IDirect3D11CaptureFramePool** pool) = 0;  // slot 6
};

// Each interface is one table pointer, nothing more.
static_assert(sizeof(IClosable) == sizeof(void*) && sizeof(IDirect3DDevice) == sizeof(void*) &&
              sizeof(IDirect3DSurface) == sizeof(void*) && sizeof(IDirect3DDxgiInterfaceAccess) == sizeof(void*) &&
              sizeof(IGraphicsCaptureSessionStatics) == sizeof(void*) &&
              sizeof(IGraphicsCaptureItemInterop) == sizeof(void*) && sizeof(IGraphicsCaptureItem) == sizeof(void*) &&
              sizeof(IGraphicsCaptureSession) == sizeof(void*) && sizeof(IGraphicsCaptureSession2) == sizeof(void*) &&
              sizeof(IGraphicsCaptureSession3) == sizeof(void*) && sizeof(IDirect3D11CaptureFrame) == sizeof(void*) &&
              sizeof(IDirect3D11CaptureFramePool) == sizeof(void*) &&
              sizeof(IDirect3D11CaptureFramePoolStatics2) == sizeof(void*));

}  // namespace quarnel::platform::wgc
