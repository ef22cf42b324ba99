#include "core/protocol/identifiers.h"

#include <gtest/gtest.h>

namespace p = quarnel::core::protocol;

TEST(Identifiers, Syntax) {
    for (const char* ok : {"a", "corr.left-right", "vst3.bus.activation"}) EXPECT_TRUE(p::is_test_id(ok));
    EXPECT_TRUE(p::is_test_id(std::string(64, 'z')));
    for (const char* bad : {"A", "-a", "a-", "a_b", ""}) EXPECT_FALSE(p::is_test_id(bad)) << bad;
    EXPECT_FALSE(p::is_test_id(std::string(65, 'z')));
    EXPECT_TRUE(p::is_checkpoint_name(std::string(32, 'a')));
    EXPECT_FALSE(p::is_checkpoint_name(std::string(33, 'a')));
    EXPECT_TRUE(p::is_checkpoint_name("before-create"));
    std::string cid = "0123456789ABCDEF0123456789ABCDEF";
    EXPECT_TRUE(p::is_class_id(cid));
    EXPECT_FALSE(p::is_class_id("0123456789abcdef0123456789abcdef"));
    EXPECT_FALSE(p::is_class_id(cid.substr(1)));
    EXPECT_FALSE(p::is_class_id(cid + "0"));
    EXPECT_FALSE(p::is_class_id(""));
    EXPECT_TRUE(p::is_capture_file_name("x.png"));
    for (const char* bad : {".png", "a..b.png", ".a.png", "a b.png", "a/b.png", "a.PNG"})
        EXPECT_FALSE(p::is_capture_file_name(bad)) << bad;
    EXPECT_TRUE(p::is_capture_file_name(std::string(196, 'a') + ".png"));
    EXPECT_FALSE(p::is_capture_file_name(std::string(197, 'a') + ".png"));
}

TEST(Identifiers, ChannelNames) {
    std::string id = "0123456789abcdef0123456789abcdef";
    auto n = p::runner_channel_names(id);
    EXPECT_EQ(n.pipe, "\\\\.\\pipe\\quarnel-" + id);
    EXPECT_EQ(n.crash_mapping, "Local\\quarnel-" + id + "-crash");
    EXPECT_EQ(n.crash_event, "Local\\quarnel-" + id + "-crash-event");
    EXPECT_EQ(n.crash_ack, "Local\\quarnel-" + id + "-crash-ack");
    auto bad = p::runner_channel_names("0123456789ABCDEF0123456789abcdef");
    EXPECT_TRUE(bad.pipe.empty() && bad.crash_mapping.empty() && bad.crash_event.empty() && bad.crash_ack.empty());
}

TEST(Identifiers, Quoting) {
    EXPECT_EQ(p::quote_argument("C:\\x\\y"), "C:\\x\\y");
    EXPECT_EQ(p::quote_argument(""), "\"\"");
    EXPECT_EQ(p::quote_argument("C:\\a b\\"), "\"C:\\a b\\\\\"");
    EXPECT_EQ(p::quote_argument("say \"hi\\\""), "\"say \\\"hi\\\\\\\"\"");
    EXPECT_EQ(p::join_command_line("C:\\p q\\r.exe", {"--session=ab", ""}), "\"C:\\p q\\r.exe\" --session=ab \"\"");
}
