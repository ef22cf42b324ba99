#pragma once
// Our own declarations of the VST 3 binary interface on Windows x64: the
// COM-style interfaces (pure virtual, no virtual destructor, single
// inheritance from FUnknown, methods in vtable order), the structures with
// their sizes checked, the result codes and the interface ids in COM GUID byte
// order. Both the host adapter and the test plug-ins are built on this file,
// and both must agree byte for byte with plug-ins built by other compilers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace quarnel::adapters::vst3::api {

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using tresult = std::int32_t;
using TBool = std::uint8_t;
using char8 = char;
using char16 = char16_t;
using TChar = char16_t;
using String128 = char16[128];
using FIDString = const char*;
using CString = const char*;
using TUID = char[16];
using ParamID = std::uint32_t;
using ParamValue = double;
using SpeakerArrangement = std::uint64_t;
using Sample32 = float;
using Sample64 = double;
using MediaType = std::int32_t;
using BusDirection = std::int32_t;
using BusType = std::int32_t;
using IoMode = std::int32_t;
using UnitID = std::int32_t;
using ProgramListID = std::int32_t;
using CtrlNumber = std::int16_t;
using AttrID = const char*;
using TSamples = std::int64_t;
using TQuarterNotes = double;

// Result codes as the Windows build of the interface defines them.
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = 0;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kNoInterface = static_cast<tresult>(0x80004002u);
inline constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057u);
inline constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001u);
inline constexpr tresult kInternalError = static_cast<tresult>(0x80004005u);
inline constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFFu);
inline constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000Eu);

// An interface or class id: 16 bytes in COM GUID order.
struct Uid {
  char bytes[16];
  const char* data() const { return bytes; }
  bool operator==(const Uid& other) const { return std::memcmp(bytes, other.bytes, 16) == 0; }
};

// Builds the 16 bytes from the id written as four 32-bit words W1-W2-W3-W4:
// W1 little-endian, the high then the low half of W2 each little-endian, then
// W3 and W4 big-endian.
constexpr Uid make_uid(uint32 w1, uint32 w2, uint32 w3, uint32 w4) {
  Uid u{};
  u.bytes[0] = static_cast<char>(w1 & 0xFF);
  u.bytes[1] = static_cast<char>((w1 >> 8) & 0xFF);
  u.bytes[2] = static_cast<char>((w1 >> 16) & 0xFF);
  u.bytes[3] = static_cast<char>((w1 >> 24) & 0xFF);
  u.bytes[4] = static_cast<char>((w2 >> 16) & 0xFF);
  u.bytes[5] = static_cast<char>((w2 >> 24) & 0xFF);
  u.bytes[6] = static_cast<char>(w2 & 0xFF);
  u.bytes[7] = static_cast<char>((w2 >> 8) & 0xFF);
  for (int i = 0; i < 4; ++i) u.bytes[8 + i] = static_cast<char>((w3 >> (24 - 8 * i)) & 0xFF);
  for (int i = 0; i < 4; ++i) u.bytes[12 + i] = static_cast<char>((w4 >> (24 - 8 * i)) & 0xFF);
  return u;
}

inline bool same_uid(const char* a, const Uid& b) {
  return a != nullptr && std::memcmp(a, b.bytes, 16) == 0;
}

// The text form of an id: 32 uppercase hexadecimal digits, the first 4 bytes
// read as a little-endian 32-bit number, the next two pairs as little-endian
// 16-bit numbers, then the last 8 bytes in order.
inline std::string uid_to_text(const char* id) {
  const auto* b = reinterpret_cast<const unsigned char*>(id);
  const uint32 d1 = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32>(b[3]) << 24);
  const unsigned d2 = b[4] | (b[5] << 8);
  const unsigned d3 = b[6] | (b[7] << 8);
  char out[33];
  std::snprintf(out, sizeof out, "%08X%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned>(d1), d2, d3, b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return std::string(out, 32);
}

// Reads the text form back; false unless it is exactly 32 hexadecimal digits.
inline bool uid_from_text(const std::string& text, char* id) {
  if (text.size() != 32) return false;
  unsigned char v[16];
  for (int i = 0; i < 16; ++i) {
    int value = 0;
    for (int k = 0; k < 2; ++k) {
      const char c = text[2 * i + k];
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else return false;
      value = value * 16 + d;
    }
    v[i] = static_cast<unsigned char>(value);
  }
  // Text order is d1 (big-endian digits) d2 d3 then bytes; memory order of
  // the first three fields is little-endian.
  unsigned char* o = reinterpret_cast<unsigned char*>(id);
  o[0] = v[3]; o[1] = v[2]; o[2] = v[1]; o[3] = v[0];
  o[4] = v[5]; o[5] = v[4];
  o[6] = v[7]; o[7] = v[6];
  for (int i = 8; i < 16; ++i) o[i] = v[i];
  return true;
}

// ---------------------------------------------------------------- ids
inline constexpr Uid IID_FUnknown = make_uid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
inline constexpr Uid IID_IPluginBase = make_uid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
inline constexpr Uid IID_IPluginFactory = make_uid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
inline constexpr Uid IID_IPluginFactory2 = make_uid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
inline constexpr Uid IID_IPluginFactory3 = make_uid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
inline constexpr Uid IID_IComponent = make_uid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
inline constexpr Uid IID_IAudioProcessor = make_uid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
inline constexpr Uid IID_IProcessContextRequirements =
    make_uid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
inline constexpr Uid IID_IEditController = make_uid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
inline constexpr Uid IID_IMidiMapping = make_uid(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
inline constexpr Uid IID_IConnectionPoint = make_uid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
inline constexpr Uid IID_IMessage = make_uid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
inline constexpr Uid IID_IAttributeList = make_uid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
inline constexpr Uid IID_IUnitInfo = make_uid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
inline constexpr Uid IID_IPlugView = make_uid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
inline constexpr Uid IID_IPlugFrame = make_uid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
inline constexpr Uid IID_IPlugViewContentScaleSupport =
    make_uid(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);
inline constexpr Uid IID_IBStream = make_uid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
inline constexpr Uid IID_IComponentHandler = make_uid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
inline constexpr Uid IID_IComponentHandler2 = make_uid(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);
inline constexpr Uid IID_IParameterChanges = make_uid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
inline constexpr Uid IID_IParamValueQueue = make_uid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
inline constexpr Uid IID_IEventList = make_uid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
inline constexpr Uid IID_IHostApplication = make_uid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
inline constexpr Uid IID_IPlugInterfaceSupport =
    make_uid(0x4FB58B9E, 0x9EAA4E0F, 0xAB361C1C, 0xCCB56FEA);

// ---------------------------------------------------------------- constants
namespace MediaTypes { inline constexpr MediaType kAudio = 0, kEvent = 1; }
namespace BusDirections { inline constexpr BusDirection kInput = 0, kOutput = 1; }
namespace BusTypes { inline constexpr BusType kMain = 0, kAux = 1; }
namespace BusFlags { inline constexpr uint32 kDefaultActive = 1, kIsControlVoltage = 2; }
namespace ProcessModes { inline constexpr int32 kRealtime = 0, kPrefetch = 1, kOffline = 2; }
namespace SymbolicSampleSizes { inline constexpr int32 kSample32 = 0, kSample64 = 1; }
namespace ParameterFlags {
inline constexpr int32 kNoFlags = 0, kCanAutomate = 1, kIsReadOnly = 2, kIsWrapAround = 4,
                       kIsList = 8, kIsHidden = 16, kIsProgramChange = 0x8000, kIsBypass = 0x10000;
}
namespace RestartFlags {
inline constexpr int32 kReloadComponent = 1, kIoChanged = 2, kParamValuesChanged = 4,
                       kLatencyChanged = 8, kParamTitlesChanged = 16;
}
namespace FactoryFlags {
inline constexpr int32 kNoFlags = 0, kClassesDiscardable = 1, kLicenseCheck = 2,
                       kComponentNonDiscardable = 8, kUnicode = 16;
}
namespace ProcessContextFlags {
inline constexpr uint32 kPlaying = 2, kCycleActive = 4, kRecording = 8, kSystemTimeValid = 0x100,
                        kProjectTimeMusicValid = 0x200, kTempoValid = 0x400,
                        kBarPositionValid = 0x800, kCycleValid = 0x1000, kTimeSigValid = 0x2000,
                        kSmpteValid = 0x4000, kClockValid = 0x8000, kContTimeValid = 0x20000,
                        kChordValid = 0x40000;
}
namespace SpeakerArr {
inline constexpr SpeakerArrangement kEmpty = 0, kMono = 0x80000, kStereo = 0x3;
}
inline constexpr int32 kManyInstances = 0x7FFFFFFF;
inline constexpr const char* kVstAudioEffectClass = "Audio Module Class";
inline constexpr const char* kVstComponentControllerClass = "Component Controller Class";
inline constexpr const char* kPlatformTypeHWND = "HWND";
inline constexpr const char* kEditorViewType = "editor";

// ---------------------------------------------------------------- structures
#pragma pack(push, 8)
struct PFactoryInfo {
  char8 vendor[64];
  char8 url[256];
  char8 email[128];
  int32 flags;
};
struct PClassInfo {
  TUID cid;
  int32 cardinality;
  char8 category[32];
  char8 name[64];
};
struct PClassInfo2 {
  TUID cid;
  int32 cardinality;
  char8 category[32];
  char8 name[64];
  uint32 classFlags;
  char8 subCategories[128];
  char8 vendor[64];
  char8 version[64];
  char8 sdkVersion[64];
};
struct PClassInfoW {
  TUID cid;
  int32 cardinality;
  char8 category[32];
  char16 name[64];
  uint32 classFlags;
  char8 subCategories[128];
  char16 vendor[64];
  char16 version[64];
  char16 sdkVersion[64];
};
struct BusInfo {
  MediaType mediaType;
  BusDirection direction;
  int32 channelCount;
  String128 name;
  BusType busType;
  uint32 flags;
};
struct RoutingInfo {
  MediaType mediaType;
  int32 busIndex;
  int32 channel;
};
struct ParameterInfo {
  ParamID id;
  String128 title;
  String128 shortTitle;
  String128 units;
  int32 stepCount;
  ParamValue defaultNormalizedValue;
  UnitID unitId;
  int32 flags;
};
struct UnitInfo {
  UnitID id;
  UnitID parentUnitId;
  String128 name;
  ProgramListID programListId;
};
struct ProgramListInfo {
  ProgramListID id;
  String128 name;
  int32 programCount;
};
struct ProcessSetup {
  int32 processMode;
  int32 symbolicSampleSize;
  int32 maxSamplesPerBlock;
  double sampleRate;
};
struct AudioBusBuffers {
  int32 numChannels;
  uint64 silenceFlags;
  union {
    Sample32** channelBuffers32;
    Sample64** channelBuffers64;
  };
};
struct Chord {
  uint8 keyNote;
  uint8 rootNote;
  int16 chordMask;
};
struct FrameRate {
  uint32 framesPerSecond;
  uint32 flags;
};
struct ProcessContext {
  uint32 state;
  double sampleRate;
  TSamples projectTimeSamples;
  int64 systemTime;
  TSamples continousTimeSamples;
  TQuarterNotes projectTimeMusic;
  TQuarterNotes barPositionMusic;
  TQuarterNotes cycleStartMusic;
  TQuarterNotes cycleEndMusic;
  double tempo;
  int32 timeSigNumerator;
  int32 timeSigDenominator;
  Chord chord;
  int32 smpteOffsetSubframes;
  FrameRate frameRate;
  int32 samplesToNextClock;
};
class IParameterChanges;
class IEventList;
struct ProcessData {
  int32 processMode;
  int32 symbolicSampleSize;
  int32 numSamples;
  int32 numInputs;
  int32 numOutputs;
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;
  IParameterChanges* inputParameterChanges;
  IParameterChanges* outputParameterChanges;
  IEventList* inputEvents;
  IEventList* outputEvents;
  ProcessContext* processContext;
};
struct NoteOnEvent {
  int16 channel;
  int16 pitch;
  float tuning;
  float velocity;
  int32 length;
  int32 noteId;
};
struct NoteOffEvent {
  int16 channel;
  int16 pitch;
  float velocity;
  int32 noteId;
  float tuning;
};
struct Event {
  int32 busIndex;
  int32 sampleOffset;
  TQuarterNotes ppqPosition;
  uint16 flags;
  uint16 type;
  union {
    NoteOnEvent noteOn;
    NoteOffEvent noteOff;
    alignas(8) unsigned char raw[24];
  };
};
namespace EventTypes { inline constexpr uint16 kNoteOnEvent = 0, kNoteOffEvent = 1; }
struct ViewRect {
  int32 left;
  int32 top;
  int32 right;
  int32 bottom;
};
#pragma pack(pop)

static_assert(sizeof(PFactoryInfo) == 452);
static_assert(sizeof(PClassInfo) == 116);
static_assert(sizeof(PClassInfo2) == 440);
static_assert(sizeof(PClassInfoW) == 696);
static_assert(offsetof(PClassInfoW, classFlags) == 180);
static_assert(offsetof(PClassInfoW, vendor) == 312);
static_assert(sizeof(BusInfo) == 276);
static_assert(offsetof(BusInfo, busType) == 268);
static_assert(sizeof(ParameterInfo) == 792);
static_assert(offsetof(ParameterInfo, stepCount) == 772);
static_assert(offsetof(ParameterInfo, defaultNormalizedValue) == 776);
static_assert(offsetof(ParameterInfo, unitId) == 784);
static_assert(sizeof(UnitInfo) == 268);
static_assert(sizeof(ProgramListInfo) == 264);
static_assert(sizeof(ProcessSetup) == 24);
static_assert(offsetof(ProcessSetup, sampleRate) == 16);
static_assert(sizeof(AudioBusBuffers) == 24);
static_assert(offsetof(AudioBusBuffers, silenceFlags) == 8);
static_assert(offsetof(AudioBusBuffers, channelBuffers32) == 16);
static_assert(sizeof(ProcessData) == 80);
static_assert(offsetof(ProcessData, inputs) == 24);
static_assert(offsetof(ProcessData, processContext) == 72);
static_assert(sizeof(ProcessContext) == 112);
static_assert(offsetof(ProcessContext, sampleRate) == 8);
static_assert(offsetof(ProcessContext, tempo) == 72);
static_assert(offsetof(ProcessContext, timeSigNumerator) == 80);
static_assert(offsetof(ProcessContext, frameRate) == 96);
static_assert(offsetof(ProcessContext, samplesToNextClock) == 104);
static_assert(sizeof(Event) == 48);
static_assert(offsetof(Event, noteOn) == 24);
static_assert(sizeof(ViewRect) == 16);

// ---------------------------------------------------------------- interfaces
class FUnknown {
 public:
  virtual tresult queryInterface(const TUID iid, void** obj) = 0;
  virtual uint32 addRef() = 0;
  virtual uint32 release() = 0;
};

class IBStream : public FUnknown {
 public:
  enum { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };
  virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
  virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
  virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
  virtual tresult tell(int64* pos) = 0;
};

class IPluginBase : public FUnknown {
 public:
  virtual tresult initialize(FUnknown* context) = 0;
  virtual tresult terminate() = 0;
};

class IPluginFactory : public FUnknown {
 public:
  virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
  virtual int32 countClasses() = 0;
  virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
  virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;
};

class IPluginFactory2 : public IPluginFactory {
 public:
  virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;
};

class IPluginFactory3 : public IPluginFactory2 {
 public:
  virtual tresult getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
  virtual tresult setHostContext(FUnknown* context) = 0;
};

class IComponent : public IPluginBase {
 public:
  virtual tresult getControllerClassId(TUID classId) = 0;
  virtual tresult setIoMode(IoMode mode) = 0;
  virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;
  virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
  virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
  virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
  virtual tresult setActive(TBool state) = 0;
  virtual tresult setState(IBStream* state) = 0;
  virtual tresult getState(IBStream* state) = 0;
};

class IAudioProcessor : public FUnknown {
 public:
  virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                     SpeakerArrangement* outputs, int32 numOuts) = 0;
  virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
  virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
  virtual uint32 getLatencySamples() = 0;
  virtual tresult setupProcessing(ProcessSetup& setup) = 0;
  virtual tresult setProcessing(TBool state) = 0;
  virtual tresult process(ProcessData& data) = 0;
  virtual uint32 getTailSamples() = 0;
};

class IProcessContextRequirements : public FUnknown {
 public:
  virtual uint32 getProcessContextRequirements() = 0;
};

class IParamValueQueue : public FUnknown {
 public:
  virtual ParamID getParameterId() = 0;
  virtual int32 getPointCount() = 0;
  virtual tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
  virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;
};

class IParameterChanges : public FUnknown {
 public:
  virtual int32 getParameterCount() = 0;
  virtual IParamValueQueue* getParameterData(int32 index) = 0;
  virtual IParamValueQueue* addParameterData(const ParamID& id, int32& index) = 0;
};

class IEventList : public FUnknown {
 public:
  virtual int32 getEventCount() = 0;
  virtual tresult getEvent(int32 index, Event& e) = 0;
  virtual tresult addEvent(Event& e) = 0;
};

class IComponentHandler : public FUnknown {
 public:
  virtual tresult beginEdit(ParamID id) = 0;
  virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
  virtual tresult endEdit(ParamID id) = 0;
  virtual tresult restartComponent(int32 flags) = 0;
};

class IComponentHandler2 : public FUnknown {
 public:
  virtual tresult setDirty(TBool state) = 0;
  virtual tresult requestOpenEditor(FIDString name) = 0;
  virtual tresult startGroupEdit() = 0;
  virtual tresult finishGroupEdit() = 0;
};

class IPlugView;

class IEditController : public IPluginBase {
 public:
  virtual tresult setComponentState(IBStream* state) = 0;
  virtual tresult setState(IBStream* state) = 0;
  virtual tresult getState(IBStream* state) = 0;
  virtual int32 getParameterCount() = 0;
  virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
  virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                        String128 string) = 0;
  virtual tresult getParamValueByString(ParamID id, TChar* string,
                                        ParamValue& valueNormalized) = 0;
  virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
  virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
  virtual ParamValue getParamNormalized(ParamID id) = 0;
  virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
  virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
  virtual IPlugView* createView(FIDString name) = 0;
};

class IMidiMapping : public FUnknown {
 public:
  virtual tresult getMidiControllerAssignment(int32 busIndex, int16 channel,
                                              CtrlNumber midiControllerNumber, ParamID& id) = 0;
};

class IAttributeList : public FUnknown {
 public:
  virtual tresult setInt(AttrID id, int64 value) = 0;
  virtual tresult getInt(AttrID id, int64& value) = 0;
  virtual tresult setFloat(AttrID id, double value) = 0;
  virtual tresult getFloat(AttrID id, double& value) = 0;
  virtual tresult setString(AttrID id, const TChar* string) = 0;
  virtual tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) = 0;
  virtual tresult setBinary(AttrID id, const void* data, uint32 sizeInBytes) = 0;
  virtual tresult getBinary(AttrID id, const void*& data, uint32& sizeInBytes) = 0;
};

class IMessage : public FUnknown {
 public:
  virtual FIDString getMessageID() = 0;
  virtual void setMessageID(FIDString id) = 0;
  virtual IAttributeList* getAttributes() = 0;
};

class IConnectionPoint : public FUnknown {
 public:
  virtual tresult connect(IConnectionPoint* other) = 0;
  virtual tresult disconnect(IConnectionPoint* other) = 0;
  virtual tresult notify(IMessage* message) = 0;
};

class IHostApplication : public FUnknown {
 public:
  virtual tresult getName(String128 name) = 0;
  virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;
};

class IPlugInterfaceSupport : public FUnknown {
 public:
  virtual tresult isPlugInterfaceSupported(const TUID iid) = 0;
};

class IUnitInfo : public FUnknown {
 public:
  virtual int32 getUnitCount() = 0;
  virtual tresult getUnitInfo(int32 unitIndex, UnitInfo& info) = 0;
  virtual int32 getProgramListCount() = 0;
  virtual tresult getProgramListInfo(int32 listIndex, ProgramListInfo& info) = 0;
  virtual tresult getProgramName(ProgramListID listId, int32 programIndex, String128 name) = 0;
  virtual tresult getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                                 String128 attributeValue) = 0;
  virtual tresult hasProgramPitchNames(ProgramListID listId, int32 programIndex) = 0;
  virtual tresult getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                      String128 name) = 0;
  virtual UnitID getSelectedUnit() = 0;
  virtual tresult selectUnit(UnitID unitId) = 0;
  virtual tresult getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                               UnitID& unitId) = 0;
  virtual tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) = 0;
};

class IPlugFrame;

class IPlugView : public FUnknown {
 public:
  virtual tresult isPlatformTypeSupported(FIDString type) = 0;
  virtual tresult attached(void* parent, FIDString type) = 0;
  virtual tresult removed() = 0;
  virtual tresult onWheel(float distance) = 0;
  virtual tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
  virtual tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
  virtual tresult getSize(ViewRect* size) = 0;
  virtual tresult onSize(ViewRect* newSize) = 0;
  virtual tresult onFocus(TBool state) = 0;
  virtual tresult setFrame(IPlugFrame* frame) = 0;
  virtual tresult canResize() = 0;
  virtual tresult checkSizeConstraint(ViewRect* rect) = 0;
};

class IPlugFrame : public FUnknown {
 public:
  virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;
};

class IPlugViewContentScaleSupport : public FUnknown {
 public:
  virtual tresult setContentScaleFactor(float factor) = 0;
};

// The module's entry points, by export name.
using GetFactoryProc = IPluginFactory* (*)();
using InitDllProc = bool (*)();
using ExitDllProc = bool (*)();

// Copies UTF-8/ASCII into a fixed UTF-16 buffer (ASCII only; for plug-in
// side names that are plain ASCII) and terminates it.
inline void copy_ascii_to_utf16(const char* text, char16* out, int capacity) {
  int i = 0;
  for (; text[i] != 0 && i < capacity - 1; ++i) out[i] = static_cast<char16>(static_cast<unsigned char>(text[i]));
  out[i] = 0;
}

}  // namespace quarnel::adapters::vst3::api
