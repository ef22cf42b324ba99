// QuarnelHostileNames: a well-behaved stereo effect whose vendor and class
// name carry quotes, an SQL fragment, the wildcards % and _, Japanese and a
// right-to-left override, so every place that stores, lists or filters names
// shows whether it treats them as data.
#include "tests/plugins/common/registry.h"

using namespace quarnel::testplugins;

namespace {

constexpr Uid kProcessorId = make_uid(0x51A7E0F1, 0x00000000, 0x80000000, 0x00000140);

// Vendor (under 64 bytes): Q"uo'te'); DROP TABLE run; --%_日本 and U+202E.
constexpr const char* kVendor = "Q\"uo'te'); DROP TABLE run; --%_\xE6\x97\xA5\xE6\x9C\xAC\xE2\x80\xAE";
// Class name: 名前 "x" '); DROP TABLE run; -- 50%_off, U+202E, then "lave".
constexpr const char* kName =
    "\xE5\x90\x8D\xE5\x89\x8D \"x\" '); DROP TABLE run; -- 50%_off \xE2\x80\xAE" "lave";

class HostileNames : public StereoEffect {
 public:
  tresult process(ProcessData& data) override {
    copy_through(data);
    return kResultOk;
  }
};

Factory& factory() {
  static Factory f(kVendor, {ClassEntry{kProcessorId, kManyInstances, kVstAudioEffectClass, kName, 0, "Fx", kVendor,
                                        "1.0.0", "VST 3.8.1", [] { return make_object<HostileNames>(); }}});
  return f;
}

}  // namespace

QUARNEL_TEST_PLUGIN_ENTRY(factory())
