#include "tests/plugins/common/plugin_base.h"

#include <cstdio>
#include <cstdlib>

namespace quarnel::testplugins {

void copy_field(char* out, std::size_t capacity, const std::string& text) {
  std::memset(out, 0, capacity);
  std::memcpy(out, text.data(), std::min(text.size(), capacity - 1));
}

void copy_field16(char16* out, std::size_t capacity, const std::string& text) {
  std::memset(out, 0, capacity * sizeof(char16));
  std::u16string wide;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    uint32 cp = c;
    int extra = 0;
    if (c >= 0xF0) { cp = c & 0x07; extra = 3; }
    else if (c >= 0xE0) { cp = c & 0x0F; extra = 2; }
    else if (c >= 0xC0) { cp = c & 0x1F; extra = 1; }
    for (int k = 1; k <= extra && i + k < text.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += 1 + extra;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      wide.push_back(static_cast<char16>(0xD800 + (cp >> 10)));
      wide.push_back(static_cast<char16>(0xDC00 + (cp & 0x3FF)));
    } else {
      wide.push_back(static_cast<char16>(cp));
    }
  }
  std::memcpy(out, wide.data(), std::min(wide.size(), capacity - 1) * sizeof(char16));
}

bool read_bytes(IBStream* stream, void* out, int32 n) {
  if (stream == nullptr) return false;
  int32 got = 0;
  return stream->read(out, n, &got) == kResultOk && got == n;
}

bool write_bytes(IBStream* stream, const void* data, int32 n) {
  if (stream == nullptr) return false;
  int32 put = 0;
  return stream->write(const_cast<void*>(data), n, &put) == kResultOk && put == n;
}

IMessage* allocate_message(FUnknown* host) {
  if (host == nullptr) return nullptr;
  IHostApplication* app = nullptr;
  if (host->queryInterface(IID_IHostApplication.data(), reinterpret_cast<void**>(&app)) !=
          kResultOk ||
      app == nullptr)
    return nullptr;
  TUID cid;
  TUID iid;
  std::memcpy(cid, IID_IMessage.data(), 16);
  std::memcpy(iid, IID_IMessage.data(), 16);
  void* object = nullptr;
  const tresult r = app->createInstance(cid, iid, &object);
  app->release();
  return r == kResultOk ? static_cast<IMessage*>(object) : nullptr;
}

// ---------------------------------------------------------------- factory

Factory::Factory(std::string vendor, std::vector<ClassEntry> list)
    : classes(std::move(list)), vendor_(std::move(vendor)) {}

tresult Factory::queryInterface(const TUID iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  *obj = nullptr;
  if (same_uid(iid, IID_FUnknown) || same_uid(iid, IID_IPluginFactory) ||
      (level >= 2 && same_uid(iid, IID_IPluginFactory2)) ||
      (level >= 3 && same_uid(iid, IID_IPluginFactory3))) {
    *obj = static_cast<IPluginFactory3*>(this);
    addRef();
    return kResultOk;
  }
  return kNoInterface;
}

tresult Factory::getFactoryInfo(PFactoryInfo* info) {
  if (info == nullptr) return kInvalidArgument;
  copy_field(info->vendor, sizeof info->vendor, vendor_);
  copy_field(info->url, sizeof info->url, url);
  copy_field(info->email, sizeof info->email, email);
  info->flags = flags;
  return kResultOk;
}

tresult Factory::getClassInfo(int32 index, PClassInfo* info) {
  if (info == nullptr || index < 0 || index >= static_cast<int32>(classes.size()))
    return kInvalidArgument;
  const ClassEntry& c = classes[index];
  std::memcpy(info->cid, c.cid.bytes, 16);
  info->cardinality = c.cardinality;
  copy_field(info->category, sizeof info->category, c.category);
  copy_field(info->name, sizeof info->name, c.name);
  return kResultOk;
}

tresult Factory::getClassInfo2(int32 index, PClassInfo2* info) {
  if (info == nullptr || index < 0 || index >= static_cast<int32>(classes.size()))
    return kInvalidArgument;
  const ClassEntry& c = classes[index];
  std::memcpy(info->cid, c.cid.bytes, 16);
  info->cardinality = c.cardinality;
  copy_field(info->category, sizeof info->category, c.category);
  copy_field(info->name, sizeof info->name, c.name);
  info->classFlags = c.class_flags;
  copy_field(info->subCategories, sizeof info->subCategories, c.sub_categories);
  copy_field(info->vendor, sizeof info->vendor, c.vendor);
  copy_field(info->version, sizeof info->version, c.version);
  copy_field(info->sdkVersion, sizeof info->sdkVersion, c.sdk_version);
  return kResultOk;
}

tresult Factory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
  if (info == nullptr || index < 0 || index >= static_cast<int32>(classes.size()))
    return kInvalidArgument;
  const ClassEntry& c = classes[index];
  std::memcpy(info->cid, c.cid.bytes, 16);
  info->cardinality = c.cardinality;
  copy_field(info->category, sizeof info->category, c.category);
  copy_field16(info->name, 64, c.name);
  info->classFlags = c.class_flags;
  copy_field(info->subCategories, sizeof info->subCategories, c.sub_categories);
  copy_field16(info->vendor, 64, c.vendor);
  copy_field16(info->version, 64, c.version);
  copy_field16(info->sdkVersion, 64, c.sdk_version);
  return kResultOk;
}

tresult Factory::createInstance(FIDString cid, FIDString iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  *obj = nullptr;
  for (const ClassEntry& c : classes) {
    if (!same_uid(cid, c.cid) || !c.create) continue;
    FUnknown* object = c.create();
    if (object == nullptr) return kResultFalse;
    const tresult r = object->queryInterface(iid, obj);
    object->release();
    return r == kResultOk ? kResultOk : kNoInterface;
  }
  return kNoInterface;
}

// ---------------------------------------------------------------- component

tresult ComponentBase::queryInterface(const TUID iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  *obj = nullptr;
  if (same_uid(iid, IID_FUnknown) || same_uid(iid, IID_IPluginBase) ||
      same_uid(iid, IID_IComponent))
    *obj = static_cast<IComponent*>(this);
  else if (same_uid(iid, IID_IAudioProcessor))
    *obj = static_cast<IAudioProcessor*>(this);
  else if (same_uid(iid, IID_IConnectionPoint))
    *obj = static_cast<IConnectionPoint*>(this);
  if (*obj == nullptr) return kNoInterface;
  addRef();
  return kResultOk;
}

uint32 ComponentBase::release() {
  const uint32 left = --refs_;
  if (left == 0) delete this;
  return left;
}

tresult ComponentBase::getControllerClassId(TUID classId) {
  if (!has_controller_id) return kNotImplemented;
  std::memcpy(classId, controller_cid.bytes, 16);
  return kResultOk;
}

std::vector<Bus*> ComponentBase::buses_of(MediaType type, BusDirection dir) {
  std::vector<Bus*> out;
  for (Bus& b : buses)
    if (b.media == type && b.direction == dir) out.push_back(&b);
  return out;
}

int32 ComponentBase::getBusCount(MediaType type, BusDirection dir) {
  return static_cast<int32>(buses_of(type, dir).size());
}

tresult ComponentBase::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) {
  auto list = buses_of(type, dir);
  if (index < 0 || index >= static_cast<int32>(list.size())) return kInvalidArgument;
  const Bus& b = *list[index];
  bus.mediaType = b.media;
  bus.direction = b.direction;
  bus.channelCount = b.channels;
  copy_field16(bus.name, 128, b.name);
  bus.busType = b.type;
  bus.flags = b.flags;
  return kResultOk;
}

tresult ComponentBase::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
  auto list = buses_of(type, dir);
  if (index < 0 || index >= static_cast<int32>(list.size())) return kInvalidArgument;
  list[index]->active = state != 0;
  return kResultOk;
}

tresult ComponentBase::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                          SpeakerArrangement* outputs, int32 numOuts) {
  auto ins = buses_of(MediaTypes::kAudio, BusDirections::kInput);
  auto outs = buses_of(MediaTypes::kAudio, BusDirections::kOutput);
  if (numIns != static_cast<int32>(ins.size()) || numOuts != static_cast<int32>(outs.size()))
    return kResultFalse;
  for (int32 i = 0; i < numIns; ++i)
    if (inputs[i] != ins[i]->arrangement) return kResultFalse;
  for (int32 i = 0; i < numOuts; ++i)
    if (outputs[i] != outs[i]->arrangement) return kResultFalse;
  return kResultOk;
}

tresult ComponentBase::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
  auto list = buses_of(MediaTypes::kAudio, dir);
  if (index < 0 || index >= static_cast<int32>(list.size())) return kInvalidArgument;
  arr = list[index]->arrangement;
  return kResultOk;
}

tresult ComponentBase::canProcessSampleSize(int32 size) {
  if (size == SymbolicSampleSizes::kSample32) return kResultTrue;
  if (size == SymbolicSampleSizes::kSample64) return supports_64 ? kResultTrue : kResultFalse;
  return kResultFalse;
}

tresult ComponentBase::connect(IConnectionPoint* other) {
  if (other == nullptr) return kInvalidArgument;
  peer = other;
  return kResultOk;
}

tresult ComponentBase::disconnect(IConnectionPoint* other) {
  if (peer != other) return kResultFalse;
  peer = nullptr;
  return kResultOk;
}

// ---------------------------------------------------------------- controller

Parameter make_parameter(ParamID id, const std::string& title, double default_value, int32 flags,
                         int32 step_count, const std::string& units) {
  Parameter p;
  p.info.id = id;
  copy_field16(p.info.title, 128, title);
  copy_field16(p.info.shortTitle, 128, title.substr(0, 8));
  copy_field16(p.info.units, 128, units);
  p.info.stepCount = step_count;
  p.info.defaultNormalizedValue = default_value;
  p.info.unitId = 0;
  p.info.flags = flags;
  p.value = default_value;
  return p;
}

tresult ControllerBase::queryInterface(const TUID iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  *obj = nullptr;
  if (same_uid(iid, IID_FUnknown) || same_uid(iid, IID_IPluginBase) ||
      same_uid(iid, IID_IEditController))
    *obj = static_cast<IEditController*>(this);
  else if (offers_connection && same_uid(iid, IID_IConnectionPoint))
    *obj = static_cast<IConnectionPoint*>(this);
  if (*obj == nullptr) return kNoInterface;
  addRef();
  return kResultOk;
}

uint32 ControllerBase::release() {
  const uint32 left = --refs_;
  if (left == 0) delete this;
  return left;
}

Parameter* ControllerBase::find(ParamID id) {
  for (Parameter& p : params)
    if (p.info.id == id) return &p;
  return nullptr;
}

tresult ControllerBase::getParameterInfo(int32 index, ParameterInfo& info) {
  if (index < 0 || index >= static_cast<int32>(params.size())) return kInvalidArgument;
  info = params[index].info;
  return kResultOk;
}

tresult ControllerBase::getParamStringByValue(ParamID id, ParamValue value, String128 string) {
  if (find(id) == nullptr) return kInvalidArgument;
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", value);
  copy_field16(string, 128, text);
  return kResultOk;
}

tresult ControllerBase::getParamValueByString(ParamID id, TChar* string, ParamValue& value) {
  if (find(id) == nullptr || string == nullptr) return kInvalidArgument;
  std::string ascii;
  for (int i = 0; i < 127 && string[i] != 0; ++i) ascii.push_back(static_cast<char>(string[i] & 0x7F));
  char* end = nullptr;
  const double v = std::strtod(ascii.c_str(), &end);
  if (end == ascii.c_str()) return kResultFalse;
  value = v;
  return kResultOk;
}

ParamValue ControllerBase::getParamNormalized(ParamID id) {
  Parameter* p = find(id);
  return p != nullptr ? p->value : 0.0;
}

tresult ControllerBase::setParamNormalized(ParamID id, ParamValue value) {
  Parameter* p = find(id);
  if (p == nullptr) return kInvalidArgument;
  p->value = value;
  return kResultOk;
}

tresult ControllerBase::connect(IConnectionPoint* other) {
  if (other == nullptr) return kInvalidArgument;
  peer = other;
  return kResultOk;
}

tresult ControllerBase::disconnect(IConnectionPoint* other) {
  if (peer != other) return kResultFalse;
  peer = nullptr;
  return kResultOk;
}

}  // namespace quarnel::testplugins
