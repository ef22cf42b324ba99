#pragma once
// Building blocks of the test plug-ins: a factory over a table of classes, a
// component and a controller with reference counting and interface queries,
// and the state-stream and message helpers. Each test plug-in is one small
// source file that takes these and changes the one thing it gets wrong.
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/vst3/vst3_interfaces.h"

namespace quarnel::testplugins {

using namespace quarnel::core::vst3;

// Copies text into a fixed 8-bit field and terminates it.
void copy_field(char* out, std::size_t capacity, const std::string& text);
// Copies UTF-8 text into a fixed UTF-16 field (ASCII and 2/3/4-byte UTF-8
// sequences) and terminates it.
void copy_field16(char16* out, std::size_t capacity, const std::string& text);

// Reads exactly n bytes; false when the stream ends early.
bool read_bytes(IBStream* stream, void* out, int32 n);
bool write_bytes(IBStream* stream, const void* data, int32 n);

// A message made through the host's IHostApplication::createInstance; null
// when the host cannot make one.
IMessage* allocate_message(FUnknown* host);

// One class of a factory.
struct ClassEntry {
  Uid cid{};
  int32 cardinality = kManyInstances;
  std::string category = kVstAudioEffectClass;
  std::string name;
  uint32 class_flags = 0;
  std::string sub_categories = "Fx";
  std::string vendor = "Quarnel Test";
  std::string version = "1.0.0";
  std::string sdk_version = "VST 3.8.1";
  // Makes the object with one reference held, or null.
  std::function<FUnknown*()> create;
};

class Factory : public IPluginFactory3 {
 public:
  Factory(std::string vendor, std::vector<ClassEntry> classes);
  // 1, 2 or 3: the highest factory interface answered by queryInterface.
  int level = 3;
  int32 flags = FactoryFlags::kUnicode;
  std::string url = "https://example.invalid/quarnel";
  std::string email = "test@example.invalid";
  std::vector<ClassEntry> classes;

  tresult queryInterface(const TUID iid, void** obj) override;
  uint32 addRef() override { return ++refs_; }
  uint32 release() override { return --refs_; }
  tresult getFactoryInfo(PFactoryInfo* info) override;
  int32 countClasses() override { return static_cast<int32>(classes.size()); }
  tresult getClassInfo(int32 index, PClassInfo* info) override;
  tresult createInstance(FIDString cid, FIDString iid, void** obj) override;
  tresult getClassInfo2(int32 index, PClassInfo2* info) override;
  tresult getClassInfoUnicode(int32 index, PClassInfoW* info) override;
  tresult setHostContext(FUnknown* context) override { host_context = context; return kResultOk; }

  FUnknown* host_context = nullptr;

 protected:
  std::string vendor_;
  std::atomic<uint32> refs_{1};
};

struct Bus {
  MediaType media = MediaTypes::kAudio;
  BusDirection direction = BusDirections::kInput;
  std::string name;
  int32 channels = 2;
  BusType type = BusTypes::kMain;
  uint32 flags = BusFlags::kDefaultActive;
  bool active = true;
  SpeakerArrangement arrangement = SpeakerArr::kStereo;
};

// A component that is also the audio processor and has a connection point.
class ComponentBase : public IComponent, public IAudioProcessor, public IConnectionPoint {
 public:
  ComponentBase() = default;
  virtual ~ComponentBase() = default;

  tresult queryInterface(const TUID iid, void** obj) override;
  uint32 addRef() override { return ++refs_; }
  uint32 release() override;

  tresult initialize(FUnknown* context) override { host = context; return kResultOk; }
  tresult terminate() override { host = nullptr; return kResultOk; }

  tresult getControllerClassId(TUID classId) override;
  tresult setIoMode(IoMode) override { return kResultOk; }
  int32 getBusCount(MediaType type, BusDirection dir) override;
  tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override;
  tresult getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
  tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override;
  tresult setActive(TBool state) override { active = state != 0; return kResultOk; }
  tresult setState(IBStream*) override { return kResultOk; }
  tresult getState(IBStream*) override { return kResultOk; }

  tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                             int32 numOuts) override;
  tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override;
  tresult canProcessSampleSize(int32 size) override;
  uint32 getLatencySamples() override { return 0; }
  tresult setupProcessing(ProcessSetup& s) override { setup = s; return kResultOk; }
  tresult setProcessing(TBool state) override { processing = state != 0; return kResultOk; }
  tresult process(ProcessData& data) override { return kResultOk; }
  uint32 getTailSamples() override { return 0; }

  tresult connect(IConnectionPoint* other) override;
  tresult disconnect(IConnectionPoint* other) override;
  tresult notify(IMessage*) override { return kResultOk; }

  // Buses of one media and direction, in index order.
  std::vector<Bus*> buses_of(MediaType type, BusDirection dir);

  std::vector<Bus> buses;
  bool has_controller_id = true;
  Uid controller_cid{};
  bool supports_64 = true;
  bool active = false;
  bool processing = false;
  ProcessSetup setup{};
  FUnknown* host = nullptr;
  IConnectionPoint* peer = nullptr;

 protected:
  std::atomic<uint32> refs_{1};
};

struct Parameter {
  ParameterInfo info{};
  double value = 0;
};

// Makes a parameter record.
Parameter make_parameter(ParamID id, const std::string& title, double default_value,
                         int32 flags = ParameterFlags::kCanAutomate, int32 step_count = 0,
                         const std::string& units = "");

class ControllerBase : public IEditController, public IConnectionPoint {
 public:
  virtual ~ControllerBase() = default;
  tresult queryInterface(const TUID iid, void** obj) override;
  uint32 addRef() override { return ++refs_; }
  uint32 release() override;

  tresult initialize(FUnknown* context) override { host = context; return kResultOk; }
  tresult terminate() override { host = nullptr; return kResultOk; }

  tresult setComponentState(IBStream*) override { return kResultOk; }
  tresult setState(IBStream*) override { return kResultOk; }
  tresult getState(IBStream*) override { return kResultOk; }
  int32 getParameterCount() override { return static_cast<int32>(params.size()); }
  tresult getParameterInfo(int32 index, ParameterInfo& info) override;
  tresult getParamStringByValue(ParamID id, ParamValue value, String128 string) override;
  tresult getParamValueByString(ParamID id, TChar* string, ParamValue& value) override;
  ParamValue normalizedParamToPlain(ParamID, ParamValue value) override { return value; }
  ParamValue plainParamToNormalized(ParamID, ParamValue value) override { return value; }
  ParamValue getParamNormalized(ParamID id) override;
  tresult setParamNormalized(ParamID id, ParamValue value) override;
  tresult setComponentHandler(IComponentHandler* h) override { handler = h; return kResultOk; }
  IPlugView* createView(FIDString) override { return nullptr; }

  tresult connect(IConnectionPoint* other) override;
  tresult disconnect(IConnectionPoint* other) override;
  tresult notify(IMessage*) override { return kResultOk; }

  Parameter* find(ParamID id);

  std::vector<Parameter> params;
  FUnknown* host = nullptr;
  IComponentHandler* handler = nullptr;
  IConnectionPoint* peer = nullptr;
  // When false, queryInterface does not answer IConnectionPoint.
  bool offers_connection = true;

 protected:
  std::atomic<uint32> refs_{1};
};

// Creates an object of type T and hands it out as FUnknown with one reference.
template <class T, class Base = IComponent>
FUnknown* make_object() {
  T* object = new T();
  return static_cast<Base*>(object);
}

}  // namespace quarnel::testplugins

// The three entry points of a well-behaved module around the given factory
// expression (an lvalue of a type derived from IPluginFactory).
#define QUARNEL_TEST_PLUGIN_ENTRY(factory_expr)                                        \
  extern "C" __declspec(dllexport) quarnel::core::vst3::IPluginFactory*        \
  GetPluginFactory() {                                                                   \
    auto& f = (factory_expr);                                                            \
    f.addRef();                                                                          \
    return &f;                                                                           \
  }                                                                                      \
  extern "C" __declspec(dllexport) bool InitDll() { return true; }                      \
  extern "C" __declspec(dllexport) bool ExitDll() { return true; }
