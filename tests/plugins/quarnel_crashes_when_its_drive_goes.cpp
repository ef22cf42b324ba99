// QuarnelCrashesWhenItsDriveGoes: a stereo effect that, the first time it
// is made active (before it processes anything), leaves a file
// "waiting.txt" beside its module and waits until its own module file can
// no longer be found (the drive or the folder under it taken away), then
// crashes by a write through a null pointer: a crash, with its dump, that
// comes after the run's folder is gone. Loading and scanning it touch
// nothing.
#include <windows.h>

#include <string>

#include "tests/plugins/common/plugin_base.h"

using namespace quarnel::testplugins;

namespace {

constexpr Uid kProcessorId = make_uid(0x51A7E0F1, 0x00000000, 0x80000000, 0x00000141);

std::wstring own_module_path() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&own_module_path), &module))
    return {};
  wchar_t path[4096];
  const DWORD n = GetModuleFileNameW(module, path, 4096);
  if (n == 0 || n >= 4096) return {};
  return std::wstring(path, n);
}

void wait_for_the_drive_to_go() {
  const std::wstring module = own_module_path();
  if (module.empty()) return;
  const std::wstring marker = module.substr(0, module.find_last_of(L"\\/") + 1) + L"waiting.txt";
  HANDLE h = CreateFileW(marker.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  CloseHandle(h);
  while (GetFileAttributesW(module.c_str()) != INVALID_FILE_ATTRIBUTES) Sleep(20);
  *static_cast<volatile int*>(nullptr) = 1;
}

class CrashesWhenItsDriveGoes : public ComponentBase {
 public:
  CrashesWhenItsDriveGoes() {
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
      wait_for_the_drive_to_go();
    }
    return ComponentBase::setActive(state);
  }
};

Factory& factory() {
  static Factory f("Quarnel Test", {ClassEntry{kProcessorId, kManyInstances, kVstAudioEffectClass,
                                               "QuarnelCrashesWhenItsDriveGoes", 0, "Fx", "Quarnel Test", "1.0.0",
                                               "VST 3.8.1", [] { return make_object<CrashesWhenItsDriveGoes>(); }}});
  return f;
}

}  // namespace

QUARNEL_TEST_PLUGIN_ENTRY(factory())
