// Host objects, texts, presets, moduleinfo.json documents and the editor
// frame, without a plug-in module.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>

#include "adapters/vst3/editor.h"
#include "adapters/vst3/host_objects.h"
#include "adapters/vst3/instance.h"
#include "adapters/vst3/moduleinfo.h"
#include "adapters/vst3/plugin_text.h"
#include "adapters/vst3/preset.h"
#include "adapters/vst3/tests/recording_observer.h"

namespace quarnel::adapters::vst3 {
namespace {

using namespace core::vst3;
using testing::RecordingObserver;

TEST(ResultText, Forms) {
    EXPECT_EQ(result_text(0), "戻り値 0x00000000");
    EXPECT_EQ(result_text(-1), "戻り値 0xFFFFFFFF");
    EXPECT_EQ(result_text(kResultFalse), "戻り値 0x00000001");
    EXPECT_EQ(result_text(kNotImplemented), "戻り値 0x80004001");
    EXPECT_EQ(result_text(kCppException), "C++ の例外");
}

TEST(Uids, ByteOrderAndText) {
    // FUnknown: 00000000-00000000-C0000000-00000046.
    const unsigned char expected[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    EXPECT_EQ(std::memcmp(IID_FUnknown.bytes, expected, 16), 0);
    EXPECT_EQ(uid_to_text(IID_IComponent.data()), "E831FF31F2D54301928EBBEE25697802");
    char back[16];
    ASSERT_TRUE(uid_from_text("E831FF31F2D54301928EBBEE25697802", back));
    EXPECT_EQ(std::memcmp(back, IID_IComponent.bytes, 16), 0);
    EXPECT_FALSE(uid_from_text("E831FF31F2D54301928EBBEE2569780", back));
    EXPECT_FALSE(uid_from_text("G831FF31F2D54301928EBBEE25697802", back));
}

TEST(ObservedCall, OrderAndGuard) {
    RecordingObserver o;
    EXPECT_EQ(observed_call(o, "a", [] { return 5; }), 5);
    int fallback = 7;
    observed_action(o, "b", [&]() -> void { throw 1; });
    EXPECT_EQ(observed_call(o, "c", []() -> int { throw std::runtime_error("x"); }), kCppException);
    EXPECT_EQ(fallback, 7);
    EXPECT_EQ(o.events, (std::vector<std::string>{"begin a", "end", "begin b", "note b が C++ の例外を投げた", "end",
                                                  "begin c", "note c が C++ の例外を投げた", "end"}));
}

struct TextCase {
    std::u16string units;
    std::size_t capacity;
    std::string expected;
    std::vector<std::string> notes;
};

TEST(PluginText, Utf16Repairs) {
    const std::string f = "名前";
    const std::string term = f + ": 終わりの 0 がない（";
    const std::string sur = f + ": UTF-16 として正しくない文字（対のないサロゲート）を置き換えた";
    const std::string bad = f + ": 表示できない文字を ? に置き換えた";
    const TextCase cases[] = {
        {std::u16string(128, u'a'), 128, std::string(128, 'a'), {term + "128 文字で切った）"}},
        {std::u16string(1, u'\0'), 1, "", {}},
        {u"", 0, "", {term + "0 文字で切った）"}},
        {std::u16string(u"ab\xD800"), 4, "ab\xEF\xBF\xBD", {sur}},
        {std::u16string(u"\xDC00\xD800"), 3, "\xEF\xBF\xBD\xEF\xBF\xBD", {sur}},
        {u"a\tb\nc\x7F", 7, "a?b?c?", {bad}},
        {u"\x85", 2, "\xC2\x85", {}},
        {u"\U0001F600", 3, "\xF0\x9F\x98\x80", {}},
        {u"x\ty", 3, "x?y", {term + "3 文字で切った）", bad}},
    };
    for (const TextCase& c : cases) {
        RecordingObserver o;
        std::u16string buffer = c.units;
        buffer.resize(std::max(buffer.size(), c.capacity) + 1, u'\0');
        EXPECT_EQ(to_utf8_checked(buffer.data(), c.capacity, f, o), c.expected);
        EXPECT_EQ(o.notes, c.notes);
    }
}

TEST(PluginText, EightBitRepairs) {
    RecordingObserver o;
    EXPECT_EQ(copy_utf8_checked("\xE9", 2, "メーカー", o), "?");
    EXPECT_EQ(o.notes, (std::vector<std::string>{"メーカー: 表示できない文字を ? に置き換えた"}));
    o.clear();
    EXPECT_EQ(copy_utf8_checked("\xF0\x9F\x98\x80", 5, "メーカー", o), "\xF0\x9F\x98\x80");
    EXPECT_TRUE(o.notes.empty());
    const char full[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(copy_utf8_checked(full, 4, "x", o), "abcd");
    EXPECT_EQ(o.notes, (std::vector<std::string>{"x: 終わりの 0 がない（4 文字で切った）"}));
}

TEST(MemoryStream, ReadWriteSeek) {
    MemoryStream s({}, 8, false);
    char data[10] = "abcdefghi";
    int32 n = -1;
    EXPECT_EQ(s.write(data, 8, &n), kResultOk);
    EXPECT_EQ(n, 8);
    EXPECT_EQ(s.write(data, 1, &n), kResultFalse);
    EXPECT_TRUE(s.overflowed());
    EXPECT_EQ(s.content(), "abcdefgh");
    int64 pos = -1;
    EXPECT_EQ(s.seek(10, IBStream::kIBSeekEnd, &pos), kResultOk);
    EXPECT_EQ(pos, 8);
    EXPECT_EQ(s.seek(-1, IBStream::kIBSeekSet, &pos), kResultOk);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(s.seek(0, 3, &pos), kInvalidArgument);
    char out[16];
    EXPECT_EQ(s.read(out, 0, &n), kResultOk);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(s.read(out, 16, &n), kResultOk);
    EXPECT_EQ(n, 8);
    EXPECT_EQ(s.read(out, 4, &n), kResultOk);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(s.read(nullptr, 4, &n), kInvalidArgument);
    EXPECT_EQ(s.read(out, -1, &n), kInvalidArgument);
    EXPECT_EQ(s.tell(nullptr), kInvalidArgument);
    MemoryStream ro("xy", 2, true);
    EXPECT_EQ(ro.write(data, 1, &n), kResultFalse);
    EXPECT_FALSE(ro.overflowed());
    void* obj = nullptr;
    EXPECT_EQ(s.queryInterface(IID_IBStream.data(), &obj), kResultOk);
    EXPECT_EQ(obj, static_cast<IBStream*>(&s));
    EXPECT_EQ(s.queryInterface(IID_IMessage.data(), &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(s.queryInterface(IID_IBStream.data(), nullptr), kInvalidArgument);
}

TEST(ChangeLists, QueuesAndPoints) {
    host::ParameterChangeList list;
    list.resize(2, 3);
    int32 index = -1;
    IParamValueQueue* a = list.addParameterData(7, index);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(list.addParameterData(7, index), a);
    ASSERT_NE(list.addParameterData(8, index), nullptr);
    index = 55;
    EXPECT_EQ(list.addParameterData(9, index), nullptr);
    EXPECT_EQ(index, 55);
    EXPECT_EQ(list.getParameterData(2), nullptr);
    EXPECT_EQ(list.getParameterData(-1), nullptr);
    int32 at = -1;
    EXPECT_EQ(a->addPoint(10, 0.1, at), kResultOk);
    EXPECT_EQ(a->addPoint(5, 0.2, at), kResultOk);
    EXPECT_EQ(at, 0);
    EXPECT_EQ(a->addPoint(5, 0.3, at), kResultOk);
    EXPECT_EQ(at, 1);
    EXPECT_EQ(a->addPoint(1, 0.4, at), kResultFalse);
    int32 offset = -1;
    double value = -1;
    EXPECT_EQ(a->getPoint(1, offset, value), kResultOk);
    EXPECT_EQ(offset, 5);
    EXPECT_EQ(value, 0.3);
    EXPECT_EQ(a->getPoint(3, offset, value), kResultFalse);
    EXPECT_EQ(a->getPoint(-1, offset, value), kResultFalse);
    host::ParameterChangeList none;
    none.resize(0, 4);
    EXPECT_EQ(none.addParameterData(1, index), nullptr);
    host::EmptyEventList events;
    Event e{};
    EXPECT_EQ(events.getEventCount(), 0);
    EXPECT_EQ(events.getEvent(0, e), kResultFalse);
    EXPECT_EQ(events.addEvent(e), kResultOk);
}

TEST(ChangeLists, HostPointsFindTheirQueueAcrossBlocks) {
    host::ParameterChangeList list;
    list.resize(2, 2);
    bool full = true;
    // 3 and 259 share a hint; each keeps its own queue.
    EXPECT_TRUE(list.add_point(3, 0, 0.1, full));
    EXPECT_FALSE(full);
    EXPECT_TRUE(list.add_point(259, 0, 0.2, full));
    EXPECT_TRUE(list.add_point(3, 4, 0.3, full));
    EXPECT_TRUE(list.add_point(3, 5, 0.4, full));
    EXPECT_TRUE(full);  // the queue holds two points
    EXPECT_FALSE(list.add_point(7, 0, 0.5, full));  // no queue left
    ASSERT_EQ(list.getParameterCount(), 2);
    EXPECT_EQ(list.getParameterData(0)->getParameterId(), 3u);
    EXPECT_EQ(list.getParameterData(0)->getPointCount(), 2);
    EXPECT_EQ(list.getParameterData(1)->getParameterId(), 259u);
    EXPECT_EQ(list.getParameterData(1)->getPointCount(), 1);
    // The next block starts empty: a remembered queue of another id is not reused.
    list.in_use = 0;
    EXPECT_TRUE(list.add_point(259, 1, 0.6, full));
    EXPECT_TRUE(list.add_point(3, 1, 0.7, full));
    ASSERT_EQ(list.getParameterCount(), 2);
    EXPECT_EQ(list.getParameterData(0)->getParameterId(), 259u);
    EXPECT_EQ(list.getParameterData(0)->getPointCount(), 1);
    EXPECT_EQ(list.getParameterData(1)->getParameterId(), 3u);
    EXPECT_EQ(list.getParameterData(1)->getPointCount(), 1);
}

// A run lands in its queue as the same points added one by one would: in
// offset order behind points already there, cut at the queue's capacity.
TEST(ChangeLists, RunsOfPointsMatchPointByPoint) {
    const double values[5] = {0.1, 0.2, 0.3, 0.4, 0.5};
    struct Point {
        int32 offset;
        double value;
    };
    struct Case {
        const char* name;
        std::vector<Point> before;  // added one by one first
        int32 first_offset;
        int32 count;
        std::uint64_t refused;
        std::vector<Point> queue;
    };
    const Case cases[] = {
        {"empty queue", {}, 3, 3, 0, {{3, 0.1}, {4, 0.2}, {5, 0.3}}},
        {"empty queue, cut at capacity", {}, 1, 5, 1, {{1, 0.1}, {2, 0.2}, {3, 0.3}, {4, 0.4}}},
        {"behind an earlier point", {{1, 0.9}}, 1, 2, 0, {{1, 0.9}, {1, 0.1}, {2, 0.2}}},
        {"before a later point", {{4, 0.9}}, 3, 2, 0, {{3, 0.1}, {4, 0.9}, {4, 0.2}}},
        {"cut at capacity", {{0, 0.9}}, 2, 5, 2, {{0, 0.9}, {2, 0.1}, {3, 0.2}, {4, 0.3}}},
        {"cut at capacity out of order", {{9, 0.9}}, 0, 5, 2, {{0, 0.1}, {1, 0.2}, {2, 0.3}, {9, 0.9}}},
        {"nothing to add", {}, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::ParameterChangeList list;
        list.resize(1, 4);
        bool full = false;
        for (const Point& p : c.before) ASSERT_TRUE(list.add_point(5, p.offset, p.value, full));
        std::uint64_t refused = 99;
        ASSERT_TRUE(list.add_run(5, c.first_offset, values, c.count, refused));
        EXPECT_EQ(refused, c.refused);
        // No points, no queue: as no add_point call would make one.
        ASSERT_EQ(list.getParameterCount(), c.queue.empty() ? 0 : 1);
        if (c.queue.empty()) continue;
        IParamValueQueue* q = list.getParameterData(0);
        EXPECT_EQ(q->getParameterId(), 5u);
        ASSERT_EQ(q->getPointCount(), static_cast<int32>(c.queue.size()));
        for (std::size_t k = 0; k < c.queue.size(); ++k) {
            int32 offset = -1;
            double value = -1;
            ASSERT_EQ(q->getPoint(static_cast<int32>(k), offset, value), kResultOk);
            EXPECT_EQ(offset, c.queue[k].offset) << k;
            EXPECT_EQ(value, c.queue[k].value) << k;
        }
    }
    // A run read in place becomes the queue's own before a point is added
    // (a plug-in may add to an input queue), and is gone the next block.
    host::ParameterChangeList list;
    list.resize(1, 4);
    std::uint64_t refused = 0;
    double lent[2] = {0.1, 0.2};
    ASSERT_TRUE(list.add_run(1, 6, lent, 2, refused));
    IParamValueQueue* q = list.getParameterData(0);
    int32 at = -1;
    EXPECT_EQ(q->addPoint(2, 0.9, at), kResultOk);
    EXPECT_EQ(at, 0);
    lent[0] = lent[1] = -1.0;
    int32 offset = -1;
    double value = -1;
    ASSERT_EQ(q->getPointCount(), 3);
    EXPECT_EQ(q->getPoint(1, offset, value), kResultOk);
    EXPECT_EQ(offset, 6);
    EXPECT_EQ(value, 0.1);
    EXPECT_EQ(q->getPoint(2, offset, value), kResultOk);
    EXPECT_EQ(offset, 7);
    EXPECT_EQ(value, 0.2);
    list.in_use = 0;
    bool full = false;
    ASSERT_TRUE(list.add_point(1, 3, 0.5, full));
    ASSERT_EQ(q->getPointCount(), 1);
    EXPECT_EQ(q->getPoint(0, offset, value), kResultOk);
    EXPECT_EQ(offset, 3);
    EXPECT_EQ(value, 0.5);
    // No queue left for a second id.
    EXPECT_FALSE(list.add_run(2, 0, values, 2, refused));
}
TEST(Handlers, CountsAndQueries) {
    host::RecordingHandler h;
    h.beginEdit(1);
    h.performEdit(1, 0.5);
    h.endEdit(1);
    std::thread([&] { h.restartComponent(9); }).join();
    HandlerCounts c = h.counts();
    EXPECT_EQ(c.begin_edit, 1);
    EXPECT_EQ(c.perform_edit, 1);
    EXPECT_EQ(c.restart, 1);
    EXPECT_EQ(c.restart_flags, 9);
    EXPECT_EQ(c.latency_restart, 1);
    EXPECT_EQ(c.off_creator_thread, 1);
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(h.queryInterface(IID_IConnectionPoint.data(), &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(h.queryInterface(IID_IComponentHandler.data(), nullptr), kInvalidArgument);
    EXPECT_EQ(host::static_component_handler().queryInterface(IID_FUnknown.data(), &obj), kResultOk);
}

TEST(HostApplication, NameMessagesAndSupport) {
    FUnknown* host = host_application();
    IHostApplication* app = nullptr;
    ASSERT_EQ(host->queryInterface(IID_IHostApplication.data(), reinterpret_cast<void**>(&app)), kResultOk);
    String128 name;
    std::memset(name, 0xFF, sizeof name);
    ASSERT_EQ(app->getName(name), kResultOk);
    EXPECT_EQ(std::u16string(name), u"Plugin Quarnel 1.0.0");
    TUID cid, iid;
    std::memcpy(cid, IID_IMessage.data(), 16);
    std::memcpy(iid, IID_IMessage.data(), 16);
    void* obj = nullptr;
    ASSERT_EQ(app->createInstance(cid, iid, &obj), kResultOk);
    auto* m = static_cast<IMessage*>(obj);
    m->setMessageID("hello");
    EXPECT_STREQ(m->getMessageID(), "hello");
    int64 v = 0;
    m->getAttributes()->setInt("k", 42);
    EXPECT_EQ(m->getAttributes()->getInt("k", v), kResultOk);
    EXPECT_EQ(v, 42);
    EXPECT_EQ(m->release(), 0u);
    IPlugInterfaceSupport* support = nullptr;
    ASSERT_EQ(host->queryInterface(IID_IPlugInterfaceSupport.data(), reinterpret_cast<void**>(&support)), kResultOk);
    EXPECT_EQ(support->isPlugInterfaceSupported(IID_IUnitInfo.data()), kResultTrue);
    EXPECT_EQ(support->isPlugInterfaceSupported(IID_IMidiMapping.data()), kResultFalse);
}

std::string preset_with(std::uint32_t entries, std::int64_t comp_size) {
    std::string p;
    write_vstpreset("51A7E0016A1E40008000000000000001", "abcd", std::nullopt, p);
    // The list is the last 8 + 20 bytes; patch the count and the chunk size.
    const std::size_t list = p.size() - 28;
    std::memcpy(p.data() + list + 4, &entries, 4);
    std::memcpy(p.data() + list + 8 + 12, &comp_size, 8);
    return p;
}

TEST(Presets, RefusalsAndAbsentChunks) {
    EXPECT_FALSE(parse_vstpreset(std::string(47, 'x')).ok);
    EXPECT_TRUE(parse_vstpreset(preset_with(1, 4)).ok);
    EXPECT_FALSE(parse_vstpreset(preset_with(129, 4)).ok);
    EXPECT_FALSE(parse_vstpreset(preset_with(1, 1000)).ok);
    PresetContents none = parse_vstpreset(preset_with(0, 4));
    EXPECT_TRUE(none.ok);
    EXPECT_FALSE(none.has_component_state);
    EXPECT_FALSE(none.has_controller_state);
    std::string out = "keep";
    EXPECT_FALSE(write_vstpreset("51A7E0016A1E4000800000000000000", "x", std::nullopt, out));
    EXPECT_TRUE(out.empty());
    PresetContents p = parse_vstpreset(preset_with(1, 4));
    EXPECT_EQ(p.component_state, "abcd");
    EXPECT_EQ(p.class_id, "51A7E0016A1E40008000000000000001");
}

std::string classes_document(int classes, int compat, int old_ids) {
    std::string s = "{ // loose\n \"Name\": \"M\", \"Version\": \"1\", \"Classes\": [";
    for (int i = 0; i < classes; ++i) s += "{\"CID\": \"C\", \"Sub Categories\": [\"Fx\", \"Delay\"]},";
    s += "], \"Compatibility\": [";
    for (int i = 0; i < compat; ++i) {
        s += "{\"New\": \"N\", \"Old\": [";
        for (int k = 0; k < old_ids; ++k) s += "\"O\",";
        s += "]},";
    }
    return s + "],}";
}

TEST(ModuleInfoText, CapsAndNotes) {
    RecordingObserver o;
    ModuleInfoData info;
    ASSERT_TRUE(parse_moduleinfo_text(classes_document(1500, 70, 40), info, o));
    EXPECT_EQ(info.classes.size(), 1024u);
    EXPECT_EQ(info.classes[0].sub_categories, "Fx|Delay");
    EXPECT_EQ(info.compatibility.size(), 64u);
    EXPECT_EQ(info.compatibility[0].old_cids.size(), 32u);
    EXPECT_EQ(o.count_prefix("note moduleinfo.json のクラスが多すぎる"), 1u);
    EXPECT_EQ(o.count_prefix("note moduleinfo.json の互換の宣言が多すぎる"), 1u);
    EXPECT_EQ(o.count_prefix("note moduleinfo.json の互換の宣言の、古いクラス ID"), 64u);
    o.clear();
    ModuleInfoData exact;
    ASSERT_TRUE(parse_moduleinfo_text(classes_document(1, 1, 32), exact, o));
    EXPECT_TRUE(o.notes.empty());
    ModuleInfoData empty;
    EXPECT_FALSE(parse_moduleinfo_text("", empty, o));
    EXPECT_EQ(empty.error.rfind("JSON として読めない: ", 0), 0u);
    ModuleInfoData none;
    EXPECT_FALSE(read_moduleinfo("", o).present);
    EXPECT_FALSE(read_moduleinfo(QUARNEL_TEST_TMP_DIR, o).present);
}

// Writes Contents\Resources\moduleinfo.json of a scratch bundle.
std::string scratch_bundle(const std::string& name, const std::string& text) {
    const std::string bundle = std::string(QUARNEL_TEST_TMP_DIR) + "\\" + name + ".vst3";
    CreateDirectoryA(bundle.c_str(), nullptr);
    CreateDirectoryA((bundle + "\\Contents").c_str(), nullptr);
    CreateDirectoryA((bundle + "\\Contents\\Resources").c_str(), nullptr);
    std::ofstream out(bundle + "\\Contents\\Resources\\moduleinfo.json", std::ios::binary | std::ios::trunc);
    out << text;
    return bundle;
}

TEST(ModuleInfoFile, SizeLimitAndEmptyFile) {
    RecordingObserver o;
    std::string doc = "{\"Name\": \"M\"}";
    doc.resize(kModuleInfoMaxBytes, ' ');
    ModuleInfoData at_limit = read_moduleinfo(scratch_bundle("vst3_mi_limit", doc), o);
    EXPECT_TRUE(at_limit.parsed) << at_limit.error;
    EXPECT_EQ(at_limit.name, "M");
    doc.push_back(' ');
    ModuleInfoData over = read_moduleinfo(scratch_bundle("vst3_mi_over", doc), o);
    EXPECT_TRUE(over.present);
    EXPECT_FALSE(over.parsed);
    EXPECT_EQ(over.error, "大きすぎる（4194305 バイト）");
    o.clear();
    ModuleInfoData empty = read_moduleinfo(scratch_bundle("vst3_mi_empty", ""), o);
    EXPECT_TRUE(empty.present);
    EXPECT_EQ(empty.error.rfind("JSON として読めない: ", 0), 0u);
    EXPECT_EQ(o.events, (std::vector<std::string>{"begin moduleinfo.json を読む", "end"}));
}

class FakeView : public IPlugView {
public:
    tresult queryInterface(const TUID, void** obj) override {
        if (obj) *obj = nullptr;
        ++queries;
        return kNoInterface;
    }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    tresult isPlatformTypeSupported(FIDString) override { return kResultTrue; }
    tresult attached(void*, FIDString) override { return kResultOk; }
    tresult removed() override { return kResultOk; }
    tresult onWheel(float) override { return kResultOk; }
    tresult onKeyDown(char16, int16, int16) override { return kResultOk; }
    tresult onKeyUp(char16, int16, int16) override { return kResultOk; }
    tresult getSize(ViewRect*) override { return kResultOk; }
    tresult onSize(ViewRect* r) override {
        // Asks again from inside, as a view that grows on every resize would.
        ++on_size;
        if (nest && frame) {
            ViewRect bigger{0, 0, r->right + 1, r->bottom};
            frame->resizeView(this, &bigger);
        }
        return kResultOk;
    }
    tresult onFocus(TBool) override { return kResultOk; }
    tresult setFrame(IPlugFrame* f) override {
        frame = f;
        return kResultOk;
    }
    tresult canResize() override { return kResultTrue; }
    tresult checkSizeConstraint(ViewRect* r) override {
        r->right = 321;
        return kResultFalse;
    }
    IPlugFrame* frame = nullptr;
    bool nest = false;
    int on_size = 0;
    int queries = 0;
};

class AcceptingHost : public EditorFrameHost {
public:
    bool request_resize(EditorSize) override {
        ++asked;
        return true;
    }
    int asked = 0;
};

struct EditorFixture {
    RecordingObserver o;
    FakeView view;
    AcceptingHost host;
    std::shared_ptr<EditorFrame> frame = std::make_shared<EditorFrame>();
    PluginEditor editor;
    EditorFixture() {
        auto record = std::make_unique<EditorRecord>();
        record->observer = &o;
        record->suffix = " [V]";
        record->view = &view;
        record->host = &host;
        record->frame = frame;
        frame->editor = record.get();
        view.frame = frame.get();
        editor = PluginEditor(std::move(record));
    }
    tresult ask(int w, int h) {
        ViewRect r{0, 0, w, h};
        return frame->resizeView(&view, &r);
    }
};

TEST(EditorFrame, LogsJudgesAndCounts) {
    EditorFixture f;
    EXPECT_EQ(f.ask(0, 100), kResultFalse);
    ResizeRequestLog log = f.editor.resize_requests();
    EXPECT_EQ(log.requests, 1u);
    EXPECT_EQ(log.out_of_range, 1u);
    EXPECT_EQ(log.refused, 1u);
    EXPECT_EQ(log.first_sizes.size(), 1u);
    EXPECT_EQ(log.last_sizes.size(), 1u);
    EXPECT_EQ(f.host.asked, 0);
    for (int i = 2; i <= 11; ++i) EXPECT_EQ(f.ask(i * 10, 50), kResultOk);
    log = f.editor.resize_requests();
    EXPECT_EQ(log.first_sizes.size(), 10u);
    EXPECT_EQ(log.first_sizes[0].width, 0);
    EXPECT_EQ(log.last_sizes.front().width, 20);
    EXPECT_EQ(log.last_sizes.back().width, 110);
    EXPECT_EQ(f.frame->resizeView(nullptr, nullptr), kInvalidArgument);
    // From outside any editor call the frame announces itself afterwards.
    EXPECT_EQ(f.o.begins().back(), "IPlugFrame::resizeView（プラグインから） [V]");
    EditorSize size{100, 80};
    EXPECT_EQ(f.editor.check_size_constraint(size), kResultFalse);
    EXPECT_EQ(size.width, 321);
    EXPECT_FALSE(f.editor.supports_content_scale());
    EXPECT_EQ(f.editor.set_content_scale_factor(2.0f), kResultFalse);
    EXPECT_EQ(f.view.queries, 1);
}

TEST(EditorFrame, NestingStopsAtFourLevels) {
    EditorFixture f;
    f.view.nest = true;
    EXPECT_EQ(f.ask(100, 100), kResultOk);
    const ResizeRequestLog log = f.editor.resize_requests();
    EXPECT_EQ(log.requests, 5u);
    EXPECT_EQ(log.applied, 4u);
    EXPECT_EQ(log.refused, 1u);
    EXPECT_EQ(f.host.asked, 4);
}

TEST(EditorFrame, ClosedOrDestroyedEditorUnlinksItsFrame) {
    std::shared_ptr<EditorFrame> kept;
    {
        EditorFixture f;
        f.editor.close();
        EXPECT_TRUE(f.o.has("begin IPlugView::setFrame (nullptr) [V]"));
        EXPECT_TRUE(f.o.has("begin IPlugView::release [V]"));
        EXPECT_EQ(f.ask(100, 100), kResultFalse);
        EXPECT_EQ(f.editor.resize_requests().requests, 0u);
        EXPECT_EQ(f.editor.attached(nullptr), kResultFalse);
        EXPECT_FALSE(f.editor.can_resize());
    }
    {
        // An editor dropped without close: its frame must refuse, not reach freed memory.
        EditorFixture f;
        kept = f.frame;
        f.editor = PluginEditor();
        EXPECT_EQ(f.ask(100, 100), kResultFalse);
    }
    ViewRect r{0, 0, 10, 10};
    EXPECT_EQ(kept->resizeView(nullptr, &r), kResultFalse);
}

TEST(Arrangements, Table) {
    auto table = standard_arrangements();
    ASSERT_EQ(table.size(), 10u);
    EXPECT_EQ(table[0].name, "mono");
    EXPECT_EQ(table[0].arrangement, 0x80000u);
    EXPECT_EQ(table[7].name, "7-1-4");
    EXPECT_EQ(table[9].arrangement, 0x3ffc000f00000ull);
}

}  // namespace
}  // namespace quarnel::adapters::vst3
