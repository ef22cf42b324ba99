// End to end through quarnel-cli's run subcommand: the verdicts on what
// shipped plug-ins do. A plug-in that keeps values on a grid of its own is
// told so, and not called one that loses its state, while one whose load
// moves its values still fails; two parameters of one id are a contract
// fault and no fault of the state; an editor's window request against its
// own size is worded as its pictures show it; idle noise far below hearing
// passes no test of the sound. Each on a small plug-in of its own, and all
// together on a product-size synthesizer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/run_e2e.h"

namespace quarnel {
namespace {

using namespace e2e;

const std::string kPlugins = QUARNEL_TEST_PLUGIN_DIR;

std::string bundle(const std::string& name) { return kPlugins + "\\" + name + ".vst3"; }

std::string text_of(const json::Json& t, const char* key) {
    return t.contains(key) && t[key].is_string() ? t[key].get<std::string>() : std::string();
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

struct Expect {
    const char* test;
    const char* verdict;
    const char* code;
    const char* part;  // a piece of the message
};

void expect_tests(const json::Json& doc, const std::vector<Expect>& rows) {
    for (const Expect& e : rows) {
        SCOPED_TRACE(e.test);
        expect_entry(test_entry(doc, e.test), e.verdict, e.code, e.part);
    }
}

std::string message_of(const json::Json& doc, std::string_view test) {
    const json::Json* t = test_entry(doc, test);
    return t != nullptr ? text_of(*t, "message") : std::string();
}

RunResult run_class(const std::string& folder, const std::string& plugin, unsigned number,
                    const std::vector<const char*>& tests) {
    return cli_run(fresh_folder(folder),
                   with_only({bundle(plugin), "--no-compare", "--class", fault_class_id(number)}, tests));
}

const std::vector<const char*> kStateTests = {"state.roundtrip-params", "state.controller-sync",
                                              "state.programs-presets"};

// The cutoff, resonance and glide it declares continuous are run with on
// its own grid, saved so and loaded back exactly: what came back is what it
// used, so no state test fails it; what it did not tell the host is a
// warning of its own in each. The sound after a load is the sound before.
TEST(RunShippedVerdictsE2E, ValuesKeptOnTheirOwnGridAreNoLostState) {
    std::vector<const char*> tests = kStateTests;
    tests.push_back("state.roundtrip-sound");
    const RunResult r = run_class("shipped-snaps", "StateFaults", 721, tests);
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    const char untold[] = "ホストには知らせていない";
    expect_tests(r.doc, {
                            {"state.roundtrip-params", "warn", "values_snapped_untold", untold},
                            {"state.controller-sync", "warn", "values_snapped_untold", untold},
                            {"state.programs-presets", "warn", "values_snapped_untold", untold},
                            {"state.roundtrip-sound", "pass", "ok", "出力が一致した"},
                        });
    for (const char* test : kStateTests) {
        const std::string message = message_of(r.doc, test);
        EXPECT_TRUE(contains(message, "段のない（連続の）パラメーター")) << test << ": " << message;
        EXPECT_TRUE(contains(message, "「Cutoff」") || contains(message, "「Resonance」") ||
                    contains(message, "「Glide」"))
            << test << ": " << message;
    }
}

// A reader one parameter off moves the values again at every load: the
// values it gave back after one load do not survive the next, and every
// state test fails it as before, whichever side read the state.
TEST(RunShippedVerdictsE2E, ValuesMovedByEveryLoadStillFail) {
    const RunResult r = run_class("shipped-one-off", "StateFaults", 722, kStateTests);
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    expect_tests(r.doc, {
                            {"state.roundtrip-params", "fail", "parameters_not_restored", "また変わる"},
                            {"state.controller-sync", "fail", "controller_not_synced", "コントローラーの値"},
                            {"state.programs-presets", "fail", "preset_not_restored", "また変わる"},
                        });
}

// "Cutoff" and the framework's "MIDI CC 74" are both id 74 (and two more
// share 71): the contract test fails it, naming the ids and both names; the
// state tests leave the shared ids alone and say so, and the rest of the
// state comes back.
TEST(RunShippedVerdictsE2E, OneIdOfTwoParametersIsAContractFaultNotAStateOne) {
    std::vector<const char*> tests = kStateTests;
    tests.push_back("vst3.parameter-flags");
    const RunResult r = run_class("shipped-shared-id", "ContractFaults", 414, tests);
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    const char left_alone[] = "ID を共有するパラメーター 4 個";
    expect_tests(r.doc, {
                            {"vst3.parameter-flags", "fail", "parameter_id_shared", "ID 74（「Cutoff」と「MIDI CC 74」）"},
                            {"state.roundtrip-params", "pass", "ok", left_alone},
                            {"state.controller-sync", "pass", "ok", left_alone},
                            {"state.programs-presets", "pass", "ok", left_alone},
                        });
    EXPECT_TRUE(contains(message_of(r.doc, "vst3.parameter-flags"), "ID 71（「Resonance」と「MIDI CC 71」）"))
        << message_of(r.doc, "vst3.parameter-flags");
}

// Opened at 125-200 % the editor gives its 100 % size and asks for the
// scaled one once attached; the host gives it that size and it draws its
// whole picture there. The words say that, and no broken picture. The
// editor whose pictures show its content in a corner of the window it asked
// for is said to look broken.
TEST(RunShippedVerdictsE2E, WindowRequestIsWordedAsItsPicturesShowIt) {
    const RunResult later = run_class("shipped-scale-later", "EditorFaults", 847, {"ui.content-scale"});
    ASSERT_TRUE(later.doc.is_object()) << later.err;
    expect_tests(later.doc, {{"ui.content-scale", "warn", "size_request_mismatch",
                              "150% で 600×450 を求めたが、getSize は 400×300（100% のときの大きさのまま）"}});
    EXPECT_FALSE(contains(message_of(later.doc, "ui.content-scale"), "崩れて見える"))
        << message_of(later.doc, "ui.content-scale");

    const RunResult corner = run_class("shipped-scale-corner", "EditorFaults", 837, {"ui.content-scale"});
    ASSERT_TRUE(corner.doc.is_object()) << corner.err;
    expect_tests(corner.doc, {{"ui.content-scale", "warn", "size_request_mismatch", "崩れて見える"}});
    EXPECT_FALSE(contains(message_of(corner.doc, "ui.content-scale"), "のときの大きさのまま"))
        << message_of(corner.doc, "ui.content-scale");
}

const std::vector<const char*> kSafetyTests = {"safe.nan-inf.signals", "safe.runaway-gain", "safe.returns-to-silence",
                                               "safe.first-block",     "safe.switching-transients", "safe.dc-offset",
                                               "safe.silence-in"};

// A synthesizer never sent a note puts out a noise peaking at -160 dBFS:
// no test of the sound passes on it.
TEST(RunShippedVerdictsE2E, IdleNoiseFarBelowHearingIsNoExercise) {
    const RunResult r = cli_run(fresh_folder("shipped-idle-noise"),
                                with_only({bundle("QuarnelIdleNoiseSynth"), "--no-compare"}, kSafetyTests));
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    for (const char* test : kSafetyTests) {
        SCOPED_TRACE(test);
        expect_entry(test_entry(r.doc, test), "not_run", "not_exercised", "ピーク -160.0 dBFS");
    }
}

// All of it in one plug-in of the size people ship: 2,500 parameters and
// 128 its framework adds for MIDI controllers, 90 of them on ids of its own;
// amounts it declares continuous held on tenths; a state of some 50 KB; an
// editor of 960 x 600 that asks for its scaled size once attached; and a
// noise of -160 dBFS while a filter switch is on, which the parameter sets
// of two safety tests turn on.
TEST(RunShippedVerdictsE2E, ProductSizeSynthesizerGetsTheVerdictsOfWhatItDoes) {
    std::vector<const char*> tests = kStateTests;
    tests.insert(tests.end(), {"vst3.parameter-flags", "ui.content-scale", "state.size"});
    tests.insert(tests.end(), kSafetyTests.begin(), kSafetyTests.end());
    const RunResult r = cli_run(fresh_folder("shipped-product"),
                                with_only({bundle("QuarnelProductSynthFaults"), "--no-compare"}, tests));
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    const char untold[] = "ホストには知らせていない";
    const char left_alone[] = "ID を共有するパラメーター 180 個";
    expect_tests(r.doc, {
                            {"state.roundtrip-params", "warn", "values_snapped_untold", untold},
                            {"state.controller-sync", "warn", "values_snapped_untold", untold},
                            {"state.programs-presets", "warn", "values_snapped_untold", untold},
                            {"state.size", "pass", "ok", "KB"},
                            {"vst3.parameter-flags", "fail", "parameter_id_shared", "（「Osc 1 Frequency 1」と「MIDI CC 0」）"},
                            {"ui.content-scale", "warn", "size_request_mismatch", "（100% のときの大きさのまま）"},
                        });
    for (const char* test : kStateTests) {
        const std::string message = message_of(r.doc, test);
        EXPECT_TRUE(contains(message, left_alone)) << test << ": " << message;
        EXPECT_TRUE(contains(message, "Amount")) << test << ": " << message;
    }
    EXPECT_TRUE(contains(message_of(r.doc, "vst3.parameter-flags"), "ID 90 個")) << message_of(r.doc, "vst3.parameter-flags");
    EXPECT_FALSE(contains(message_of(r.doc, "ui.content-scale"), "崩れて見える")) << message_of(r.doc, "ui.content-scale");
    for (const char* test : kSafetyTests) {
        SCOPED_TRACE(test);
        const json::Json* t = test_entry(r.doc, test);
        ASSERT_TRUE(t);
        EXPECT_EQ(text_of(*t, "verdict") + " " + text_of(*t, "code"), "not_run not_exercised") << text_of(*t, "message");
    }
    for (const char* test : {"safe.nan-inf.signals", "safe.runaway-gain"})
        EXPECT_TRUE(contains(message_of(r.doc, test), "ピーク -160.0 dBFS")) << test << ": " << message_of(r.doc, test);
}

}  // namespace
}  // namespace quarnel
