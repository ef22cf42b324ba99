// A state closed the way the framework most commercial plug-ins use closes
// its own: the plug-in's data (a head with a magic and the whole state's
// size, then the parameter values), a private block, that block's 8-byte
// length, and a 15-byte name that marks the private part. The length is not
// in the last bytes, and with a block of an odd size it sits on no 4-byte
// grid either. The reader checks the head, so a cut or scrambled state is
// refused, and looks for the private part only where the name ends the
// state; but it trusts the length before the name and reads the block from
// where that length says it starts: a huge length reads far outside the
// state.
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/plugins/state/state_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::state;

namespace {

constexpr uint32 kMagic = 0x4C545351;  // "QSTL"
constexpr std::size_t kBlock = 1001;
constexpr std::size_t kHead = 8;
constexpr char kName[] = "QuarnelPrivData";
constexpr std::size_t kNameBytes = sizeof kName - 1;  // 15, no terminating zero
static_assert(kNameBytes == 15);

class TrustsTrailingLength : public StateEffect {
public:
    tresult getState(IBStream* stream) override {
        std::vector<uint8_t> bytes(kHead);
        for (const auto& p : params) {
            const uint32 id = p.info.id;
            const double v = p.value;
            const auto* a = reinterpret_cast<const uint8_t*>(&id);
            const auto* b = reinterpret_cast<const uint8_t*>(&v);
            bytes.insert(bytes.end(), a, a + 4);
            bytes.insert(bytes.end(), b, b + 8);
        }
        for (std::size_t i = 0; i < kBlock; ++i) bytes.push_back(static_cast<uint8_t>(i * 7));
        const uint64_t length = kBlock;
        const auto* l = reinterpret_cast<const uint8_t*>(&length);
        bytes.insert(bytes.end(), l, l + 8);
        bytes.insert(bytes.end(), kName, kName + kNameBytes);
        const uint32 size = static_cast<uint32>(bytes.size());
        std::memcpy(bytes.data(), &kMagic, 4);
        std::memcpy(bytes.data() + 4, &size, 4);
        return write_bytes(stream, bytes.data(), static_cast<int32>(bytes.size())) ? kResultOk : kResultFalse;
    }
    tresult setState(IBStream* stream) override {
        std::vector<uint8_t> bytes;
        uint8_t chunk[4096];
        for (;;) {
            int32 got = 0;
            if (stream == nullptr || stream->read(chunk, sizeof chunk, &got) != kResultOk || got <= 0) break;
            bytes.insert(bytes.end(), chunk, chunk + got);
            if (bytes.size() > (1u << 20)) return kResultFalse;
        }
        uint32 magic = 0, size = 0;
        if (bytes.size() < kHead) return kResultFalse;
        std::memcpy(&magic, bytes.data(), 4);
        std::memcpy(&size, bytes.data() + 4, 4);
        if (magic != kMagic || size != bytes.size()) return kResultFalse;
        const std::size_t tail = 8 + kNameBytes;
        if (bytes.size() < kHead + tail ||
            std::memcmp(bytes.data() + bytes.size() - kNameBytes, kName, kNameBytes) != 0)
            return kResultOk;  // no private part
        uint64_t length = 0;
        std::memcpy(&length, bytes.data() + bytes.size() - tail, 8);
        // Trusted: the block begins `length` bytes before the length itself.
        const uint8_t* block = bytes.data() + (bytes.size() - tail - length);
        volatile uint32 sum = 0;
        for (uint64_t i = 0; i < length && i < 16; ++i) sum = sum + block[i];
        return kResultOk;
    }
};

Registrar trailing(state_entry(730, "TrustsTrailingLength", [] { return make_object<TrustsTrailingLength>(); }));

}  // namespace
