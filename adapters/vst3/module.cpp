#include "adapters/vst3/module.h"

#include <windows.h>

#include <cstring>

#include "adapters/vst3/host_objects.h"
#include "adapters/vst3/plugin_text.h"
#include "core/platform/files.h"
#include "core/platform/text.h"

namespace quarnel::adapters::vst3 {

SdkVersion sdk_version() { return SdkVersion{}; }

PluginModule::PluginModule(CallObserver& observer) : observer_(&observer) {}

std::wstring load_path(std::wstring path) {
    if (path.size() < 248 || path.rfind(L"\\\\?\\", 0) == 0) return path;
    if (path.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + path.substr(2);
    return L"\\\\?\\" + path;
}

StepFailure PluginModule::load(std::string_view path) {
    StepFailure f;
    if (library_ != nullptr) {
        f.step = "load";
        f.message = "すでに読み込んである";
        return f;
    }
    std::string absolute = platform::absolute_path(path);
    if (absolute.empty()) absolute = std::string(path);
    std::wstring wide;
    try {
        wide = platform::to_wide(absolute);
    } catch (...) {
        wide.clear();
    }
    const std::wstring prepared = load_path(wide);
    HMODULE handle = nullptr;
    DWORD last_error = 0;
    observed_action(*observer_, "LoadLibrary", [&] {
        handle = LoadLibraryW(prepared.c_str());
        last_error = GetLastError();
    });
    library_ = handle;
    if (handle == nullptr) {
        f.step = "LoadLibrary";
        f.message = "DLL を読み込めない（OS の番号 " + std::to_string(last_error) + "）";
        // The number alone tells a user nothing: its meaning follows.
        if (const std::string meaning = platform::os_error_meaning(last_error); !meaning.empty())
            f.message += ": " + meaning;
        return f;
    }
    if (auto init = reinterpret_cast<core::vst3::InitDllProc>(
            reinterpret_cast<void*>(GetProcAddress(handle, "InitDll")))) {
        bool answer = false;
        observed_action(*observer_, "InitDll", [&] { answer = init(); });
        if (!answer) {
            f.step = "InitDll";
            f.message = "InitDll が失敗を返した";
            return f;
        }
    }
    auto get_factory = reinterpret_cast<core::vst3::GetFactoryProc>(
        reinterpret_cast<void*>(GetProcAddress(handle, "GetPluginFactory")));
    if (get_factory == nullptr) {
        f.step = "GetPluginFactory";
        f.message = "DLL に VST3 の入り口（GetPluginFactory）がない";
        return f;
    }
    core::vst3::IPluginFactory* factory = nullptr;
    observed_action(*observer_, "GetPluginFactory", [&] { factory = get_factory(); });
    factory_ = factory;
    if (factory == nullptr) {
        f.step = "GetPluginFactory";
        f.message = "GetPluginFactory が何も返さなかった";
        return f;
    }
    core::vst3::IPluginFactory3* f3 = nullptr;
    bool asked = false;
    auto query = [&] {
        asked = factory->queryInterface(core::vst3::IID_IPluginFactory3.data(), reinterpret_cast<void**>(&f3)) ==
                core::vst3::kResultOk;
    };
    // The query itself is not announced, but it is still plug-in code.
    if (run_guarded(query)) asked = false;
    if (asked && f3 != nullptr) {
        observed_call(*observer_, "IPluginFactory3::setHostContext",
                      [&] { return f3->setHostContext(host_application()); });
        observed_action(*observer_, "IPluginFactory3::release", [&] { f3->release(); });
    }
    f.ok = true;
    return f;
}

namespace {

template <class T>
T* query_factory(core::vst3::IPluginFactory* factory, const core::vst3::Uid& iid) {
    T* out = nullptr;
    core::vst3::tresult r = core::vst3::kNoInterface;
    auto call = [&] { r = factory->queryInterface(iid.data(), reinterpret_cast<void**>(&out)); };
    if (run_guarded(call)) return nullptr;
    return r == core::vst3::kResultOk ? out : nullptr;
}

}  // namespace

StepFailure PluginModule::read_factory(FactoryInfo& info, std::vector<ScanClass>& classes) {
    StepFailure f;
    if (factory_ == nullptr) {
        f.step = "read_factory";
        f.message = "読み込んでいない";
        return f;
    }
    // The interface level is known before the factory's own facts, so a
    // failing getFactoryInfo still leaves a readable factory record and the
    // fault is the plug-in's, not the runner's.
    core::vst3::IPluginFactory2* f2 = query_factory<core::vst3::IPluginFactory2>(factory_, core::vst3::IID_IPluginFactory2);
    core::vst3::IPluginFactory3* f3 = query_factory<core::vst3::IPluginFactory3>(factory_, core::vst3::IID_IPluginFactory3);
    info.interface_level = f3 != nullptr   ? "IPluginFactory3"
                           : f2 != nullptr ? "IPluginFactory2"
                                           : "IPluginFactory";
    CallObserver& o = *observer_;
    core::vst3::PFactoryInfo raw;
    std::memset(&raw, 0, sizeof raw);
    const core::vst3::tresult r = observed_call(o, "IPluginFactory::getFactoryInfo",
                                    [&] { return factory_->getFactoryInfo(&raw); });
    if (r != core::vst3::kResultOk) {
        f.step = "IPluginFactory::getFactoryInfo";
        f.message = "ファクトリーの情報を取れない（" + result_text(r) + "）";
        return f;
    }
    info.vendor = copy_utf8_checked(raw.vendor, 64, "ファクトリーのメーカー", o);
    info.url = copy_utf8_checked(raw.url, 256, "ファクトリーの URL", o);
    info.email = copy_utf8_checked(raw.email, 128, "ファクトリーのメール", o);
    info.flags = static_cast<std::uint32_t>(raw.flags);


    core::vst3::int32 count = 0;
    // A count that threw is no count: reading on as a module without classes
    // would pass every load check on a factory that cannot say what it holds.
    if (observed_action(o, "IPluginFactory::countClasses", [&] { count = factory_->countClasses(); })) {
        auto drop = [&] {
            if (f2 != nullptr) f2->release();
            if (f3 != nullptr) f3->release();
        };
        run_guarded(drop);
        class_ids_.clear();
        class_names_.clear();
        f.step = "IPluginFactory::countClasses";
        f.message = "クラスの数を取れない（" + result_text(kCppException) + "）";
        return f;
    }
    if (count < 0) count = 0;
    info.class_count = static_cast<std::uint32_t>(count);
    core::vst3::int32 n = count;
    if (count > kMaxClasses) {
        o.note("クラスが多すぎる（" + std::to_string(count) + " 個）。先頭の " +
               std::to_string(kMaxClasses) + " 個だけ取り出す");
        n = kMaxClasses;
    }
    class_ids_.clear();
    class_names_.clear();

    for (core::vst3::int32 i = 0; i < n; ++i) {
        const std::string counter =
            "（" + std::to_string(i + 1) + " / " + std::to_string(n) + "）";
        const std::string prefix = "クラス " + std::to_string(i);
        ScanClass c;
        core::vst3::Uid id{};
        bool done = false;
        if (f3 != nullptr) {
            core::vst3::PClassInfoW w;
            std::memset(&w, 0, sizeof w);
            if (observed_call(o, "IPluginFactory3::getClassInfoUnicode" + counter,
                              [&] { return f3->getClassInfoUnicode(i, &w); }) == core::vst3::kResultOk) {
                std::memcpy(id.bytes, w.cid, 16);
                c.cardinality = w.cardinality;
                c.category = copy_utf8_checked(w.category, 32, prefix + " のカテゴリ", o);
                c.name = to_utf8_checked(w.name, 64, prefix + " の名前", o);
                c.class_flags = w.classFlags;
                c.sub_categories =
                    copy_utf8_checked(w.subCategories, 128, prefix + " のサブカテゴリ", o);
                c.vendor = to_utf8_checked(w.vendor, 64, prefix + " のメーカー", o);
                c.version = to_utf8_checked(w.version, 64, prefix + " の版", o);
                c.sdk_version = to_utf8_checked(w.sdkVersion, 64, prefix + " の SDK の版", o);
                done = true;
            }
        }
        if (!done && f2 != nullptr) {
            core::vst3::PClassInfo2 w;
            std::memset(&w, 0, sizeof w);
            if (observed_call(o, "IPluginFactory2::getClassInfo2" + counter,
                              [&] { return f2->getClassInfo2(i, &w); }) == core::vst3::kResultOk) {
                std::memcpy(id.bytes, w.cid, 16);
                c.cardinality = w.cardinality;
                c.category = copy_utf8_checked(w.category, 32, prefix + " のカテゴリ", o);
                c.name = copy_utf8_checked(w.name, 64, prefix + " の名前", o);
                c.class_flags = w.classFlags;
                c.sub_categories =
                    copy_utf8_checked(w.subCategories, 128, prefix + " のサブカテゴリ", o);
                c.vendor = copy_utf8_checked(w.vendor, 64, prefix + " のメーカー", o);
                c.version = copy_utf8_checked(w.version, 64, prefix + " の版", o);
                c.sdk_version = copy_utf8_checked(w.sdkVersion, 64, prefix + " の SDK の版", o);
                done = true;
            }
        }
        if (!done) {
            core::vst3::PClassInfo w;
            std::memset(&w, 0, sizeof w);
            const core::vst3::tresult cr = observed_call(o, "IPluginFactory::getClassInfo" + counter,
                                             [&] { return factory_->getClassInfo(i, &w); });
            if (cr != core::vst3::kResultOk) {
                auto drop = [&] {
                    if (f2 != nullptr) f2->release();
                    if (f3 != nullptr) f3->release();
                };
                run_guarded(drop);
                f.step = "IPluginFactory::getClassInfo";
                f.message = "クラス " + std::to_string(i) + " の情報を取れない（" + result_text(cr) + "）";
                return f;
            }
            std::memcpy(id.bytes, w.cid, 16);
            c.cardinality = w.cardinality;
            c.category = copy_utf8_checked(w.category, 32, prefix + " のカテゴリ", o);
            c.name = copy_utf8_checked(w.name, 64, prefix + " の名前", o);
        }
        c.index = static_cast<std::uint32_t>(i);
        c.cid = core::vst3::uid_to_text(id.bytes);
        class_ids_.push_back(id);
        class_names_.push_back(c.name);
        classes.push_back(std::move(c));
    }
    if (f2 != nullptr) observed_action(o, "IPluginFactory2::release", [&] { f2->release(); });
    if (f3 != nullptr) observed_action(o, "IPluginFactory3::release", [&] { f3->release(); });
    f.ok = true;
    return f;
}

StepFailure PluginModule::unload() {
    StepFailure f;
    if (factory_ != nullptr) {
        core::vst3::IPluginFactory* factory = factory_;
        observed_action(*observer_, "IPluginFactory::release", [&] { factory->release(); });
        factory_ = nullptr;
    }
    if (library_ != nullptr) {
        HMODULE handle = static_cast<HMODULE>(library_);
        if (auto exit_dll = reinterpret_cast<core::vst3::ExitDllProc>(
                reinterpret_cast<void*>(GetProcAddress(handle, "ExitDll")))) {
            observed_action(*observer_, "ExitDll", [&] { exit_dll(); });
        }
        observed_action(*observer_, "FreeLibrary", [&] { FreeLibrary(handle); });
        library_ = nullptr;
    }
    class_ids_.clear();
    class_names_.clear();
    f.ok = true;
    return f;
}

}  // namespace quarnel::adapters::vst3
