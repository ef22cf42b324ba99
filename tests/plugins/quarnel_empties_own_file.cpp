// QuarnelEmptiesOwnFile: a stereo pass-through that, the first time it is
// made active, empties a file of its own bundle (Contents/Resources/data.txt
// beside the module's folder), as a plug-in that rewrites its own settings
// file in place does. Loading and scanning it touch nothing.
// Built with QUARNEL_EMPTIES_MODULEINFO (QuarnelEmptiesOwnModuleinfo), it
// empties Contents/Resources/moduleinfo.json instead, the first time its
// factory is asked for: after the host loaded it, before the host reads the
// module information.
#include <windows.h>

#include <string>

#include "tests/plugins/common/plugin_base.h"

using namespace quarnel::testplugins;

namespace {

constexpr Uid kProcessorId = make_uid(0x51A7E0F1, 0x00000000, 0x80000000, 0x00000140);

// Empties Contents\Resources\<name> of the bundle this module is in.
void empty_own_file(const wchar_t* name) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&empty_own_file), &module))
    return;
  wchar_t path[4096];
  const DWORD n = GetModuleFileNameW(module, path, 4096);
  if (n == 0 || n >= 4096) return;
  std::wstring file(path, n);
  // <bundle>\Contents\x86_64-win\<module> -> <bundle>\Contents\Resources\<name>
  for (int up = 0; up < 2; ++up) {
    const auto at = file.find_last_of(L"\\/");
    if (at == std::wstring::npos) return;
    file.resize(at);
  }
  file += L"\\Resources\\";
  file += name;
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

class EmptiesOwnFile : public ComponentBase {
 public:
  EmptiesOwnFile() {
    has_controller_id = false;
    buses.push_back({MediaTypes::kAudio, BusDirections::kInput, "Input", 2, BusTypes::kMain,
                     BusFlags::kDefaultActive, true, SpeakerArr::kStereo});
    buses.push_back({MediaTypes::kAudio, BusDirections::kOutput, "Output", 2, BusTypes::kMain,
                     BusFlags::kDefaultActive, true, SpeakerArr::kStereo});
  }
  tresult setActive(TBool state) override {
    static bool done = false;
    if (state && !done) {
      done = true;
#ifndef QUARNEL_EMPTIES_MODULEINFO
      empty_own_file(L"data.txt");
#endif
    }
    return ComponentBase::setActive(state);
  }
  tresult process(ProcessData& data) override {
    if (data.numInputs < 1 || data.numOutputs < 1 || data.numSamples <= 0) return kResultOk;
    AudioBusBuffers& in = data.inputs[0];
    AudioBusBuffers& out = data.outputs[0];
    const int32 channels = std::min(in.numChannels, out.numChannels);
    const bool is64 = data.symbolicSampleSize == SymbolicSampleSizes::kSample64;
    for (int32 c = 0; c < channels; ++c)
      for (int32 s = 0; s < data.numSamples; ++s) {
        if (is64)
          out.channelBuffers64[c][s] = in.channelBuffers64[c][s];
        else
          out.channelBuffers32[c][s] = in.channelBuffers32[c][s];
      }
    out.silenceFlags = in.silenceFlags;
    return kResultOk;
  }
};

Factory& factory() {
#ifdef QUARNEL_EMPTIES_MODULEINFO
  static const bool emptied = (empty_own_file(L"moduleinfo.json"), true);
  (void)emptied;
#endif
  static Factory f("Quarnel Test", {ClassEntry{kProcessorId, kManyInstances, kVstAudioEffectClass,
                                               "QuarnelEmptiesOwnFile", 0, "Fx", "Quarnel Test", "1.0.0",
                                               "VST 3.8.1", [] { return make_object<EmptiesOwnFile>(); }}});
  return f;
}

}  // namespace

QUARNEL_TEST_PLUGIN_ENTRY(factory())
