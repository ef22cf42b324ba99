// The conditions text as the runner's reader takes it back.
#include <gtest/gtest.h>

#include <string>

#include "core/protocol/messages.h"
#include "core/suite_driver/run_conditions.h"

namespace quarnel::core {
namespace {

// A text member holding a quote or a backslash stays one JSON string: the
// text parses, the line that carries it is accepted, and the members after
// it come back as they were written.
TEST(RunConditionsText, QuotesAndBackslashesRoundTrip) {
    const std::string odd[] = {"a\"b", "back\\slash", "\"", "\\", "end\\\"}, \"seed\": 5"};
    for (const std::string& text : odd) {
        for (Preset preset : {Preset::quick, Preset::standard, Preset::deep}) {
            SCOPED_TRACE(text);
            RunConditions c;
            c.seed = 7;
            c.only_class = text;
            c.preset = preset;
            const std::string written = write_run_conditions(c);
            EXPECT_FALSE(protocol::run_command("a.b", "", 1, written).empty()) << written;
            RunConditions back;
            back.seed = 1;
            back.preset = Preset::standard;
            EXPECT_FALSE(read_run_conditions(written, back)) << written;
            EXPECT_EQ(back.preset, preset);
            EXPECT_EQ(back.seed, 7u);
            // The class member is read only when it is a class id.
            EXPECT_EQ(back.only_class, "");
        }
    }
}

// Every member the writer puts in the line comes back into the same record:
// written again, the record gives the same line.
TEST(RunConditionsText, EveryMemberRoundTrips) {
    RunConditions c;
    c.seed = 12345;
    c.only_class = "0123456789ABCDEF0123456789ABCDEF";
    c.preset = Preset::deep;
    c.counts.instances = 3;
    c.skip_parameters.ids = {7};
    c.skip_parameters.titles = {"Gain"};
    c.tail_wait_factor = 3;
    c.null_limit_cdb = -10000;
    c.perf_spike_block_pct = 30;
    c.silence_cdb = -12000;
    c.skip = {3, 7};
    c.input_files = {{"old", "state.old.bin"}, {"document", "doc.json"}};
    c.random_calls = RandomCallCaps{true, false, 12, 4096};
    c.known_editor_hang = "IPlugView::removed";
    const std::string written = write_run_conditions(c);
    RunConditions back;
    EXPECT_FALSE(read_run_conditions(written, back));
    EXPECT_EQ(write_run_conditions(back), written);
    EXPECT_EQ(back.known_editor_hang, "IPlugView::removed");
    // Written only when set; a value past its bound is not taken.
    EXPECT_EQ(write_run_conditions(RunConditions{}).find("known_editor_hang"), std::string::npos);
    RunConditions long_call;
    EXPECT_FALSE(read_run_conditions(R"({"known_editor_hang": ")" + std::string(kMaxKnownHangBytes + 1, 'x') + R"("})",
                                     long_call));
    EXPECT_TRUE(long_call.known_editor_hang.empty());
    EXPECT_EQ(back.counts.instances, 3u);
    EXPECT_EQ(back.perf_spike_block_pct, 30u);
    EXPECT_EQ(back.silence_cdb, -12000);
    EXPECT_EQ(back.random_calls, c.random_calls);
    EXPECT_EQ(back.input_files, c.input_files);
}

// The counts, the skip list of parameters and the inputs keep the compact
// form they are written in, a title outside ASCII as its escapes.
TEST(RunConditionsText, NestedValuesKeepTheirCompactForm) {
    RunConditions c;
    c.skip_parameters.ids = {7};
    c.skip_parameters.titles = {"\xE9\x9F\xB3\xE9\x87\x8F"};  // 音量
    c.input_files = {{"old", "state.old.bin"}, {"document", "doc.json"}};
    const std::string written = write_run_conditions(c);
    EXPECT_NE(written.find(", \"skip_parameters\": [7,\"\\u97f3\\u91cf\"], "), std::string::npos) << written;
    EXPECT_NE(written.find(", \"inputs\": {\"old\":\"state.old.bin\",\"document\":\"doc.json\"}}"), std::string::npos)
        << written;
    RunConditions back;
    EXPECT_FALSE(read_run_conditions(written, back));
    EXPECT_EQ(back.skip_parameters.titles, c.skip_parameters.titles);
}

}  // namespace
}  // namespace quarnel::core
