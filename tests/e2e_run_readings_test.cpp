// End to end through quarnel-cli's run subcommand: what a text says is what
// the measurement shows. A ring-down that only a tone sets off is the same
// finding in both tail tests; a held offset is no tail; a kind's longer wait
// says what the wait was; the block-size evidence is the case its text
// names; a parameter whose title is not unique is named with its id; what
// this PC cannot measure does not lower the pluginval estimate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/platform/files.h"
#include "tests/run_e2e.h"

namespace quarnel {
namespace {

using namespace e2e;

std::string readings_bundle() { return std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\QuarnelReadings.vst3"; }

std::string text_of(const json::Json& t, const char* key) { return string_member(t, key); }

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

RunResult run_class(const std::string& folder, unsigned number, const std::vector<const char*>& tests,
                    std::vector<std::string> extra = {}) {
    std::vector<std::string> args{readings_bundle(), "--class", fault_class_id(number), "--no-compare", "--no-save"};
    for (const char* t : tests) args.insert(args.end(), {"--only", t});
    args.insert(args.end(), extra.begin(), extra.end());
    return cli_run(fresh_folder(folder), args);
}

const json::Json& entry(const RunResult& r, const char* id) {
    static const json::Json none;
    const json::Json* t = test_entry(r.doc, id);
    EXPECT_TRUE(t) << id << "\n" << r.err;
    return t ? *t : none;
}

// A dynamic band that rings for about 25 ms after a tone, with a tail of 0:
// the returns-to-silence test hears it, and the tail test now plays the same
// tone, so both name the ring-down instead of one reading "0 サンプル".
TEST(RunReadingsE2E, RingDownAfterAToneIsOneFindingInBothTailTests) {
    const RunResult r = run_class("readings-ring", 2101, {"safe.returns-to-silence", "corr.tail-reported"});
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    const json::Json& safe = entry(r, "safe.returns-to-silence");
    EXPECT_EQ(text_of(safe, "verdict"), "fail") << text_of(safe, "message");
    EXPECT_EQ(text_of(safe, "code"), "not_silent");
    const json::Json& tail = entry(r, "corr.tail-reported");
    const std::string message = text_of(tail, "message");
    EXPECT_EQ(text_of(tail, "verdict"), "fail") << message;
    EXPECT_EQ(text_of(tail, "code"), "tail_too_short") << message;
    EXPECT_TRUE(message.starts_with("「正弦波 1 kHz」を 1 秒入れて止めてから、出力が -90.0 dBFS より下がるまで、")) << message;
    EXPECT_FALSE(contains(message, "0 サンプルかかった")) << message;
    EXPECT_EQ(tail["measurements"]["tail_signal"], "sine");
    EXPECT_GT(tail["measurements"]["measured_tail"].get<int>(), 600);   // about 25 ms at 48 kHz
    EXPECT_LT(tail["measurements"]["measured_tail"].get<int>(), 2400);
    EXPECT_EQ(tail["measurements"]["evidence_case"], "tail / sine");
}

// A constant offset left on one channel after the input stops is said to be
// one, not a tail the host would cut.
TEST(RunReadingsE2E, HeldOffsetIsNamedAndNotCalledATail) {
    const RunResult r = run_class("readings-offset", 2102, {"corr.tail-reported"});
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    const json::Json& tail = entry(r, "corr.tail-reported");
    const std::string message = text_of(tail, "message");
    EXPECT_EQ(text_of(tail, "verdict"), "warn") << message;
    EXPECT_EQ(text_of(tail, "code"), "offset_after_input") << message;
    EXPECT_TRUE(message.starts_with("入力がないときも、出力に一定の値（直流 -60.0 dBFS）が出ていた。")) << message;
    EXPECT_FALSE(contains(message, "ホストが")) << message;
    EXPECT_EQ(tail["measurements"]["measured_tail"], 0);
    EXPECT_EQ(tail["measurements"]["still_sounding"], false);
}

// The same held offset after the input stops is one value through the whole
// window: the returns-to-silence test names it as such and offers no tail as
// its cause, and the kind hint says what a kind changes, not that declaring
// one would make the finding go away.
TEST(RunReadingsE2E, HeldOffsetAfterTheInputStopsIsNoTail) {
    const RunResult r = run_class("readings-offset-silence", 2102, {"safe.returns-to-silence"});
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    const json::Json& t = entry(r, "safe.returns-to-silence");
    const std::string message = text_of(t, "message");
    EXPECT_EQ(text_of(t, "verdict"), "fail") << message;
    EXPECT_EQ(text_of(t, "code"), "not_silent") << message;
    EXPECT_TRUE(contains(message, "に、一定の値（直流 -60.0 dBFS）が出たままだった")) << message;
    EXPECT_TRUE(contains(message, "減っていく音ではないので、テイルの長さとは関わりがない")) << message;
    EXPECT_FALSE(contains(message, "テイルの報告が実際より短い")) << message;
    EXPECT_TRUE(contains(message, "種類 Reverb・Delay（残響・やまびこ） で変わるのは「")) << message;
    EXPECT_FALSE(contains(message, "申告すると")) << message;
}

// A reverb's longer wait, announced for a tail of 0, says what the wait was.
TEST(RunReadingsE2E, KindWaitSaysWhatTheWaitWas) {
    const RunResult r = cli_run(fresh_folder("readings-kind-wait"),
                                {std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\QuarnelGain.vst3", "--only",
                                 "safe.returns-to-silence", "--plugin-kind", "Fx|Reverb", "--no-compare", "--no-save"});
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    const std::string message = text_of(entry(r, "safe.returns-to-silence"), "message");
    EXPECT_TRUE(contains(message, "（種類「Reverb」のため、無音に戻るまでの待ちを、テイル × 2 にするところだが、報告されたテイルが 0 "
                                  "サンプルなので、変わらない。待ちは 512 サンプル（10.7 ミリ秒）（遅れ 0・テイル 0 サンプルを含む））"))
        << message;
    EXPECT_FALSE(contains(message, "テイル × 2 にした")) << message;
}

// The static part differs a little at block 32, the automated part much more
// at 1024: the text names the static case, and the evidence kept is that one.
TEST(RunReadingsE2E, BlockSizeEvidenceIsTheCaseTheTextNames) {
    const RunResult r = run_class("readings-block-evidence", 2104, {"corr.block-size-independent"});
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    const json::Json& t = entry(r, "corr.block-size-independent");
    const std::string message = text_of(t, "message");
    EXPECT_EQ(text_of(t, "verdict"), "fail") << message;
    EXPECT_EQ(text_of(t, "code"), "block_dependent") << message;
    EXPECT_TRUE(message.starts_with("ブロック長 32 で処理した出力が、512 のときと違う（「ピンクノイズ」で、")) << message;
    EXPECT_EQ(t["measurements"]["evidence_case"], "pink / 32") << message;
    bool reference = false;
    for (const json::Json& file : t["evidence"]) reference = reference || text_of(file, "file").ends_with("ref.wav");
    EXPECT_TRUE(reference);
}

// "Latency" is the title of two parameters (one hidden): the one whose text
// does not come back is named with its id.
TEST(RunReadingsE2E, SharedTitleIsNamedWithItsId) {
    const RunResult r = run_class("readings-shared-title", 2103, {"auto.string-roundtrip"});
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    const std::string message = text_of(entry(r, "auto.string-roundtrip"), "message");
    EXPECT_EQ(text_of(entry(r, "auto.string-roundtrip"), "code"), "string_roundtrip_differs") << message;
    EXPECT_TRUE(contains(message, "「Latency」（ID 2）の ")) << message;
    EXPECT_FALSE(contains(message, "「Latency」の ")) << message;
}

// The pluginval estimate of the gain plug-in over the tests of levels 1 and 2:
// this PC gives no GDI, USER or handle counts, so the editor's open-close
// growth cannot be judged here. That says nothing of the plug-in: the level
// is what the rest shows (2; level 3's tests were not planned), and the
// aspect is named apart with the judgement's words.
TEST(RunReadingsE2E, PluginvalLevelIsNotLoweredByWhatThisPcCannotMeasure) {
    const std::string data = fresh_folder("readings-pluginval");
    const std::string profile = data + "\\few-cycles.json";
    std::string error;
    ASSERT_TRUE(platform::write_file(
        profile, R"({"schema": "quarnel.profile/1", "counts": {"editor_cycles": 10, "garbage_inputs": 6, "instances": 4}})",
        error))
        << error;
    std::vector<std::string> args{std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\QuarnelGain.vst3", "--no-compare", "--no-save",
                                  "--profile", profile};
    for (const char* t : {"load.instances.many", "state.programs-presets", "ui.open-once", "ui.open-close.repeat",
                          "ui.close.leftovers", "state.roundtrip-params", "state.garbage", "auto.string-roundtrip",
                          "auto.steps-and-units"})
        args.insert(args.end(), {"--only", t});
    const RunResult r = cli_run(data, args);
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    const json::Json& repeat = entry(r, "ui.open-close.repeat");
    if (text_of(repeat, "code") != "not_observed")
        GTEST_SKIP() << "the editor's growth was judged here: " << text_of(repeat, "code") << " " << text_of(repeat, "message");
    const json::Json& c = r.doc["pluginval_criteria"];
    EXPECT_EQ(c["level"], 2) << c.dump();
    EXPECT_EQ(c["not_observable"], json::Json::array({4}));
    EXPECT_EQ(c["blocked_by"], json::Json::array({7, 8}));
    const std::size_t block = r.out.find("pluginval 基準（参考）: レベル 2 相当の観点まで問題なし（#4 は、この PC では測れない値");
    ASSERT_NE(block, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    #4 エディターを開いて閉じられる: この PC では測れない。ui.open-close.repeat（この PC では測れない）\n"
                         "      ui.open-close.repeat: 「QuarnelGain」: ",
                         block),
              std::string::npos)
        << r.out.substr(block);
}

}  // namespace
}  // namespace quarnel
