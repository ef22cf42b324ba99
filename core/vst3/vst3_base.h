#pragma once
// Our own declarations of the VST 3 binary interface on Windows x64, the
// floor every interface area stands on: the shared types, the result codes,
// interface ids in COM GUID byte order and their text form, and FUnknown and
// IPluginBase. The interfaces are COM-style (pure virtual, no virtual
// destructor, single inheritance from FUnknown, methods in vtable order) and
// every structure's size is checked beside it. Both the host adapter and the
// test plug-ins are built on these headers, and both must agree byte for
// byte with plug-ins built by other compilers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace quarnel::core::vst3 {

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

inline constexpr Uid IID_FUnknown = make_uid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
class FUnknown {
 public:
  virtual tresult queryInterface(const TUID iid, void** obj) = 0;
  virtual uint32 addRef() = 0;
  virtual uint32 release() = 0;
};

inline constexpr Uid IID_IPluginBase = make_uid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
class IPluginBase : public FUnknown {
 public:
  virtual tresult initialize(FUnknown* context) = 0;
  virtual tresult terminate() = 0;
};

// Copies UTF-8/ASCII into a fixed UTF-16 buffer (ASCII only; for plug-in
// side names that are plain ASCII) and terminates it.
inline void copy_ascii_to_utf16(const char* text, char16* out, int capacity) {
  int i = 0;
  for (; text[i] != 0 && i < capacity - 1; ++i) out[i] = static_cast<char16>(static_cast<unsigned char>(text[i]));
  out[i] = 0;
}

}  // namespace quarnel::core::vst3
