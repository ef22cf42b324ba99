// QuarnelProductSize: a well-behaved plug-in of the size people ship. A
// module of some 20 MB (most of it a read-only table of resources, such as
// the wavetables, impulse responses and pictures a product carries, that the
// plug-in really reads), a component and a separate controller joined
// through IConnectionPoint, 2,500 parameters of the kinds a large product
// has (continuous ones with units and ranges, switches, lists, stepped
// counts and a bypass) under hashed ids, a state of some 50 KB and an HWND
// editor of a product's size that follows the content scale.
//
// Its builds differ by compile definitions only, so that a build can change
// one behaviour of the same plug-in (a fault build) while keeping the rest:
//   QUARNEL_PRODUCT_VERSION     the version of its classes ("1.0.0");
//   QUARNEL_PRODUCT_PARAMETERS  the number of parameters (2500);
//   QUARNEL_PRODUCT_PRIVATE_BYTES  the state's private block (30000 bytes);
//   QUARNEL_PRODUCT_DATA_FILE   the file the resource table is made of,
//                               built beside it (about 20 MB);
//   QUARNEL_PRODUCT_NAME        the name of its audio class
//                               ("QuarnelProductSize"; the controller's
//                               is that and "Controller").
// Fault builds, each named by a definition:
//   QUARNEL_PRODUCT_SYNTH       a synthesizer: an event input and no audio
//                               input, a tone while a note is held, and
//                               otherwise a faint noise (-160 dBFS) while its
//                               "Filter 1 On" switch is on, as filters that
//                               keep out of subnormal numbers make;
//   QUARNEL_PRODUCT_SNAPS_CONTINUOUS  its processor holds every "Amount"
//                               (declared continuous) on tenths and runs,
//                               saves and loads it so, never telling the host;
//   QUARNEL_PRODUCT_SHARED_IDS  the number (up to 128) of the 128 parameters
//                               its framework adds for MIDI controllers that
//                               take the id of one of its own: the id table
//                               keeps the later, so the host's value for that
//                               id becomes a MIDI controller's;
//   QUARNEL_PRODUCT_SCALES_LATE its editor opens at its 100 % size whatever
//                               content scale it was given, and asks for the
//                               scaled size once attached.
// What a build may change sits in one function each: parameter_id (the id
// of a parameter), kind_of (what kind a parameter is), snap (how a value
// of a kind is held), and ProductView::size_for (the editor's size at a
// scale).
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "tests/plugins/common/plugin_base.h"
#include "tests/plugins/common/synth_voice.h"

#ifndef QUARNEL_PRODUCT_VERSION
#define QUARNEL_PRODUCT_VERSION "1.0.0"
#endif
#ifndef QUARNEL_PRODUCT_PARAMETERS
#define QUARNEL_PRODUCT_PARAMETERS 2500
#endif
#ifndef QUARNEL_PRODUCT_PRIVATE_BYTES
#define QUARNEL_PRODUCT_PRIVATE_BYTES 30000
#endif
#ifndef QUARNEL_PRODUCT_NAME
#define QUARNEL_PRODUCT_NAME "QuarnelProductSize"
#endif
#ifndef QUARNEL_PRODUCT_DATA_FILE
#error "QUARNEL_PRODUCT_DATA_FILE names the resource table the module carries"
#endif

// The resource table, taken into the module's read-only data as it is.
__asm__(".section .rdata$quarnel_product,\"dr\"\n"
        ".balign 64\n"
        ".globl quarnel_product_data\n"
        "quarnel_product_data:\n"
        ".incbin \"" QUARNEL_PRODUCT_DATA_FILE "\"\n"
        ".globl quarnel_product_data_end\n"
        "quarnel_product_data_end:\n"
        ".text\n");
extern "C" const unsigned char quarnel_product_data[];
extern "C" const unsigned char quarnel_product_data_end[];

using namespace quarnel::testplugins;

namespace {

constexpr Uid kProcessorId = make_uid(0x51A7E086, 0x50524F44, 0x80000000, 0x00000001);
constexpr Uid kControllerId = make_uid(0x51A7E086, 0x50524F44, 0x80000000, 0x00000002);
constexpr int32 kCount = QUARNEL_PRODUCT_PARAMETERS;
#ifdef QUARNEL_PRODUCT_SHARED_IDS
constexpr int32 kMidiControllers = 128;
constexpr int32 kSharedIds = QUARNEL_PRODUCT_SHARED_IDS;
static_assert(kSharedIds >= 0 && kSharedIds <= kMidiControllers && kSharedIds * 27 + 1 < kCount - 1);
#else
constexpr int32 kMidiControllers = 0;
#endif
// The parameters the controller lists: its own, then its framework's.
constexpr int32 kListed = kCount + kMidiControllers;
constexpr std::size_t kPrivateBytes = QUARNEL_PRODUCT_PRIVATE_BYTES;
constexpr uint32 kStateMagic = 0x44525051;       // "QPRD"
constexpr uint32 kControllerMagic = 0x43525051;  // "QPRC"
constexpr uint32 kStateVersion = 1;
constexpr int32 kBaseWidth = 960;
constexpr int32 kBaseHeight = 600;

std::size_t data_size() { return static_cast<std::size_t>(quarnel_product_data_end - quarnel_product_data); }

// What a product does with its resources when it first makes an instance:
// it reads them through (here one byte of every page), once a process.
uint32 resources_digest() {
    static const uint32 digest = [] {
        uint32 d = 2166136261u;
        for (std::size_t at = 0; at < data_size(); at += 4096) d = (d ^ quarnel_product_data[at]) * 16777619u;
        return d;
    }();
    return digest;
}

// ---------------------------------------------------------------- parameters

enum class Kind { output, bypass, level_db, frequency, percent, time_ms, toggle, choice, count };

Kind kind_of(int32 index) {
    if (index >= kCount) return Kind::percent;  // a MIDI controller's value
    if (index == 0) return Kind::output;
    if (index == kCount - 1) return Kind::bypass;
    switch (index % 16) {
    case 5: return Kind::toggle;
    case 9: return Kind::choice;
    case 12: return Kind::count;
    default: break;
    }
    switch (index % 4) {
    case 0: return Kind::level_db;
    case 1: return Kind::frequency;
    case 2: return Kind::percent;
    default: return Kind::time_ms;
    }
}

// Hashed ids, as the frameworks make them from a parameter's name: an odd
// multiplier is one to one modulo 2^31, so no two parameters share one.
ParamID parameter_id(int32 index) {
#ifdef QUARNEL_PRODUCT_SHARED_IDS
    // A MIDI controller's parameter: the first ones take the id of every
    // 27th parameter of the plug-in's own (from the second), the others ids
    // of their own.
    if (index >= kCount) {
        const int32 cc = index - kCount;
        return cc < kSharedIds ? parameter_id(1 + 27 * cc) : static_cast<ParamID>(0x7F000000 + cc);
    }
#endif
    return static_cast<ParamID>((static_cast<uint64>(index) * 0x9E3779B1ull + 0x1000u) & 0x7FFFFFFFull);
}

constexpr const char* kChoices[] = {"Clean", "Warm", "Bright", "Vintage"};
constexpr const char* kSections[] = {"Osc", "Filter", "Amp Env", "Mod Env", "LFO", "Delay", "Chorus", "EQ"};

int32 step_count_of(Kind k) {
    switch (k) {
    case Kind::bypass:
    case Kind::toggle: return 1;
    case Kind::choice: return 3;
    case Kind::count: return 15;
    default: return 0;
    }
}

// A value of a kind as the plug-in holds it: stepped kinds on their steps,
// continuous kinds as given.
double snap(Kind k, double normalized) {
    const int32 steps = step_count_of(k);
    const double v = std::clamp(normalized, 0.0, 1.0);
    return steps > 0 ? std::round(v * steps) / steps : v;
}

double default_of(Kind k, int32 index) {
    switch (k) {
    case Kind::output: return 60.0 / 72.0;  // 0 dB of -60..+12
    case Kind::bypass: return 0.0;
    case Kind::level_db: return 0.5;
    case Kind::frequency: return 0.25 + 0.5 * ((index * 37) % 100) / 100.0;
    case Kind::percent: return ((index * 13) % 101) / 100.0;
    case Kind::time_ms: return 0.1;
    case Kind::toggle: return index % 32 == 5 ? 1.0 : 0.0;
    case Kind::choice: return 0.0;
    case Kind::count: return 3.0 / 15.0;
    }
    return 0.0;
}

double plain_of(Kind k, double v) {
    switch (k) {
    case Kind::output: return -60.0 + 72.0 * v;
    case Kind::level_db: return -24.0 + 48.0 * v;
    case Kind::frequency: return 20.0 * std::pow(1000.0, v);
    case Kind::percent: return 100.0 * v;
    case Kind::time_ms: return 2000.0 * v;
    case Kind::count: return 1.0 + std::round(15.0 * v);
    case Kind::choice: return std::round(3.0 * v);
    default: return v;
    }
}

double normalized_of(Kind k, double plain) {
    double v = plain;
    switch (k) {
    case Kind::output: v = (plain + 60.0) / 72.0; break;
    case Kind::level_db: v = (plain + 24.0) / 48.0; break;
    case Kind::frequency: v = plain > 0.0 ? std::log(plain / 20.0) / std::log(1000.0) : 0.0; break;
    case Kind::percent: v = plain / 100.0; break;
    case Kind::time_ms: v = plain / 2000.0; break;
    case Kind::count: v = (plain - 1.0) / 15.0; break;
    case Kind::choice: v = plain / 3.0; break;
    default: break;
    }
    return std::isfinite(v) ? snap(k, v) : 0.0;
}

ParameterInfo info_of(int32 index) {
    // A MIDI controller's parameter: no automation of its own, default 0.
    if (index >= kCount)
        return make_parameter(parameter_id(index), "MIDI CC " + std::to_string(index - kCount), 0.0, 0).info;
    const Kind k = kind_of(index);
    std::string title, units;
    const std::string section =
        std::string(kSections[(index / 16) % 8]) + " " + std::to_string(index / 128 + 1) + " ";
    switch (k) {
    case Kind::output: title = "Output"; units = "dB"; break;
    case Kind::bypass: title = "Bypass"; break;
    case Kind::level_db: title = section + "Level " + std::to_string(index % 16); units = "dB"; break;
    case Kind::frequency: title = section + "Frequency " + std::to_string(index % 16); units = "Hz"; break;
    case Kind::percent: title = section + "Amount " + std::to_string(index % 16); units = "%"; break;
    case Kind::time_ms: title = section + "Time " + std::to_string(index % 16); units = "ms"; break;
    case Kind::toggle: title = section + "On"; break;
    case Kind::choice: title = section + "Character"; break;
    case Kind::count: title = section + "Voices"; break;
    }
    int32 flags = ParameterFlags::kCanAutomate;
    if (k == Kind::bypass) flags |= ParameterFlags::kIsBypass;
    if (k == Kind::choice) flags |= ParameterFlags::kIsList;
    Parameter p = make_parameter(parameter_id(index), title, default_of(k, index), flags, step_count_of(k), units);
    // The short title a product gives: the section's first letters and the number.
    copy_field16(p.info.shortTitle, 128, title.substr(0, 3) + std::to_string(index));
    p.info.unitId = 0;
    return p.info;
}

// The parameters' fixed facts, made once: the infos in index order and the
// index of each id (the one listed last under it, as a framework's id map
// keeps it).
struct ParameterTable {
    std::vector<ParameterInfo> infos;
    std::unordered_map<ParamID, int32> index_of;
    ParameterTable() {
        infos.reserve(kListed);
        for (int32 i = 0; i < kListed; ++i) {
            infos.push_back(info_of(i));
            index_of.insert_or_assign(infos.back().id, i);
        }
    }
    int32 find(ParamID id) const {
        const auto it = index_of.find(id);
        return it != index_of.end() ? it->second : -1;
    }
};

const ParameterTable& table() {
    static const ParameterTable t;
    return t;
}

std::vector<double> default_values(int32 count = kCount) {
    std::vector<double> v(count);
    for (int32 i = 0; i < count; ++i) v[i] = table().infos[i].defaultNormalizedValue;
    return v;
}

// A value as the processor holds and runs with it.
double held(int32 index, double normalized) {
    const Kind k = kind_of(index);
#ifdef QUARNEL_PRODUCT_SNAPS_CONTINUOUS
    if (k == Kind::percent) return std::round(std::clamp(normalized, 0.0, 1.0) * 10.0) / 10.0;
#endif
    return snap(k, normalized);
}

// ---------------------------------------------------------------- state

// The component's state: a header, every value and the private block (a
// product's arrangement data: its sample map, modulation matrix and the
// like), some 50 KB in all.
struct StateHeader {
    uint32 magic = kStateMagic;
    uint32 version = kStateVersion;
    uint32 count = kCount;
    uint32 private_bytes = static_cast<uint32>(kPrivateBytes);
};

std::vector<unsigned char> default_private_block() {
    std::vector<unsigned char> block(kPrivateBytes);
    const std::size_t n = std::min(kPrivateBytes, data_size());
    std::memcpy(block.data(), quarnel_product_data, n);
    return block;
}

bool write_state(IBStream* stream, const std::vector<double>& values, const std::vector<unsigned char>& block) {
    StateHeader h;
    return write_bytes(stream, &h, sizeof h) &&
           write_bytes(stream, values.data(), static_cast<int32>(values.size() * sizeof(double))) &&
           write_bytes(stream, block.data(), static_cast<int32>(block.size()));
}

// Reads a whole state or nothing: a damaged one leaves the plug-in as it was.
bool read_state(IBStream* stream, std::vector<double>& values, std::vector<unsigned char>& block) {
    StateHeader h;
    if (!read_bytes(stream, &h, sizeof h) || h.magic != kStateMagic || h.version != kStateVersion ||
        h.count != static_cast<uint32>(kCount) || h.private_bytes != kPrivateBytes)
        return false;
    std::vector<double> v(kCount);
    std::vector<unsigned char> b(kPrivateBytes);
    if (!read_bytes(stream, v.data(), static_cast<int32>(v.size() * sizeof(double))) ||
        !read_bytes(stream, b.data(), static_cast<int32>(b.size())))
        return false;
    for (int32 i = 0; i < kCount; ++i) {
        if (!std::isfinite(v[i]) || v[i] < 0.0 || v[i] > 1.0) return false;
        v[i] = snap(kind_of(i), v[i]);
    }
    values.swap(v);
    block.swap(b);
    return true;
}

// ---------------------------------------------------------------- processor

double gain_of(double output_normalized) { return std::pow(10.0, plain_of(Kind::output, output_normalized) / 20.0); }

class ProductProcessor : public ComponentBase {
public:
    ProductProcessor() : values_(default_values()), block_(default_private_block()) {
        controller_cid = kControllerId;
#ifdef QUARNEL_PRODUCT_SYNTH
        buses.push_back({MediaTypes::kEvent, BusDirections::kInput, "MIDI In", 16, BusTypes::kMain,
                         BusFlags::kDefaultActive, true, 0});
#else
        buses.push_back({MediaTypes::kAudio, BusDirections::kInput, "Input", 2, BusTypes::kMain,
                         BusFlags::kDefaultActive, true, SpeakerArr::kStereo});
#endif
        buses.push_back({MediaTypes::kAudio, BusDirections::kOutput, "Output", 2, BusTypes::kMain,
                         BusFlags::kDefaultActive, true, SpeakerArr::kStereo});
        gain_ = gain_of(values_[0]);
    }

    tresult initialize(FUnknown* context) override {
        resources_digest();
        return ComponentBase::initialize(context);
    }
    tresult setState(IBStream* stream) override {
        if (!read_state(stream, values_, block_)) return kResultFalse;
        gain_ = gain_of(values_[0]);
        return kResultOk;
    }
    tresult getState(IBStream* stream) override { return write_state(stream, values_, block_) ? kResultOk : kResultFalse; }

    tresult process(ProcessData& data) override {
        if (data.inputParameterChanges != nullptr) {
            const int32 n = data.inputParameterChanges->getParameterCount();
            for (int32 i = 0; i < n; ++i) {
                IParamValueQueue* q = data.inputParameterChanges->getParameterData(i);
                if (q == nullptr || q->getPointCount() <= 0) continue;
                const int32 index = table().find(q->getParameterId());
                int32 offset = 0;
                double v = 0;
                // An id its framework gave a MIDI controller leaves as MIDI.
                if (index < 0 || index >= kCount || q->getPoint(q->getPointCount() - 1, offset, v) != kResultOk ||
                    !std::isfinite(v))
                    continue;
                values_[index] = held(index, v);
            }
        }
#ifdef QUARNEL_PRODUCT_SYNTH
        return play(data);
#endif
        if (data.numInputs < 1 || data.numOutputs < 1 || data.numSamples <= 0) {
            gain_ = gain_of(values_[0]);
            return kResultOk;
        }
        const AudioBusBuffers& in = data.inputs[0];
        AudioBusBuffers& out = data.outputs[0];
        const int32 channels = std::min(in.numChannels, out.numChannels);
        const bool is64 = data.symbolicSampleSize == SymbolicSampleSizes::kSample64;
        const bool bypassed = values_[kCount - 1] >= 0.5;
        // The output gain moves to its new value over the block, so a change
        // makes no step.
        const double from = gain_, to = bypassed ? 1.0 : gain_of(values_[0]);
        for (int32 s = 0; s < data.numSamples; ++s) {
            const double g = from + (to - from) * (s + 1) / data.numSamples;
            for (int32 c = 0; c < channels; ++c) {
                if (is64)
                    out.channelBuffers64[c][s] = in.channelBuffers64[c][s] * g;
                else
                    out.channelBuffers32[c][s] = static_cast<float>(in.channelBuffers32[c][s] * g);
            }
        }
        gain_ = to;
        for (int32 c = channels; c < out.numChannels; ++c)
            for (int32 s = 0; s < data.numSamples; ++s) {
                if (is64) out.channelBuffers64[c][s] = 0;
                else out.channelBuffers32[c][s] = 0;
            }
        uint64 flags = in.silenceFlags;
        for (int32 c = channels; c < out.numChannels && c < 64; ++c) flags |= 1ull << c;
        out.silenceFlags = out.numChannels >= 64 ? flags : flags & ((1ull << out.numChannels) - 1);
        return kResultOk;
    }

private:
#ifdef QUARNEL_PRODUCT_SYNTH
    // The index of "Filter 1 On", whose filter keeps its noise running.
    static constexpr int32 kFilterSwitch = 21;

    tresult play(ProcessData& data) {
        int32 next = 0;
        const double rate = setup.sampleRate > 0 ? setup.sampleRate : 48000.0;
        const bool filter_on = values_[kFilterSwitch] >= 0.5;
        const double gain = gain_of(values_[0]);
        for (int32 s = 0; s < data.numSamples; ++s) {
            tone_.take_events(data.inputEvents, next, s);
            double v = tone_.next_sample(rate, 0.25 * gain);
            if (filter_on) v += noise_.next(1e-8);
            for (int32 b = 0; b < data.numOutputs; ++b)
                for (int32 c = 0; c < data.outputs[b].numChannels; ++c) {
                    if (data.symbolicSampleSize == SymbolicSampleSizes::kSample64)
                        data.outputs[b].channelBuffers64[c][s] = v;
                    else
                        data.outputs[b].channelBuffers32[c][s] = static_cast<float>(v);
                }
        }
        const bool silent = !tone_.sounding() && !filter_on;
        for (int32 b = 0; b < data.numOutputs; ++b) {
            AudioBusBuffers& out = data.outputs[b];
            out.silenceFlags = !silent ? 0 : out.numChannels >= 64 ? ~0ull : (1ull << out.numChannels) - 1;
        }
        return kResultOk;
    }

    NoteTone tone_;
    FaintNoise noise_;
#endif
    std::vector<double> values_;
    std::vector<unsigned char> block_;
    double gain_ = 1.0;
};

// ---------------------------------------------------------------- editor

const wchar_t kViewClass[] = L"QuarnelProductView";

LRESULT CALLBACK view_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        RECT r;
        GetClientRect(window, &r);
        HBRUSH background = CreateSolidBrush(RGB(28, 30, 38));
        FillRect(dc, &r, background);
        DeleteObject(background);
        // A panel of knobs whose colours come from the resource table, read
        // across the whole of it, as a product draws from its pictures.
        const int columns = 24, rows = 12;
        const LONG cw = std::max<LONG>(1, (r.right - r.left) / columns), ch = std::max<LONG>(1, (r.bottom - r.top) / rows);
        const std::size_t stride = std::max<std::size_t>(1, data_size() / (columns * rows + 1));
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x) {
                const unsigned char* p = quarnel_product_data + (y * columns + x) * stride;
                HBRUSH knob = CreateSolidBrush(RGB(80 + p[0] % 160, 80 + p[1] % 160, 80 + p[2] % 160));
                RECT k{x * cw + cw / 6, y * ch + ch / 6, (x + 1) * cw - cw / 6, (y + 1) * ch - ch / 6};
                FillRect(dc, &k, knob);
                DeleteObject(knob);
            }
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

class ProductView final : public IPlugView, public IPlugViewContentScaleSupport {
public:
    // The editor's size at a content scale.
    static ViewRect size_for(float scale) {
        return ViewRect{0, 0, static_cast<int32>(std::lround(kBaseWidth * scale)),
                        static_cast<int32>(std::lround(kBaseHeight * scale))};
    }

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
        if (parent == nullptr || isPlatformTypeSupported(type) != kResultTrue || window_ != nullptr) return kResultFalse;
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = view_proc;
        wc.hInstance = this_module();
        wc.lpszClassName = kViewClass;
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        RegisterClassExW(&wc);  // a second registration fails harmlessly
        window_ = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, rect_.right - rect_.left,
                                  rect_.bottom - rect_.top, static_cast<HWND>(parent), nullptr, wc.hInstance, nullptr);
        if (window_ == nullptr) return kResultFalse;
#ifdef QUARNEL_PRODUCT_SCALES_LATE
        if (scale_ != 1.0f && frame_ != nullptr) {
            ViewRect wanted = size_for(scale_);
            frame_->resizeView(this, &wanted);
        }
#endif
        return kResultOk;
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
        if (rect->right - rect->left < kBaseWidth / 2) rect->right = rect->left + kBaseWidth / 2;
        if (rect->bottom - rect->top < kBaseHeight / 2) rect->bottom = rect->top + kBaseHeight / 2;
        return kResultOk;
    }
    tresult setContentScaleFactor(float factor) override {
        if (!(factor > 0.0f) || factor > 8.0f) return kResultFalse;
#ifdef QUARNEL_PRODUCT_SCALES_LATE
        // Before its window the scale is only kept: getSize stays at 100 %.
        scale_ = factor;
        if (window_ == nullptr) return kResultOk;
#endif
        ViewRect wanted = size_for(factor);
        if (frame_ != nullptr) return frame_->resizeView(this, &wanted);
        rect_ = wanted;
        return kResultOk;
    }

private:
    std::atomic<uint32> refs_{1};
    ViewRect rect_ = size_for(1.0f);
    IPlugFrame* frame_ = nullptr;
    HWND window_ = nullptr;
#ifdef QUARNEL_PRODUCT_SCALES_LATE
    float scale_ = 1.0f;
#endif
};

// ---------------------------------------------------------------- controller

class ProductController : public ControllerBase {
public:
    ProductController() : values_(default_values(kListed)) {}

    tresult initialize(FUnknown* context) override {
        resources_digest();
        return ControllerBase::initialize(context);
    }
    int32 getParameterCount() override { return kListed; }
    tresult getParameterInfo(int32 index, ParameterInfo& info) override {
        if (index < 0 || index >= kListed) return kInvalidArgument;
        info = table().infos[index];
        return kResultOk;
    }
    // The state holds the plug-in's own parameters; its framework's keep
    // their values.
    tresult setComponentState(IBStream* stream) override {
        std::vector<double> own;
        std::vector<unsigned char> block;
        if (!read_state(stream, own, block)) return kResultFalse;
        std::copy(own.begin(), own.end(), values_.begin());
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
        const int32 index = table().find(id);
        if (index < 0 || !std::isfinite(value)) return kInvalidArgument;
        const Kind k = kind_of(index);
        const double v = snap(k, value);
        const double plain = plain_of(k, v);
        char text[64];
        switch (k) {
        case Kind::bypass:
        case Kind::toggle: std::snprintf(text, sizeof text, "%s", v >= 0.5 ? "On" : "Off"); break;
        case Kind::choice: std::snprintf(text, sizeof text, "%s", kChoices[static_cast<int>(plain)]); break;
        case Kind::count: std::snprintf(text, sizeof text, "%d", static_cast<int>(plain)); break;
        case Kind::frequency: std::snprintf(text, sizeof text, "%.1f", plain); break;
        default: std::snprintf(text, sizeof text, "%.2f", plain); break;
        }
        copy_field16(string, 128, text);
        return kResultOk;
    }
    tresult getParamValueByString(ParamID id, TChar* string, ParamValue& value) override {
        const int32 index = table().find(id);
        if (index < 0 || string == nullptr) return kInvalidArgument;
        std::string ascii;
        for (int i = 0; i < 127 && string[i] != 0; ++i) ascii.push_back(static_cast<char>(string[i] & 0x7F));
        const Kind k = kind_of(index);
        if (k == Kind::bypass || k == Kind::toggle) {
            if (ascii != "On" && ascii != "Off") return kResultFalse;
            value = ascii == "On" ? 1.0 : 0.0;
            return kResultOk;
        }
        if (k == Kind::choice) {
            for (int c = 0; c < 4; ++c)
                if (ascii == kChoices[c]) {
                    value = c / 3.0;
                    return kResultOk;
                }
            return kResultFalse;
        }
        char* end = nullptr;
        const double plain = std::strtod(ascii.c_str(), &end);
        if (end == ascii.c_str() || !std::isfinite(plain)) return kResultFalse;
        value = normalized_of(k, plain);
        return kResultOk;
    }
    ParamValue normalizedParamToPlain(ParamID id, ParamValue v) override {
        const int32 index = table().find(id);
        return index < 0 ? v : plain_of(kind_of(index), snap(kind_of(index), v));
    }
    ParamValue plainParamToNormalized(ParamID id, ParamValue plain) override {
        const int32 index = table().find(id);
        return index < 0 ? plain : normalized_of(kind_of(index), plain);
    }
    ParamValue getParamNormalized(ParamID id) override {
        const int32 index = table().find(id);
        return index < 0 ? 0.0 : values_[index];
    }
    // Values outside 0..1 are kept within it; a value that is not a number
    // leaves the parameter as it was.
    tresult setParamNormalized(ParamID id, ParamValue value) override {
        const int32 index = table().find(id);
        if (index < 0 || !std::isfinite(value)) return kInvalidArgument;
        values_[index] = snap(kind_of(index), value);
        return kResultOk;
    }
    IPlugView* createView(FIDString name) override {
        if (name == nullptr || std::strcmp(name, kEditorViewType) != 0) return nullptr;
        return new ProductView();
    }

private:
    std::vector<double> values_;
};

#ifdef QUARNEL_PRODUCT_SYNTH
constexpr const char* kSubCategories = "Instrument|Synth";
#else
constexpr const char* kSubCategories = "Fx|Dynamics";
#endif

Factory& factory() {
    static Factory f("Quarnel Test", {
        ClassEntry{kProcessorId, kManyInstances, kVstAudioEffectClass, QUARNEL_PRODUCT_NAME, 1, kSubCategories,
                   "Quarnel Test", QUARNEL_PRODUCT_VERSION, "VST 3.8.1", [] { return make_object<ProductProcessor>(); }},
        ClassEntry{kControllerId, kManyInstances, kVstComponentControllerClass, QUARNEL_PRODUCT_NAME "Controller", 0, "",
                   "Quarnel Test", QUARNEL_PRODUCT_VERSION, "VST 3.8.1",
                   [] { return make_object<ProductController, IEditController>(); }},
    });
    return f;
}

}  // namespace

QUARNEL_TEST_PLUGIN_ENTRY(factory())
