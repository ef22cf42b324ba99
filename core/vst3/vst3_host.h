#pragma once
// What the host offers a plug-in: the host application and the question of
// which interfaces it supports.
#include "core/vst3/vst3_base.h"

namespace quarnel::core::vst3 {

inline constexpr Uid IID_IHostApplication = make_uid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
class IHostApplication : public FUnknown {
 public:
  virtual tresult getName(String128 name) = 0;
  virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;
};

inline constexpr Uid IID_IPlugInterfaceSupport =
    make_uid(0x4FB58B9E, 0x9EAA4E0F, 0xAB361C1C, 0xCCB56FEA);
class IPlugInterfaceSupport : public FUnknown {
 public:
  virtual tresult isPlugInterfaceSupported(const TUID iid) = 0;
};

}  // namespace quarnel::core::vst3
