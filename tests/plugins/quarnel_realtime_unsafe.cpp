// QuarnelRealtimeUnsafe: a pass-through effect whose process call does what a
// real-time audio thread must never do: it allocates and frees memory, takes
// a lock, waits, writes a file and writes debug output, once each per block.
#include <windows.h>

#include "tests/plugins/common/plugin_base.h"

using namespace quarnel::testplugins;

namespace {

constexpr Uid kProcessorId = make_uid(0x51A7E0F1, 0x00000000, 0x80000000, 0x00000202);

class Unsafe : public ComponentBase {
 public:
  Unsafe() {
    has_controller_id = false;
    InitializeCriticalSection(&lock_);
    event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  ~Unsafe() override {
    DeleteCriticalSection(&lock_);
    if (event_) CloseHandle(event_);
  }
  tresult process(ProcessData& data) override {
    void* p = HeapAlloc(GetProcessHeap(), 0, 256);
    HeapFree(GetProcessHeap(), 0, p);
    EnterCriticalSection(&lock_);
    LeaveCriticalSection(&lock_);
    WaitForSingleObject(event_, 1);
    wchar_t path[MAX_PATH + 32];
    const DWORD n = GetTempPathW(MAX_PATH, path);
    if (n > 0 && n < MAX_PATH) {
      lstrcatW(path, L"quarnel-rt-unsafe.tmp");
      HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
      if (f != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(f, "x", 1, &written, nullptr);
        CloseHandle(f);
      }
    }
    OutputDebugStringW(L"QuarnelRealtimeUnsafe: process\n");
    if (data.numInputs > 0 && data.numOutputs > 0 && data.symbolicSampleSize == SymbolicSampleSizes::kSample32) {
      AudioBusBuffers& in = data.inputs[0];
      AudioBusBuffers& out = data.outputs[0];
      for (int32 c = 0; c < out.numChannels && c < in.numChannels; ++c)
        for (int32 s = 0; s < data.numSamples; ++s) out.channelBuffers32[c][s] = in.channelBuffers32[c][s];
    }
    return kResultOk;
  }

 private:
  CRITICAL_SECTION lock_;
  HANDLE event_ = nullptr;
};

Factory& factory() {
  static Factory f("Quarnel Test", {ClassEntry{kProcessorId, kManyInstances, kVstAudioEffectClass,
                                               "QuarnelRealtimeUnsafe", 0, "Fx", "Quarnel Test", "1.0.0",
                                               "VST 3.8.1", [] { return make_object<Unsafe>(); }}});
  return f;
}

}  // namespace

QUARNEL_TEST_PLUGIN_ENTRY(factory())
