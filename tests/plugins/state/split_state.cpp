#include "tests/plugins/state/split_state.h"

namespace quarnel::testplugins::state {

bool write_split_values(IBStream* stream, const std::vector<double>& values) {
    const uint32 count = static_cast<uint32>(values.size());
    if (!write_bytes(stream, &kSplitMagic, 4) || !write_bytes(stream, &count, 4)) return false;
    return values.empty() || write_bytes(stream, values.data(), static_cast<int32>(values.size() * sizeof(double)));
}

bool read_split_values(IBStream* stream, std::size_t count, std::vector<double>& values) {
    uint32 magic = 0, stored = 0;
    if (!read_bytes(stream, &magic, 4) || magic != kSplitMagic || !read_bytes(stream, &stored, 4) || stored != count)
        return false;
    values.assign(count, 0.0);
    if (count != 0 && !read_bytes(stream, values.data(), static_cast<int32>(count * sizeof(double)))) return false;
    for (double& v : values) v = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
    return true;
}

}  // namespace quarnel::testplugins::state
