// End to end through quarnel-cli's run subcommand: no pass rests on what a
// test did not reach, and no finding on what it did not wait for. Garbage
// from a sampler never played is no level a first block, a switch or a long
// run is measured by; a state that ends with a trusted length is found
// whatever the seed; a gate that an infinite key leaves open has not
// recovered, however finite its output; a limiter that takes seconds to come
// back from +600 dB has recovered, and is told it took that long.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "suite/tests/fault_plugins.h"
#include "tests/run_e2e.h"

namespace quarnel {
namespace {

using namespace e2e;
using suite::bundle;
using suite::fault_class;

constexpr unsigned kGarbageSampler = 41020, kStickyGate = 41030, kTrustsTrailingLength = 730, kSlowLimiter = 41040;

std::string text_of(const json::Json& t, const char* key) {
    return t.contains(key) && t[key].is_string() ? t[key].get<std::string>() : std::string();
}

const json::Json* entry(const json::Json& doc, std::string_view test, unsigned number) {
    if (!doc.is_object() || !doc.contains("tests")) return nullptr;
    const std::string cid = fault_class(number);
    for (const json::Json& t : doc["tests"])
        if (t["test"] == test && text_of(t, "class") == cid) return &t;
    return nullptr;
}

const char kGarbage[] = "+100.0 dBFS を超える音は、音を出すのが仕事のプラグインでも出すことがない";

// Hundreds of dB above full scale from the first block on and after every
// switch: the first block and the switches fail it as garbage, and the
// timing tests, whose figures rest on sound the class made, pass nothing.
TEST(RunNothingPassedE2E, GarbageReachesNoPass) {
    const std::string data = fresh_folder("nothing-passed-garbage");
    std::string error;
    const std::string profile = data + "\\short.json";
    platform::write_file(profile,
                         R"({"schema": "quarnel.profile/1", "counts": {"perf_offline_ms": 1000, "perf_realtime_ms": 1000, "perf_long_ms": 1000}})",
                         error);
    const RunResult r = cli_run(data, with_only({bundle("QuarnelGarbageSampler"), "--no-compare", "--class",
                                                 fault_class(kGarbageSampler), "--profile", profile},
                                                {"safe.first-block", "safe.switching-transients", "safe.dc-offset",
                                                 "perf.block-timing", "perf.long-run"}));
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    expect_entry(entry(r.doc, "safe.first-block", kGarbageSampler), "fail", "garbage_output", kGarbage);
    expect_entry(entry(r.doc, "safe.switching-transients", kGarbageSampler), "fail", "garbage_output", kGarbage);
    expect_entry(entry(r.doc, "safe.dc-offset", kGarbageSampler), "fail", "garbage_output", kGarbage);
    expect_entry(entry(r.doc, "perf.long-run", kGarbageSampler), "not_run", "not_exercised", "出力は音ではなかった");
    // A late block on a busy machine may still warn: that is no pass either.
    const json::Json* timing = entry(r.doc, "perf.block-timing", kGarbageSampler);
    ASSERT_TRUE(timing);
    if (text_of(*timing, "code") != "deadline_missed")
        expect_entry(timing, "not_run", "not_exercised", "出力は音ではなかった");
    for (const json::Json& t : r.doc["tests"])
        EXPECT_NE(text_of(t, "verdict"), "pass") << text_of(t, "test") << ": " << text_of(t, "message");
}

// The reader trusts the 8-byte length that comes before the 15-byte name
// ending the state: the length cases rewrite what reads as a length near the
// end wherever it sits, so they find the crash at every seed, not only when a
// bit flip happens to land there.
TEST(RunNothingPassedE2E, TrailingStateLengthIsFoundAtEverySeed) {
    const std::string data = fresh_folder("nothing-passed-trailing-length");
    // Up to the two end cases of the first round (17 and 21), no further.
    std::string error;
    const std::string profile = data + "\\garbage.json";
    platform::write_file(profile, R"({"schema": "quarnel.profile/1", "counts": {"garbage_inputs": 21}})", error);
    for (const char* seed : {"1", "2", "3", "4"}) {
        SCOPED_TRACE(std::string("seed ") + seed);
        const RunResult r = cli_run(data, {bundle("QuarnelTrailingLength"), "--no-compare", "--seed", seed, "--profile",
                                           profile, "--only", "state.garbage"});
        ASSERT_TRUE(r.doc.is_object()) << r.err;
        const json::Json* t = entry(r.doc, "state.garbage", kTrustsTrailingLength);
        ASSERT_TRUE(t);
        EXPECT_EQ(text_of(*t, "verdict"), "crashed") << text_of(*t, "code") << " " << text_of(*t, "message");
        EXPECT_NE(text_of(*t, "message").find("17 番（長さの欄を極端に大きくしたもの）"), std::string::npos)
            << text_of(*t, "message");
        EXPECT_EQ(r.code, 2);
    }
}

// After +inf in its side-chain the gate stays open: the output is the finite
// sine where a fresh instance gives silence. That is no recovery.
TEST(RunNothingPassedE2E, GateStuckOpenHasNotRecovered) {
    const std::string data = fresh_folder("nothing-passed-sticky-gate");
    const RunResult r = cli_run(data, {bundle("QuarnelStickyGate"), "--no-compare", "--only", "safe.recovers-from-bad-input"});
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    expect_entry(entry(r.doc, "safe.recovers-from-bad-input", kStickyGate), "fail", "not_recovered",
                 "入力に「+inf」を 1 ブロック入れてから正弦波に戻して、");
    const json::Json* t = entry(r.doc, "safe.recovers-from-bad-input", kStickyGate);
    ASSERT_TRUE(t);
    EXPECT_NE(text_of(*t, "message").find("新しいインスタンスでは 無音"), std::string::npos) << text_of(*t, "message");
}

// A limiter whose release needs about 1.7 s to come back from one block of
// 1e30: still held down a second after the burst, back within the next
// half-second window. The test plays on until it is back, and says so.
TEST(RunNothingPassedE2E, SlowLimiterRecoversInItsOwnTime) {
    const std::string data = fresh_folder("nothing-passed-slow-limiter");
    const RunResult r = cli_run(data, {bundle("QuarnelSlowLimiter"), "--no-compare", "--only", "safe.recovers-from-bad-input"});
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    expect_entry(entry(r.doc, "safe.recovers-from-bad-input", kSlowLimiter), "pass", "ok",
                 "「+1e30」は、正弦波に戻して 1.0〜1.5 秒ではまだ戻っておらず、1.5〜2.0 秒で戻った");
    const json::Json* t = entry(r.doc, "safe.recovers-from-bad-input", kSlowLimiter);
    ASSERT_TRUE(t);
    EXPECT_NE(text_of(*t, "message").find("「-1e30」は、"), std::string::npos) << text_of(*t, "message");
    EXPECT_EQ(text_of(*t, "message").find("「NaN」は、"), std::string::npos) << text_of(*t, "message");
}

}  // namespace
}  // namespace quarnel
