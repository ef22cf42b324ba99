#include "cli/dispatch.h"

#include <exception>

#include "cli/exit_codes.h"
#include "cli/export_command.h"
#include "cli/history_command.h"
#include "cli/run_command.h"
#include "cli/scan_command.h"
#include "cli/setup_command.h"
#include "core/platform/text.h"
#include "core/setup/product.h"

namespace quarnel::cli {
namespace {

constexpr std::string_view kProgram = "quarnel-cli: ";
constexpr const char* kStdoutLostOpen = "標準出力に書けなかった（";
constexpr const char* kStdoutLostClose = "）。出力は、全部は届いていません\n";
constexpr std::string_view kInternalError = "中で誤りが起きました: ";
constexpr std::string_view kUnknownError = "中で誤りが起きました（理由は分かりません）";
constexpr std::string_view kUnknownArgument = "知らない引数です: ";
constexpr std::string_view kTooManyArguments = "引数が多すぎます。";
constexpr std::string_view kNoSelftest = "このビルドには、自己試験モードが入っていません（開発用のビルドで使います）。\n";

// The usage text: one constant, written in one piece.
constexpr std::string_view kUsage = R"USAGE(使い方:
  quarnel-cli scan <パス> [--static-only] [--json] [--out <ファイル>] [--work-dir <フォルダー>] [--no-container [--yes]]
                           プラグインを、閉じ込めの中の実行役で読み込んで、クラス・パラメーター・バスを取り出す
                           --static-only  プラグインを動かさずに調べるだけ（形の見分け、PE、署名、ハッシュ）
                           --json  結果を JSON で標準出力に出す
                           --out   結果の JSON をファイルに書く
  quarnel-cli run <パス> [--preset quick|standard|deep] [--strictness lenient|normal|strict] [--plugin-kind auto|none|<種類>]
                           [--only <ID>]… [--class <クラス ID>] [--seed <数>]
                           [--json] [--out <ファイル>] [--no-save] [--no-editor]
                           [--junit <ファイル>] [--csv <ファイル>] [--sheet-csv <ファイル>] [--html <ファイル>] [--sheet-xlsx <ファイル>]
                           [--sheet <テストシートの写し> --sheet-out <ファイル> [--overwrite]] [--pluginval <pluginval.exe>]
                           スキャンのあと、テストを実行役の中で動かして、判定する。結果は、履歴に保存する
                           --preset quick|standard|deep  テストの段階（既定は standard）。
                                         quick は数分、standard は標準、deep は、プラグインにより数分〜60 分かかる
                           --strictness lenient|normal|strict  判定の厳しさ（既定は normal）。動くのは品質の線だけで、
                                         落ちる・NaN・音が大きくなりすぎるの判定は、どれでも同じ
                           --plugin-kind auto|none|<種類>  種類による調整（既定は auto: クラスの申告するサブカテゴリー。
                                         none は調整しない。<種類> は Fx|Reverb のように | で区切る）
                           --only    テストの ID かシートの ID（LOAD-01 など）で絞る。何回でも書ける
                           --class   16 進 32 桁のクラス ID のオーディオのクラスだけを調べる
                           --seed    でたらめな選び方の種（既定は 1。9007199254740992 まで）
                           --no-save 履歴に保存しない
                           --no-editor  エディターのテスト（画面にウィンドウを開く）を動かさない。
                                         画面のない環境では、言わなくても動かさない
                           --junit・--csv・--sheet-csv・--html <ファイル>  実行のあと、その形式で書き出す
                                         （--html は読むための 1 ファイルの報告）
                           --sheet-xlsx <ファイル>  全部の項目に結果とメモを入れた、新しいテストシート（.xlsx）を書く
                                         （自分のテストシートを持っていない人向け）
                           --pluginval <pluginval.exe>  自分でダウンロードした pluginval（GPL-3.0。配布物には入っていない）で、
                                         LOAD-02 をレベル 10 で確かめる。実行役と同じ閉じ込めの中で動かす。
                                         なければ QUARNEL_PLUGINVAL を使い、どちらもなければ LOAD-02 は未実施
                           --sheet・--sheet-out  テストシートの写しの「結果」「メモ」を埋めて、別のファイルに書く
                                         （写しそのものは変えない。--overwrite で、もう書いてある行も書く）
                           --baseline <実行かファイル>  前の版として比べる実行か、run の結果の JSON のファイル
                                         （既定は、同じプラグインの前の版を履歴から探す）
                           --no-compare  前の版と比べない
                           --keep-vm  実行役の仮のユーザーのフォルダーを、実行のあとも残す
                                         （既定は、書いたものの一覧を作ってから消す）
                           --work-dir <フォルダー>  作業フォルダーを作る場所（既定は QUARNEL_WORK_DIR か、データフォルダーの w。
                                         短いパスがよい）
                           --no-container  AppContainer の外で動かす（承諾が要る。プロファイルには書けない。
                                         信頼できるプラグインだけに使う）
                           --older <パス>  古い版のプラグイン。新しい版の状態を読ませ（STATE-07）、
                                         その版の記録があれば、比べる前の版にする
                           --profile <ファイル>  プロファイル（段階・種・上限は、コマンドラインで書いた方が勝つ）
                           上限を下げる（緩めることはできない）:
                           --job-memory-mb <MB>  --max-processes <数>  --test-limit-s <秒>
  quarnel-cli history [--plugin <名前の一部かクラス ID>] [--limit <数>] [--json]
                           保存した実行の一覧（新しい順。既定は 20 件）
  quarnel-cli show <実行> [--json]
                           保存した実行を見直す（--json は、保存した結果の JSON を全部出す）
  quarnel-cli delete <実行>…
                           保存した実行を、その作業フォルダー（証拠・ダンプ・プラグインの写し）ごと消す
  quarnel-cli export <実行> --format json|junit|csv|sheet-csv|html|sheet-xlsx [--out <ファイル>]
                           --out がなければ標準出力に出す（sheet-xlsx には --out が要る）。
                           sheet-xlsx は、全部の項目に結果とメモを入れた、新しいテストシートを作る
  quarnel-cli export <実行> --format xlsx --sheet <テストシートの写し> --out <ファイル> [--overwrite] [--dry-run]
                           写しのチェック用のシートの「結果」「メモ」を埋めて、別のファイルに書く（写しは変えない）。
                           書く前に、数を標準エラーに出す
                           --overwrite  もう結果かメモがある行も書く（式の行と、シートが外している行は書かない）
                           --dry-run    数を出すだけで、何も書かない（--out は要らない）
  quarnel-cli compare <基準> <相手> [--json]
                           2 つの実行を比べる（実行は、実行の ID か、run の結果の JSON のファイル）
                           終了コード: 0 = 悪くなった項目がない、1 = ある、3 = 入力の誤り
                           実行の ID は、全部か、1 つの実行だけに合う頭の部分か、latest（いちばん新しい実行）
  scan・run・history・show・delete・export・compare に共通:
                           --data-dir <フォルダー>  データフォルダー（作業フォルダーと履歴）。既定は %LOCALAPPDATA% の
                                         PluginQuarnel、QUARNEL_DATA_DIR があればそこ、持ち運び版（実行ファイルの横に
                                         portable.txt）では、実行ファイルの横の data
  quarnel-cli setup [--yes]  インストールする: %LOCALAPPDATA%\Programs\PluginQuarnel に写して、
                           ユーザーの PATH、スタートメニュー、「設定 → アプリ」に登録する（管理者の権限は要らない）。
                           PATH がなくても、展開したフォルダーで .\quarnel-cli.exe setup と打てばよい。
                           段階ごとに 1 つずつ聞く（--yes で全部に「はい」）。インストール先から動かすと、PATH などを直すだけ
  quarnel-cli setup --remove [--yes] [--remove-data]
                           インストールで置いたものだけを外す（置かなかったファイルは残る）。
                           %LOCALAPPDATA% の PluginQuarnel にある履歴は、--remove-data のときだけ消す
  quarnel-cli setup --status [--json]  インストール先・PATH・スタートメニュー・「設定 → アプリ」の状態を出す
  quarnel-cli tests [--json]  テストの一覧を表示する
  quarnel-cli profile [--profile <ファイル>] [--json]
                           使われる値の全部を出す（ファイルがなければ既定の値。--json の出力は、そのままプロファイルに使える）
  quarnel-cli --version    版を表示する
  quarnel-cli --licenses   使っている第三者の部品とライセンスを表示する
  quarnel-cli --help       この説明を表示する

終了コード: 0 = 不合格なし、1 = 不合格あり、2 = 途中で止まった、3 = 入力やツールの誤り
使う人向けのマニュアルは、quarnel-cli.exe と同じフォルダーの MANUAL.pdf
)USAGE";

}  // namespace

std::string_view usage_text() { return kUsage; }

int usage_error(Console& console, std::string_view message) {
    std::string text(message);
    text += '\n';
    text += kUsage;
    console.write_stderr(text);
    return kExitInputOrToolError;
}

std::string shown_argument(std::string_view argument) {
    const bool blank_edge = !argument.empty() && (argument.front() == ' ' || argument.front() == '\t' ||
                                                  argument.back() == ' ' || argument.back() == '\t');
    if (argument.empty() || blank_edge) return "\"" + std::string(argument) + "\"";
    return std::string(argument);
}

std::string unread_number_message(std::string_view option, std::string_view given, std::size_t digits) {
    return std::string(option) + " の値を、数として読めません（0〜9 の数字 " + std::to_string(digits) +
           " 桁までで書きます。符号・空白・小数点・指数・16 進は読みません）: " + shown_argument(given);
}

int unknown_argument(Console& console, std::string_view argument) {
    return usage_error(console, std::string(kUnknownArgument) + shown_argument(argument));
}

int print_version(Console& console) {
    std::string text = "quarnel-cli ";
    text += core::product_version();
    text += '\n';
    console.write_stdout(text);
    return kExitOk;
}

int print_command_output(Console& console, const core::CommandOutput& output) {
    if (!output.stdout_text.empty()) console.write_stdout(output.stdout_text);
    if (!output.stderr_text.empty()) console.write_stderr(output.stderr_text);
    return output.exit_code;
}

int dispatch(const Arguments& args, Console& console) {
    if (args.size() < 2) {
        if (console.owned_alone() && console.stdin_is_console()) return double_click_mode(console);
        console.write_stderr(kUsage);
        return kExitInputOrToolError;
    }
    const std::string& word = args[1];
    if (word == "run") return run_tests(args, console);
    if (word == "profile") return show_profile(args, console);
    if (word == "scan") return scan_subcommand(args, console);
    if (word == "tests") return list_tests(args, console);
    if (word == "history") return list_history(args, console);
    if (word == "show") return show_run(args, console);
    if (word == "delete") return delete_saved_runs(args, console);
    if (word == "export") return export_run(args, console);
    if (word == "compare") return compare_two_runs(args, console);
    if (word == "selftest") {
        console.write_stderr(kNoSelftest);
        return kExitInputOrToolError;
    }
    if (word == "setup") return run_setup(args, console);
    if (args.size() > 2) return usage_error(console, kTooManyArguments);
    if (word == "--version") return print_version(console);
    if (word == "--licenses") return print_licenses(console);
    if (word == "--help" || word == "-h") {
        console.write_stdout(kUsage);
        return kExitOk;
    }
    return unknown_argument(console, word);
}

int entry(int count, const wchar_t* const* arguments, Console& console) {
    try {
        const Arguments args = platform::utf8_arguments(count, arguments);
        const int code = dispatch(args, console);
        // Output that never arrived is a failed command, said where it can
        // still be read, however well the command itself went.
        if (const std::string loss = console.stdout_loss(); !loss.empty()) {
            console.write_stderr(std::string(kProgram) + kStdoutLostOpen + loss + kStdoutLostClose);
            return kExitInputOrToolError;
        }
        return code;
    } catch (const std::exception& e) {
        std::string m(kProgram);
        m += kInternalError;
        m += e.what();
        m += '\n';
        console.write_stderr(m);
        return kExitInputOrToolError;
    } catch (...) {
        std::string m(kProgram);
        m += kUnknownError;
        m += '\n';
        console.write_stderr(m);
        return kExitInputOrToolError;
    }
}

}  // namespace quarnel::cli
