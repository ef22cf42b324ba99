// Consent to run a plug-in outside the AppContainer, asked by run and scan
// when --no-container is given.
#include "cli/consent.h"

#include "core/session/sandbox.h"

namespace quarnel::cli {

bool ask_container_consent(Console& console, bool yes, std::string& consent) {
    console.write_stderr(core::no_container_warning());
    const bool console_input = console.stdin_is_console();
    std::optional<std::string> answer;
    if (console_input && !yes) {
        console.write_stderr("続けるなら「はい」と入力して Enter を押してください（それ以外は、やめます）: ");
        answer = console.read_line(256);
    }
    const core::ConsentAnswer decision = core::check_consent_answer(console_input, yes, answer ? &*answer : nullptr);
    consent = core::consent_kind_name(decision);
    if (decision == core::ConsentAnswer::needs_yes)
        console.write_stderr(
            "人の入力を受けられないので、やめました。スクリプトから動かすときは、--yes も付けてください。\n");
    else if (consent.empty())
        console.write_stderr("承諾がなかったので、やめました。\n");
    return !consent.empty();
}

std::string no_app_container_hint(bool container_refused, bool uncontained, bool container_supported) {
    if (!container_refused || uncontained || container_supported) return {};
    return "この Windows には AppContainer がないので、閉じ込めの中では動かせません。閉じ込めずに動かすには "
           "--no-container を付けてください（危ないことを読んで承諾してから動きます。人が答えられないときは --yes も）。"
           "信頼できるプラグインだけに使ってください。\n";
}

}  // namespace quarnel::cli
