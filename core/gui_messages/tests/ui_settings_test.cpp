#include "core/gui_messages/ui_settings.h"

#include <gtest/gtest.h>

namespace ui_settings_test {
using namespace quarnel::core;
using namespace quarnel::core::gui_messages;

TEST(UiSettings, DamagedDocumentsGiveTheDefaults) {
    for (const std::string& text : std::vector<std::string>{"", "null", "[]", "{", "{\"profiles\":[\"a\"],\"profiles\":[\"b\"]}",
                                    std::string("{\"work_root\":\"\xC0\xAF\"}"),
                                    "{\"work_root\":\"" + std::string(1048576, 'w') + "\"}"}) {
        EXPECT_EQ(read_ui_settings(text), UiSettings{}) << text.substr(0, 40);
    }
}

TEST(UiSettings, ReaderTakesEveryGoodMember) {
    std::string profiles;
    for (int i = 0; i < 40; ++i) profiles += (i ? ",\"p" : "\"p") + std::to_string(i) + "\"";
    UiSettings s = read_ui_settings(R"({"schema":"quarnel.ui-settings/9","profiles":[)" + profiles +
                                    R"(],"default_profile":"p35","work_root":"","pluginval":"C:\\pv.exe","setup_asked":"true"})");
    ASSERT_EQ(s.profiles.size(), 32u);
    EXPECT_EQ(s.profiles.back(), "p31");
    EXPECT_EQ(s.default_profile, "");  // the 36th entry was not kept
    EXPECT_EQ(s.pluginval, "C:\\pv.exe");
    EXPECT_FALSE(s.setup_asked);

    s = read_ui_settings(R"({"profiles":["a",1,"","a","b\tc","d"],"default_profile":"d","setup_asked":true})");
    EXPECT_EQ(s.profiles, (std::vector<std::string>{"a", "d"}));
    EXPECT_EQ(s.default_profile, "d");
    EXPECT_TRUE(s.setup_asked);

    s = read_ui_settings(R"({"default_profile":"x","work_root":"C:\\w"})");
    EXPECT_EQ(s.default_profile, "");
    EXPECT_EQ(s.work_root, "C:\\w");
}

TEST(UiSettings, WriterRoundTrips) {
    UiSettings s;
    s.profiles = {"C:\\a.json", "D:\\プロファイル.json"};
    s.default_profile = "C:\\a.json";
    s.pluginval = "C:\\pluginval.exe";
    s.setup_asked = true;
    const std::string text = write_ui_settings(s);
    EXPECT_EQ(text.rfind("{\n  \"schema\": \"quarnel.ui-settings/1\",", 0), 0u);
    EXPECT_NE(text.find("\"setup_asked\": true\n}\n"), std::string::npos);
    EXPECT_EQ(read_ui_settings(text), s);
}

}  // namespace ui_settings_test
