#pragma once
// The component: its buses, routing, activation and state.
#include "core/vst3/vst3_base.h"
#include "core/vst3/vst3_stream.h"

namespace quarnel::core::vst3 {

namespace MediaTypes { inline constexpr MediaType kAudio = 0, kEvent = 1; }
namespace BusDirections { inline constexpr BusDirection kInput = 0, kOutput = 1; }
namespace BusTypes { inline constexpr BusType kMain = 0, kAux = 1; }
namespace BusFlags { inline constexpr uint32 kDefaultActive = 1, kIsControlVoltage = 2; }

#pragma pack(push, 8)
struct BusInfo {
  MediaType mediaType;
  BusDirection direction;
  int32 channelCount;
  String128 name;
  BusType busType;
  uint32 flags;
};
static_assert(sizeof(BusInfo) == 276);
static_assert(offsetof(BusInfo, busType) == 268);

struct RoutingInfo {
  MediaType mediaType;
  int32 busIndex;
  int32 channel;
};
#pragma pack(pop)

inline constexpr Uid IID_IComponent = make_uid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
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

}  // namespace quarnel::core::vst3
