// QuarnelMisbehaves: a pass-through effect whose GetPluginFactory misbehaves
// the way the environment variable QUARNEL_MISBEHAVE asks: "access_violation"
// (writes to address 0x10), "stack_overflow" (endless recursion),
// "illegal_instruction" (ud2), "hang" (2.5 s inside the call), "appdata"
// (reports the roaming AppData folder the shell gives it as factory URL);
// in its process call "process_crash" (writes to address 0x10),
// "process_hang" (2 s in its first process call) and "process_overrun"
// (writes one sample past the end of its output); "load_once" loads the
// first time and fails every later load (GetPluginFactory returns null): it
// counts its loads in the file QUARNEL_MISBEHAVE_COUNT names, across
// processes.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>

#include "tests/plugins/common/plugin_base.h"

using namespace quarnel::testplugins;

namespace {

constexpr Uid kProcessorId = make_uid(0x51A7E0F1, 0x00000000, 0x80000000, 0x00000201);

std::string behaviour();

class PassThrough : public ComponentBase {
 public:
  PassThrough() { has_controller_id = false; }
  tresult setupProcessing(ProcessSetup& s) override {
    mode_ = behaviour();
    return ComponentBase::setupProcessing(s);
  }
  tresult process(ProcessData& data) override {
    if (mode_ == "process_crash") *reinterpret_cast<volatile int*>(0x10) = 1;
    if (mode_ == "process_hang" && !hung_) {
      hung_ = true;
      // Long enough that heartbeats name the call even on a busy machine.
      Sleep(4000);
    }
    if (data.numSamples <= 0 || data.numOutputs < 1) return kResultOk;
    AudioBusBuffers& out = data.outputs[0];
    if (out.numChannels < 1 || data.symbolicSampleSize != SymbolicSampleSizes::kSample32) return kResultOk;
    for (int32 c = 0; c < out.numChannels; ++c)
      for (int32 i = 0; i < data.numSamples; ++i) out.channelBuffers32[c][i] = 0.0f;
    if (mode_ == "process_overrun") reinterpret_cast<volatile float*>(out.channelBuffers32[0])[data.numSamples] = 1.0f;
    return kResultOk;
  }

 private:
  std::string mode_;
  bool hung_ = false;
};

Factory& factory() {
  static Factory f("Quarnel Test", {ClassEntry{kProcessorId, kManyInstances, kVstAudioEffectClass,
                                               "QuarnelMisbehaves", 0, "Fx", "Quarnel Test", "1.0.0",
                                               "VST 3.8.1", [] { return make_object<PassThrough>(); }}});
  return f;
}

std::string behaviour() {
  char buffer[64] = {};
  const DWORD n = GetEnvironmentVariableA("QUARNEL_MISBEHAVE", buffer, sizeof buffer);
  return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

__attribute__((noinline)) int recurse(volatile int* depth) {
  volatile char pad[4096];
  pad[0] = static_cast<char>(*depth);
  ++*depth;
  return recurse(depth) + pad[0];
}

std::string utf8(const wchar_t* w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

// The number of loads before this one, kept in the file the environment names.
int previous_loads() {
  char path[512] = {};
  const DWORD n = GetEnvironmentVariableA("QUARNEL_MISBEHAVE_COUNT", path, sizeof path);
  if (n == 0 || n >= sizeof path) return 0;
  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  char count = 0;
  DWORD got = 0;
  ReadFile(file, &count, 1, &got, nullptr);
  const int before = got == 1 ? count : 0;
  char next = static_cast<char>(before + 1);
  DWORD put = 0;
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  WriteFile(file, &next, 1, &put, nullptr);
  CloseHandle(file);
  return before;
}

extern "C" __declspec(dllexport) IPluginFactory* GetPluginFactory() {
  const std::string b = behaviour();
  if (b == "load_once" && previous_loads() > 0) return nullptr;
  if (b == "access_violation") *reinterpret_cast<volatile int*>(0x10) = 1;
  if (b == "stack_overflow") {
    volatile int depth = 0;
    recurse(&depth);
  }
  if (b == "illegal_instruction") __builtin_trap();
  if (b == "hang") Sleep(4000);
  Factory& f = factory();
  if (b == "appdata") {
    PWSTR path = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path) == S_OK) {
      f.url = utf8(path);
      CoTaskMemFree(path);
    }
  }
  f.addRef();
  return &f;
}
extern "C" __declspec(dllexport) bool InitDll() { return true; }
extern "C" __declspec(dllexport) bool ExitDll() { return true; }
