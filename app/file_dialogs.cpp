// The system's open and save dialogs (IFileOpenDialog, IFileSaveDialog) on
// the UI thread, which is put into a single-threaded apartment around each.
#include <windows.h>
#include <shobjidl.h>

#include "app/app.h"
#include "core/platform/environment.h"
#include "core/platform/text.h"

namespace quarnel::app {
namespace {

constexpr const char* kNoOpenDialog = "ファイルを選ぶ画面を出せない";
constexpr const char* kNoSaveDialog = "保存の画面を出せない";

template <typename T>
struct Ref {
    T* p = nullptr;
    ~Ref() {
        if (p) p->Release();
    }
    T** put() { return &p; }
    T* operator->() const { return p; }
};

struct FileType {
    std::wstring label, pattern;
};

struct OpenKind {
    const char* title;
    bool folder;
    std::vector<std::pair<const char*, const char*>> types;
};

OpenKind open_kind(PickKind kind) {
    const std::vector<std::pair<const char*, const char*>> plugin = {
        {"VST3 プラグイン（単一ファイル）・zip", "*.vst3;*.zip"}, {"すべてのファイル", "*.*"}};
    switch (kind) {
    case PickKind::plugin_file: return {"プラグインを選ぶ", false, plugin};
    case PickKind::plugin_folder: return {"プラグイン（.vst3 のバンドル）か、それを含むフォルダーを選ぶ", true, {}};
    case PickKind::profile:
        return {"プロファイルを選ぶ", false, {{"プロファイル（JSON）", "*.json"}, {"すべてのファイル", "*.*"}}};
    case PickKind::older: return {"古い版のプラグインを選ぶ（バンドルは、中の .vst3 フォルダーを選ぶ）", false, plugin};
    case PickKind::work_root: return {"作業の場所（砂場）にするフォルダーを選ぶ（短いパスを勧めます）", true, {}};
    case PickKind::test_sheet:
        return {"テストシートの写し（.xlsx）を選ぶ（このファイルは変えません。書いたものは別のファイルにします）", false,
                {{"テストシート（.xlsx）", "*.xlsx"}}};
    case PickKind::pluginval:
        return {"pluginval の実行ファイルを選ぶ（公式の配布元からダウンロードしたもの。Quarnel には同梱していません）",
                false, {{"pluginval（実行ファイル）", "*.exe"}}};
    }
    return {"", false, {}};
}

void set_types(IFileDialog* dialog, const std::vector<FileType>& types) {
    if (types.empty()) return;
    std::vector<COMDLG_FILTERSPEC> specs;
    for (const auto& t : types) specs.push_back({t.label.c_str(), t.pattern.c_str()});
    dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
}

std::optional<std::string> show_and_read(IFileDialog* dialog, HWND owner) {
    if (FAILED(dialog->Show(owner))) return std::nullopt;  // cancelled, or it could not be shown
    Ref<IShellItem> item;
    if (FAILED(dialog->GetResult(item.put())) || !item.p) return std::nullopt;
    PWSTR path = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path) return std::nullopt;
    std::string out = platform::to_utf8(path);
    CoTaskMemFree(path);
    return out;
}

class SystemFileDialogs : public FileDialogs {
public:
    std::optional<std::string> open(PickKind kind, HWND__* owner, std::string& error) override {
        platform::ComInit com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        Ref<IFileOpenDialog> dialog;
        if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                    reinterpret_cast<void**>(dialog.put())))) {
            error = kNoOpenDialog;
            return std::nullopt;
        }
        const OpenKind k = open_kind(kind);
        FILEOPENDIALOGOPTIONS options = 0;
        dialog->GetOptions(&options);
        options |= FOS_NOCHANGEDIR | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST;
        options |= k.folder ? FOS_PICKFOLDERS : FOS_FILEMUSTEXIST;
        std::vector<FileType> types;
        for (const auto& [label, pattern] : k.types) types.push_back({platform::to_wide(label), platform::to_wide(pattern)});
        set_types(dialog.p, types);
        dialog->SetTitle(platform::to_wide(k.title).c_str());
        dialog->SetOptions(options);
        return show_and_read(dialog.p, owner);
    }

    std::optional<std::string> save(std::string_view title, std::string_view type_label, std::string_view pattern,
                                    std::string_view extension, std::string_view proposed_name, HWND__* owner,
                                    std::string& error) override {
        platform::ComInit com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        Ref<IFileSaveDialog> dialog;
        if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                                    reinterpret_cast<void**>(dialog.put())))) {
            error = kNoSaveDialog;
            return std::nullopt;
        }
        set_types(dialog.p, {{platform::to_wide(type_label), platform::to_wide(pattern)}});
        dialog->SetDefaultExtension(platform::to_wide(extension).c_str());
        dialog->SetFileName(platform::to_wide(proposed_name).c_str());
        dialog->SetTitle(platform::to_wide(title).c_str());
        FILEOPENDIALOGOPTIONS options = 0;
        dialog->GetOptions(&options);
        dialog->SetOptions(options | FOS_OVERWRITEPROMPT | FOS_NOCHANGEDIR | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
        return show_and_read(dialog.p, owner);
    }
};

}  // namespace

std::unique_ptr<FileDialogs> system_file_dialogs() { return std::make_unique<SystemFileDialogs>(); }

}  // namespace quarnel::app
