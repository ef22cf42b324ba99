// The conditions text as the runner's reader takes it back.
#include <gtest/gtest.h>

#include <string>

#include "core/protocol/messages.h"
#include "core/protocol/run_conditions.h"

namespace quarnel::core::protocol {
namespace {

// A text member holding a quote or a backslash stays one JSON string: the
// text parses, the line that carries it is accepted, and the value comes
// back as it was written.
TEST(RunConditionsText, QuotesAndBackslashesRoundTrip) {
    const std::string odd[] = {"a\"b", "back\\slash", "\"", "\\", "end\\\"}, \"seed\": 5"};
    for (const std::string& text : odd) {
        SCOPED_TRACE(text);
        RunConditions c;
        c.seed = 7;
        c.only_class = text;
        c.preset = text;
        const std::string written = write_run_conditions(c);
        EXPECT_FALSE(run_command("a.b", "", 1, written).empty()) << written;
        ReadConditions back;
        ASSERT_TRUE(read_run_conditions(written, back)) << written;
        ASSERT_TRUE(back.preset);
        EXPECT_EQ(*back.preset, text);
        ASSERT_TRUE(back.seed);
        EXPECT_EQ(*back.seed, 7u);
        // The class member is read only when it is a class id.
        EXPECT_FALSE(back.only_class);
    }
}

}  // namespace
}  // namespace quarnel::core::protocol
