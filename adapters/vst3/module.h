#pragma once
// The loaded library of the plug-in under test, its factory and its classes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/vst3/observed_call.h"
#include "core/protocol/scan_records.h"
#include "core/vst3/vst3_factory.h"

namespace quarnel::adapters::vst3 {

class PluginInstance;
struct ClassScan;

using core::protocol::FactoryInfo;
using core::protocol::ScanClass;

struct SdkVersion {
    std::int32_t major = 3;
    std::int32_t minor = 8;
    std::int32_t patch = 1;
    std::string_view text = "VST 3.8.1";
};
SdkVersion sdk_version();

// Largest number of classes read from one factory.
inline constexpr std::int32_t kMaxClasses = 1024;

class PluginModule {
public:
    explicit PluginModule(CallObserver& observer);
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    StepFailure load(std::string_view path);
    bool has_factory() const { return factory_ != nullptr; }
    StepFailure read_factory(FactoryInfo& info, std::vector<ScanClass>& classes);
    StepFailure unload();

    // Part of the instance life (instance.cpp).
    PluginInstance create_instance(std::uint32_t index, StepFailure& failure);
    ClassScan scan_class(std::uint32_t index);

    CallObserver& observer() const { return *observer_; }
    core::vst3::IPluginFactory* factory() const { return factory_; }
    std::size_t class_count() const { return class_ids_.size(); }
    const std::vector<core::vst3::Uid>& class_ids() const { return class_ids_; }
    const std::vector<std::string>& class_names() const { return class_names_; }
    void* library() const { return library_; }

private:
    CallObserver* observer_;
    void* library_ = nullptr;
    core::vst3::IPluginFactory* factory_ = nullptr;
    std::vector<core::vst3::Uid> class_ids_;
    std::vector<std::string> class_names_;
};

// The form of a path handed to LoadLibraryW: long paths get the
// extended-length prefix (the UNC form for network paths).
std::wstring load_path(std::wstring path);

}  // namespace quarnel::adapters::vst3
