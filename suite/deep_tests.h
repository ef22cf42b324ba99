#pragma once
// Pieces of the preset sweep and the lifecycle reconfiguration that their
// tests reach directly: the bundle folder of a module path, the walk for
// bundled presets (with a listing seam, since Wine makes no links) and the
// renderer rebuild.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/files.h"
#include "suite/renderer.h"
#include "suite/runner_test_report.h"

namespace quarnel::suite {

// The path up to the separator before its last component named "Contents"
// (ASCII case-insensitive); empty when there is none.
std::string find_bundle_root(std::string_view path);

using PresetFolderLister = std::function<std::optional<std::vector<platform::DirectoryEntry>>(std::string_view)>;
// Appends ".vstpreset" files (any case, at most 64 MiB, not links) under the
// folder, four levels below it at most, until the list holds `limit`.
void collect_bundle_presets(std::string_view folder, int depth, std::size_t limit, std::vector<std::string>& list);
void collect_bundle_presets(std::string_view folder, int depth, std::size_t limit, std::vector<std::string>& list,
                            const PresetFolderLister& lister);
bool read_preset_file(std::string_view path, std::string& bytes);

// Deactivates the renderer, adds its counters, replaces it by a new one on
// the same instance and starts that with the setting.
bool rebuild_renderer(TestContext& context, TestReport& report, std::unique_ptr<Renderer>& renderer,
                      adapters::vst3::PluginInstance& instance, const RenderSetup& setup);

}  // namespace quarnel::suite
