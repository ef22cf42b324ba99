#include "tests/plugins/state/state_base.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace quarnel::testplugins::state {

namespace {
constexpr uint32 kMagic = 0x45545351;  // "QSTE"
constexpr uint32 kMaxEntries = 64;
}  // namespace

StateEffect::StateEffect() {
    params.clear();
    params.push_back(make_parameter(kGainId, "Gain", 0.5));
    params.push_back(make_parameter(kDriveId, "Drive", 0.25));
    params.push_back(make_parameter(kMixId, "Mix", 1.0));
}

tresult StateEffect::getState(IBStream* stream) {
    std::vector<std::pair<uint32, double>> entries;
    for (const auto& p : params) {
        double v = 0;
        if (stored_value(p, v)) entries.emplace_back(p.info.id, v);
    }
    const uint32 count = static_cast<uint32>(entries.size());
    const uint32 pad = static_cast<uint32>(padding);
    if (!write_bytes(stream, &kMagic, 4) || !write_bytes(stream, &count, 4)) return kResultFalse;
    for (const auto& e : entries)
        if (!write_bytes(stream, &e.first, 4) || !write_bytes(stream, &e.second, 8)) return kResultFalse;
    if (!write_bytes(stream, &pad, 4)) return kResultFalse;
    return write_padding(stream, padding) ? kResultOk : kResultFalse;
}

tresult StateEffect::setState(IBStream* stream) {
    uint32 magic = 0, count = 0;
    if (!read_bytes(stream, &magic, 4) || magic != kMagic || !read_bytes(stream, &count, 4) || count > kMaxEntries)
        return kResultFalse;
    std::vector<std::pair<uint32, double>> entries(count);
    for (auto& e : entries)
        if (!read_bytes(stream, &e.first, 4) || !read_bytes(stream, &e.second, 8)) return kResultFalse;
    for (const auto& e : entries)
        if (std::isfinite(e.second)) setParamNormalized(e.first, std::clamp(e.second, 0.0, 1.0));
    return kResultOk;
}

tresult StateEffect::process(ProcessData& data) {
    if (data.inputParameterChanges != nullptr) {
        const int32 n = data.inputParameterChanges->getParameterCount();
        for (int32 i = 0; i < n; ++i) {
            IParamValueQueue* q = data.inputParameterChanges->getParameterData(i);
            if (q == nullptr || q->getPointCount() < 1) continue;
            int32 offset = 0;
            double v = 0;
            if (q->getPoint(q->getPointCount() - 1, offset, v) != kResultOk || !std::isfinite(v)) continue;
            setParamNormalized(q->getParameterId(), std::clamp(v, 0.0, 1.0));
            touched = true;
        }
    }
    shape(data);
    return kResultOk;
}

double StateEffect::factor() const {
    double gain = 0, drive = 0, mix = 0;
    for (const auto& p : params) {
        if (p.info.id == kGainId) gain = p.value;
        if (p.info.id == kDriveId) drive = p.value;
        if (p.info.id == kMixId) mix = p.value;
    }
    return (0.25 + 0.75 * gain) * (1.0 - 0.5 * drive) * (0.5 + 0.5 * mix);
}

void StateEffect::shape(ProcessData& data) {
    if (data.numInputs < 1 || data.numOutputs < 1) return;
    const double f = factor();
    const AudioBusBuffers& in = data.inputs[0];
    AudioBusBuffers& out = data.outputs[0];
    const int32 channels = std::min(in.numChannels, out.numChannels);
    const bool is64 = data.symbolicSampleSize == SymbolicSampleSizes::kSample64;
    for (int32 c = 0; c < channels; ++c)
        for (int32 s = 0; s < data.numSamples; ++s) {
            if (is64)
                out.channelBuffers64[c][s] = in.channelBuffers64[c][s] * f;
            else
                out.channelBuffers32[c][s] = static_cast<float>(in.channelBuffers32[c][s] * f);
        }
    out.silenceFlags = in.silenceFlags;
}

tresult StateEffect::getParamStringByValue(ParamID id, ParamValue value, String128 string) {
    bool known = false;
    for (const auto& p : params) known = known || p.info.id == id;
    if (!known) return kInvalidArgument;
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    copy_field16(string, 128, text);
    return kResultOk;
}

tresult StateEffect::getParamValueByString(ParamID, TChar* string, ParamValue& value) {
    if (string == nullptr) return kInvalidArgument;
    std::string ascii;
    for (int i = 0; i < 127 && string[i] != 0; ++i) ascii.push_back(static_cast<char>(string[i] & 0x7F));
    char* end = nullptr;
    const double v = std::strtod(ascii.c_str(), &end);
    if (end == ascii.c_str()) return kResultFalse;
    value = v;
    return kResultOk;
}

bool write_padding(IBStream* stream, std::size_t count) {
    std::vector<unsigned char> chunk(1 << 16);
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<unsigned char>(i * 31 + 7);
    while (count > 0) {
        const std::size_t n = std::min(count, chunk.size());
        if (!write_bytes(stream, chunk.data(), static_cast<int32>(n))) return false;
        count -= n;
    }
    return true;
}

ClassEntry state_entry(uint32 number, const char* name, std::function<FUnknown*()> create) {
    return effect_entry(number, name, std::move(create));
}

}  // namespace quarnel::testplugins::state
