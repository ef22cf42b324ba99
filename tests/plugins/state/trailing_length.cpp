// A state laid out the way one common framework saves it: a head (magic and
// the whole state's size), the parameter values, then a private block and,
// as the last 8 bytes, that block's length. The reader checks the head, so a
// cut or scrambled state is refused, but it trusts the trailing length and
// reads the block from where that length says it starts: a huge length
// reads far outside the state.
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/plugins/state/state_base.h"

using namespace quarnel::testplugins;
using namespace quarnel::testplugins::state;

namespace {

constexpr uint32 kMagic = 0x4C545351;  // "QSTL"
constexpr std::size_t kBlock = 1000;
constexpr std::size_t kHead = 8;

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
        if (bytes.size() < kHead + 8) return kResultFalse;
        std::memcpy(&magic, bytes.data(), 4);
        std::memcpy(&size, bytes.data() + 4, 4);
        if (magic != kMagic || size != bytes.size()) return kResultFalse;
        uint64_t length = 0;
        std::memcpy(&length, bytes.data() + bytes.size() - 8, 8);
        // Trusted: the block begins `length` bytes before the length itself.
        const uint8_t* block = bytes.data() + (bytes.size() - 8 - length);
        volatile uint32 sum = 0;
        for (uint64_t i = 0; i < length && i < 16; ++i) sum = sum + block[i];
        return kResultOk;
    }
};

Registrar trailing(state_entry(730, "TrustsTrailingLength", [] { return make_object<TrustsTrailingLength>(); }));

}  // namespace
