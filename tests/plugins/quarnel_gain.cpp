// QuarnelGain: the well-behaved reference plug-in. A stereo gain effect with
// a separate controller joined through IConnectionPoint, a stereo main input,
// a stereo aux input, a stereo output, a sample-accurate gain parameter (the
// first automatable one), a bypass parameter, 32- and 64-bit processing,
// component and controller state, a unit with a program list, and an HWND
// editor that asks its frame for a new size when the content scale changes.
#include <windows.h>

#include <algorithm>
#include <cmath>

#include "tests/plugins/common/plugin_base.h"

using namespace quarnel::testplugins;

namespace {

// Variant builds for the comparison with earlier builds (each its own bundle):
// B1 drops the bypass parameter and gives the gain 100 steps, B2 leaves its
// second output channel unwritten, B3 gives its audio class a new id.
#ifdef QUARNEL_GAIN_VARIANT_B3
constexpr Uid kProcessorId = make_uid(0x51A7E001, 0x6A1E4000, 0x80000000, 0x000000B3);
#else
constexpr Uid kProcessorId = make_uid(0x51A7E001, 0x6A1E4000, 0x80000000, 0x00000001);
#endif
constexpr Uid kControllerId = make_uid(0x51A7E001, 0x6A1E4000, 0x80000000, 0x00000002);
constexpr ParamID kGain = 0;
constexpr ParamID kBypass = 1;
constexpr uint32 kStateMagic = 0x49414751;  // "QGAI"
constexpr uint32 kControllerMagic = 0x54434751;  // "QGCT"
constexpr int32 kBaseWidth = 400;
constexpr int32 kBaseHeight = 300;

struct GainState {
  uint32 magic = kStateMagic;
  uint32 version = 1;
  double gain = 1.0;
  double bypass = 0.0;
};

bool valid_state(const GainState& s) {
  const auto in_range = [](double v) { return std::isfinite(v) && v >= 0.0 && v <= 1.0; };
  return s.magic == kStateMagic && in_range(s.gain) && in_range(s.bypass);
}

// The normalized value is the linear factor itself (0 silent, 1 unity), so a
// host that treats the first automatable parameter as a gain hears just that.
double factor_of(double normalized) { return normalized; }

class GainProcessor : public ComponentBase {
 public:
  GainProcessor() {
    controller_cid = kControllerId;
    buses.push_back({MediaTypes::kAudio, BusDirections::kInput, "Input", 2, BusTypes::kMain,
                     BusFlags::kDefaultActive, true, SpeakerArr::kStereo});
    buses.push_back({MediaTypes::kAudio, BusDirections::kInput, "Sidechain", 2, BusTypes::kAux, 0,
                     false, SpeakerArr::kStereo});
    buses.push_back({MediaTypes::kAudio, BusDirections::kOutput, "Output", 2, BusTypes::kMain,
                     BusFlags::kDefaultActive, true, SpeakerArr::kStereo});
  }

  tresult connect(IConnectionPoint* other) override {
    const tresult r = ComponentBase::connect(other);
    if (r == kResultOk) {
      if (IMessage* m = allocate_message(host)) {
        m->setMessageID("QuarnelGainHello");
        if (IAttributeList* a = m->getAttributes()) a->setInt("version", 1);
        other->notify(m);
        m->release();
      }
    }
    return r;
  }

  // A state whose values are not numbers within 0..1 is refused, so a
  // damaged project cannot put NaN into the gain.
  tresult setState(IBStream* stream) override {
    GainState s;
    if (!read_bytes(stream, &s, sizeof s) || !valid_state(s)) return kResultFalse;
    state_ = s;
    return kResultOk;
  }
  tresult getState(IBStream* stream) override {
    return write_bytes(stream, &state_, sizeof state_) ? kResultOk : kResultFalse;
  }

  tresult process(ProcessData& data) override {
    // Gain points change the factor from their sample offset on.
    IParamValueQueue* gain_queue = nullptr;
    if (data.inputParameterChanges != nullptr) {
      const int32 n = data.inputParameterChanges->getParameterCount();
      for (int32 i = 0; i < n; ++i) {
        IParamValueQueue* q = data.inputParameterChanges->getParameterData(i);
        if (q == nullptr) continue;
        const int32 points = q->getPointCount();
        if (q->getParameterId() == kGain) {
          gain_queue = q;
        } else if (q->getParameterId() == kBypass && points > 0) {
          int32 offset;
          double v;
          if (q->getPoint(points - 1, offset, v) == kResultOk) state_.bypass = v;
        }
      }
    }
    if (data.numInputs < 1 || data.numOutputs < 1 || data.numSamples <= 0) {
      apply_last_point(gain_queue);
      return kResultOk;
    }
    const AudioBusBuffers& in = data.inputs[0];
    AudioBusBuffers& out = data.outputs[0];
    const int32 channels = std::min(in.numChannels, out.numChannels);
    const bool is64 = data.symbolicSampleSize == SymbolicSampleSizes::kSample64;
    const int32 points = gain_queue != nullptr ? gain_queue->getPointCount() : 0;
    double gain = state_.gain;
    int32 next = 0;
    int32 next_offset = data.numSamples;
    double next_value = gain;
    // A point that is not a finite number is passed over; others are kept
    // within the normalized range.
    auto load = [&] {
      next_offset = data.numSamples;
      if (next < points && gain_queue->getPoint(next, next_offset, next_value) == kResultOk)
        next_value = std::isfinite(next_value) ? std::clamp(next_value, 0.0, 1.0) : gain;
    };
    load();
    for (int32 s = 0; s < data.numSamples; ++s) {
      while (next < points && s >= next_offset) {
        gain = next_value;
        ++next;
        load();
      }
      const double factor = state_.bypass >= 0.5 ? 1.0 : factor_of(gain);
      for (int32 c = 0; c < channels; ++c) {
#ifdef QUARNEL_GAIN_VARIANT_B2
        if (c == 1) continue;
#endif
        if (is64)
          out.channelBuffers64[c][s] = in.channelBuffers64[c][s] * factor;
        else
          out.channelBuffers32[c][s] = static_cast<float>(in.channelBuffers32[c][s] * factor);
      }
    }
    while (next < points) {
      gain = next_value;
      ++next;
      load();
    }
    state_.gain = gain;
    for (int32 c = channels; c < out.numChannels; ++c) {
      for (int32 s = 0; s < data.numSamples; ++s) {
        if (is64) out.channelBuffers64[c][s] = 0;
        else out.channelBuffers32[c][s] = 0;
      }
    }
    // Silence in stays silence out; channels without an input are silent.
    uint64 flags = in.silenceFlags;
    for (int32 c = channels; c < out.numChannels && c < 64; ++c) flags |= 1ull << c;
    out.silenceFlags = out.numChannels >= 64 ? flags : flags & ((1ull << out.numChannels) - 1);
    return kResultOk;
  }

 private:
  void apply_last_point(IParamValueQueue* q) {
    if (q == nullptr) return;
    const int32 points = q->getPointCount();
    int32 offset;
    double v;
    if (points > 0 && q->getPoint(points - 1, offset, v) == kResultOk && std::isfinite(v))
      state_.gain = std::clamp(v, 0.0, 1.0);
  }
  GainState state_;
};

// ---------------------------------------------------------------- editor

const wchar_t kViewClass[] = L"QuarnelGainView";

LRESULT CALLBACK view_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT r;
    GetClientRect(window, &r);
    // A picture of several colours: a background, a framed panel and a
    // level bar, so a screenshot of the editor is never one colour.
    HBRUSH background = CreateSolidBrush(RGB(40, 90, 160));
    FillRect(dc, &r, background);
    DeleteObject(background);
    RECT panel{r.right / 8, r.bottom / 4, r.right - r.right / 8, r.bottom - r.bottom / 4};
    HBRUSH face = CreateSolidBrush(RGB(230, 230, 220));
    FillRect(dc, &panel, face);
    DeleteObject(face);
    RECT bar{panel.left + 8, panel.top + 8, panel.left + (panel.right - panel.left) * 2 / 3, panel.bottom - 8};
    HBRUSH level = CreateSolidBrush(RGB(220, 120, 30));
    FillRect(dc, &bar, level);
    DeleteObject(level);
    EndPaint(window, &ps);
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

HINSTANCE this_module() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&view_proc), &module);
  return module;
}

class GainView final : public IPlugView, public IPlugViewContentScaleSupport {
 public:
  tresult queryInterface(const TUID iid, void** obj) override {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (same_uid(iid, IID_FUnknown) || same_uid(iid, IID_IPlugView))
      *obj = static_cast<IPlugView*>(this);
    else if (same_uid(iid, IID_IPlugViewContentScaleSupport))
      *obj = static_cast<IPlugViewContentScaleSupport*>(this);
    if (*obj == nullptr) return kNoInterface;
    addRef();
    return kResultOk;
  }
  uint32 addRef() override { return ++refs_; }
  uint32 release() override {
    const uint32 left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  tresult isPlatformTypeSupported(FIDString type) override {
    return type != nullptr && std::strcmp(type, kPlatformTypeHWND) == 0 ? kResultTrue : kResultFalse;
  }
  tresult attached(void* parent, FIDString type) override {
    if (parent == nullptr || isPlatformTypeSupported(type) != kResultTrue) return kResultFalse;
    if (window_ != nullptr) return kResultFalse;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = view_proc;
    wc.hInstance = this_module();
    wc.lpszClassName = kViewClass;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    RegisterClassExW(&wc);  // a second registration fails harmlessly
    window_ = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, rect_.right,
                              rect_.bottom, static_cast<HWND>(parent), nullptr, wc.hInstance, nullptr);
    return window_ != nullptr ? kResultOk : kResultFalse;
  }
  tresult removed() override {
    if (window_ != nullptr) DestroyWindow(window_);
    window_ = nullptr;
    return kResultOk;
  }
  tresult onWheel(float) override { return kResultOk; }
  tresult onKeyDown(char16, int16, int16) override { return kResultFalse; }
  tresult onKeyUp(char16, int16, int16) override { return kResultFalse; }
  tresult getSize(ViewRect* size) override {
    if (size == nullptr) return kInvalidArgument;
    *size = rect_;
    return kResultOk;
  }
  tresult onSize(ViewRect* size) override {
    if (size == nullptr) return kInvalidArgument;
    rect_ = *size;
    if (window_ != nullptr)
      SetWindowPos(window_, nullptr, 0, 0, size->right - size->left, size->bottom - size->top,
                   SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    return kResultOk;
  }
  tresult onFocus(TBool) override { return kResultOk; }
  tresult setFrame(IPlugFrame* frame) override {
    frame_ = frame;
    return kResultOk;
  }
  tresult canResize() override { return kResultTrue; }
  tresult checkSizeConstraint(ViewRect* rect) override {
    if (rect == nullptr) return kInvalidArgument;
    if (rect->right - rect->left < 200) rect->right = rect->left + 200;
    if (rect->bottom - rect->top < 150) rect->bottom = rect->top + 150;
    return kResultOk;
  }
  tresult setContentScaleFactor(float factor) override {
    if (!(factor > 0.0f) || factor > 8.0f) return kResultFalse;
    ViewRect wanted{0, 0, static_cast<int32>(std::lround(kBaseWidth * factor)),
                    static_cast<int32>(std::lround(kBaseHeight * factor))};
    if (frame_ != nullptr) return frame_->resizeView(this, &wanted);
    rect_ = wanted;
    return kResultOk;
  }

 private:
  std::atomic<uint32> refs_{1};
  ViewRect rect_{0, 0, kBaseWidth, kBaseHeight};
  IPlugFrame* frame_ = nullptr;
  HWND window_ = nullptr;
};

// ---------------------------------------------------------------- controller

class GainController : public ControllerBase, public IUnitInfo {
 public:
  GainController() {
#ifdef QUARNEL_GAIN_VARIANT_B1
    params.push_back(make_parameter(kGain, "Gain", 1.0, ParameterFlags::kCanAutomate, 100, "x"));
#else
    params.push_back(make_parameter(kGain, "Gain", 1.0, ParameterFlags::kCanAutomate, 0, "x"));
    params.push_back(make_parameter(kBypass, "Bypass", 0.0,
                                    ParameterFlags::kCanAutomate | ParameterFlags::kIsBypass, 1));
#endif
  }

  tresult queryInterface(const TUID iid, void** obj) override {
    if (obj != nullptr && same_uid(iid, IID_IUnitInfo)) {
      *obj = static_cast<IUnitInfo*>(this);
      addRef();
      return kResultOk;
    }
    return ControllerBase::queryInterface(iid, obj);
  }
  uint32 addRef() override { return ControllerBase::addRef(); }
  uint32 release() override { return ControllerBase::release(); }

  tresult notify(IMessage* message) override {
    if (message == nullptr || message->getMessageID() == nullptr) return kInvalidArgument;
    if (std::strcmp(message->getMessageID(), "QuarnelGainHello") == 0) hello_received = true;
    return kResultOk;
  }

  tresult setComponentState(IBStream* stream) override {
    GainState s;
    if (!read_bytes(stream, &s, sizeof s) || !valid_state(s)) return kResultFalse;
    find(kGain)->value = s.gain;
    find(kBypass)->value = s.bypass;
    return kResultOk;
  }
  tresult setState(IBStream* stream) override {
    uint32 magic = 0;
    if (!read_bytes(stream, &magic, sizeof magic) || magic != kControllerMagic) return kResultFalse;
    return kResultOk;
  }
  tresult getState(IBStream* stream) override {
    return write_bytes(stream, &kControllerMagic, sizeof kControllerMagic) ? kResultOk : kResultFalse;
  }
  tresult getParamStringByValue(ParamID id, ParamValue value, String128 string) override {
    if (id == kBypass) {
      copy_field16(string, 128, value >= 0.5 ? "On" : "Off");
      return kResultOk;
    }
    return ControllerBase::getParamStringByValue(id, id == kGain ? factor_of(value) : value, string);
  }
  tresult getParamValueByString(ParamID id, TChar* string, ParamValue& value) override {
    double plain = 0;
    const tresult r = ControllerBase::getParamValueByString(id, string, plain);
    if (r != kResultOk) return r;
    value = id == kGain ? std::clamp(plain, 0.0, 1.0) : (plain >= 0.5 ? 1.0 : 0.0);
    return kResultOk;
  }
  // Values outside 0..1 are kept within it; a value that is not a number
  // leaves the parameter as it was.
  tresult setParamNormalized(ParamID id, ParamValue value) override {
    if (!std::isfinite(value)) return kInvalidArgument;
    return ControllerBase::setParamNormalized(id, std::clamp(value, 0.0, 1.0));
  }
  ParamValue normalizedParamToPlain(ParamID id, ParamValue v) override {
    return id == kGain ? factor_of(v) : v;
  }
  ParamValue plainParamToNormalized(ParamID id, ParamValue v) override {
    return v;
  }
  IPlugView* createView(FIDString name) override {
    if (name == nullptr || std::strcmp(name, kEditorViewType) != 0) return nullptr;
    return new GainView();
  }

  // IUnitInfo: one root unit with a program list of three programs.
  int32 getUnitCount() override { return 1; }
  tresult getUnitInfo(int32 index, UnitInfo& info) override {
    if (index != 0) return kInvalidArgument;
    info.id = 0;
    info.parentUnitId = -1;
    copy_field16(info.name, 128, "Root");
    info.programListId = 1;
    return kResultOk;
  }
  int32 getProgramListCount() override { return 1; }
  tresult getProgramListInfo(int32 index, ProgramListInfo& info) override {
    if (index != 0) return kInvalidArgument;
    info.id = 1;
    copy_field16(info.name, 128, "Factory Presets");
    info.programCount = 3;
    return kResultOk;
  }
  tresult getProgramName(ProgramListID list, int32 index, String128 name) override {
    static const char* const names[] = {"Unity", "Quiet", "Loud"};
    if (list != 1 || index < 0 || index > 2) return kInvalidArgument;
    copy_field16(name, 128, names[index]);
    return kResultOk;
  }
  tresult getProgramInfo(ProgramListID, int32, CString, String128) override { return kNotImplemented; }
  tresult hasProgramPitchNames(ProgramListID, int32) override { return kResultFalse; }
  tresult getProgramPitchName(ProgramListID, int32, int16, String128) override { return kNotImplemented; }
  UnitID getSelectedUnit() override { return 0; }
  tresult selectUnit(UnitID) override { return kResultOk; }
  tresult getUnitByBus(MediaType, BusDirection, int32, int32, UnitID& unit) override {
    unit = 0;
    return kResultOk;
  }
  tresult setUnitProgramData(int32, int32, IBStream*) override { return kNotImplemented; }

  bool hello_received = false;
};

// A later build of the same plug-in (same class ids, other bytes) sets its
// own version.
#ifndef QUARNEL_GAIN_VERSION
#define QUARNEL_GAIN_VERSION "1.0.0"
#endif
// A build that renames its audio class keeps the class id: a product renamed
// between releases.
#ifndef QUARNEL_GAIN_NAME
#define QUARNEL_GAIN_NAME "QuarnelGain"
#endif

Factory& factory() {
  static Factory f("Quarnel Test", {
      ClassEntry{kProcessorId, kManyInstances, kVstAudioEffectClass, QUARNEL_GAIN_NAME, 1, "Fx|Tools",
                 "Quarnel Test", QUARNEL_GAIN_VERSION, "VST 3.8.1", [] { return make_object<GainProcessor>(); }},
      ClassEntry{kControllerId, kManyInstances, kVstComponentControllerClass, "QuarnelGainController",
                 0, "", "Quarnel Test", QUARNEL_GAIN_VERSION, "VST 3.8.1",
                 [] { return make_object<GainController, IEditController>(); }},
  });
  return f;
}

}  // namespace

QUARNEL_TEST_PLUGIN_ENTRY(factory())
