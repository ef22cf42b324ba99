// A factory that answers only up to QUARNEL_FACTORY_LEVEL (1, 2 or 3), and
// optionally fails one class's information: QUARNEL_UNICODE_FAILS_AT (the
// Unicode form fails for that class) or QUARNEL_CLASS_INFO_FAILS_AT (the
// plain form fails for that class).
#include "tests/plugins/common/registry.h"

using namespace quarnel::testplugins;

namespace {

class LevelFactory : public Factory {
public:
    LevelFactory() : Factory("Quarnel Test", {}) {
        level = QUARNEL_FACTORY_LEVEL;
        for (uint32 i = 0; i < 4; ++i)
            classes.push_back(effect_entry(10 + i, ("Level" + std::to_string(i)).c_str(),
                                           [] { return make_object<StereoEffect>(); }));
    }
    tresult getClassInfoUnicode(int32 index, PClassInfoW* info) override {
#ifdef QUARNEL_UNICODE_FAILS_AT
        if (index == QUARNEL_UNICODE_FAILS_AT) return kResultFalse;
#endif
        return Factory::getClassInfoUnicode(index, info);
    }
    tresult getClassInfo(int32 index, PClassInfo* info) override {
#ifdef QUARNEL_CLASS_INFO_FAILS_AT
        if (index == QUARNEL_CLASS_INFO_FAILS_AT) return kInternalError;
#endif
        return Factory::getClassInfo(index, info);
    }
};

LevelFactory& factory() {
    static LevelFactory f;
    return f;
}

}  // namespace

QUARNEL_TEST_PLUGIN_ENTRY(factory())
