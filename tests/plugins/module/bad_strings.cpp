// A factory whose texts are broken: a vendor without a terminator, a class
// name with a lone surrogate, a category with a tab and a Latin-1 byte in
// the sub-categories.
#include "tests/plugins/common/registry.h"

using namespace quarnel::testplugins;

namespace {

class BadStringFactory : public Factory {
public:
    BadStringFactory() : Factory("Quarnel Test", {}) {
        classes.push_back(effect_entry(30, "BadStrings", [] { return make_object<StereoEffect>(); }));
    }
    tresult getFactoryInfo(PFactoryInfo* info) override {
        Factory::getFactoryInfo(info);
        std::memset(info->vendor, 'V', sizeof info->vendor);
        return kResultOk;
    }
    tresult getClassInfoUnicode(int32 index, PClassInfoW* info) override {
        const tresult r = Factory::getClassInfoUnicode(index, info);
        info->name[0] = u'A';
        info->name[1] = 0xD800;
        info->name[2] = u'B';
        info->name[3] = 0;
        copy_field(info->category, sizeof info->category, "Audio\tModule");
        copy_field(info->subCategories, sizeof info->subCategories, "Fx|\xE9");
        return r;
    }
};

BadStringFactory& factory() {
    static BadStringFactory f;
    return f;
}

}  // namespace

QUARNEL_TEST_PLUGIN_ENTRY(factory())
