// A factory whose countClasses lies: QUARNEL_CLASS_COUNT is the answer
// (negative, or far more than it has); QUARNEL_COUNT_THROWS makes it throw.
#include <stdexcept>

#include "tests/plugins/common/registry.h"

using namespace quarnel::testplugins;

namespace {

class CountFactory : public Factory {
public:
    CountFactory() : Factory("Quarnel Test", {}) {
        classes.push_back(effect_entry(20, "Counted", [] { return make_object<StereoEffect>(); }));
    }
    int32 countClasses() override {
#ifdef QUARNEL_COUNT_THROWS
        throw std::runtime_error("countClasses");
#else
        return QUARNEL_CLASS_COUNT;
#endif
    }
    // Every index answers, so a huge count yields that many classes.
    tresult getClassInfoUnicode(int32 index, PClassInfoW* info) override {
        return Factory::getClassInfoUnicode(0, info) == kResultOk && index >= 0 ? kResultOk : kResultFalse;
    }
};

CountFactory& factory() {
    static CountFactory f;
    return f;
}

}  // namespace

QUARNEL_TEST_PLUGIN_ENTRY(factory())
