#include <gtest/gtest.h>

#include "core/catalogue/run_plan.h"
#include "core/session/sandbox.h"
#include "ui/view/window_words.h"

using namespace quarnel::ui;

// The command line's warning before an uncontained run, as the window shows
// it: one sentence per line, the list items on their own lines, no indent,
// and no option the window replaces with its check box.
TEST(WindowWords, TheUncontainedWarningReadsAsProse) {
    EXPECT_EQ(window_text(quarnel::core::no_container_warning({true, true})),
              "警告: AppContainer の外で、プラグインを動かします。\n"
              "この回は、次のことを OS が止めません。プラグインは、あなたのユーザーの権限で、できることを全部できます。\n"
              "・あなたのファイル（ドキュメント・デスクトップ・ほかのドライブなど）を読む・書き換える・消す\n"
              "・あなたのレジストリ（HKCU）を書き換える（自動起動の登録など）\n"
              "・外と通信する（ファイルを送る・取ってくる）\n"
              "・ほかのプロセスのメモリを開く（Quarnel の監視役を含む）\n"
              "・クリップボード・ほかのアプリのウィンドウに触れる\n"
              "仮のユーザー（疑似 VM）も使いません。プラグインは本物の AppData・ProgramData・ドキュメントを読み書きします"
              "（ライセンスや共通の本体を使うプラグインが、DAW の中と同じように動くため）。日本語のユーザーフォルダーのテスト"
              "（LOAD-15）と、書き込む場所のテスト（SYS-04）は、未実施になります。\n"
              "これまでどおり効くもの: Job の歯止め（メモリ・プロセスの数・時間・生存の合図）。\n"
              "信頼できるプラグイン（自分で作ったものなど）だけに使ってください。結果には、閉じ込めなしで動かしたことが残ります。");
}

TEST(WindowWords, CoreTextsNameTheWindowsControls) {
    struct Case {
        std::string text, expected;
    };
    const Case cases[] = {
        {"種類「Instrument」のため対象外（種類の申告は「Fx」。--plugin-kind で指定し直せる）",
         "種類「Instrument」のため対象外（種類の申告は「Fx」。確認と計画の「種類」で指定し直せる）"},
        {"pluginval の場所を指定していない（run の --pluginval・環境変数 QUARNEL_PLUGINVAL・画面の設定）。pluginval は "
         "Quarnel に同梱していない",
         "pluginval の場所を指定していない（設定の「外部ツール」）。pluginval は Quarnel に同梱していない"},
        {"エディターのテストを動かさない指定（run の --no-editor）",
         "エディターのテストを動かさない指定（確認と計画の「エディターのテスト」）"},
        {"古い版のファイルを指定していない（run の --older）",
         "古い版のファイルを指定していない（確認と計画の「古い版（STATE-07）」）"},
        {"新しい版が保存した状態を、古い版（--older）に読ませても、落ちないか",
         "新しい版が保存した状態を、古い版に読ませても、落ちないか"},
        {"※ 砂場のパスが長い（80 文字を超える）。--work-dir で短い場所にしてください\n",
         "※ 砂場のパスが長い（80 文字を超える）。設定の「作業の場所（砂場）」で短い場所にしてください"},
        // The window's own words about the command line stay as they are.
        {"コマンドライン版は --pluginval で指定します", "コマンドライン版は --pluginval で指定します"},
        {"一行目\n二行目", "一行目\n二行目"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(window_text(c.text), c.expected) << c.text;
}

// The plan's refusal of an id it does not know sends the user to the list
// the window has, not to a command.
TEST(WindowWords, AnUnknownIdOfTheFilterNamesTheWindowsList) {
    quarnel::core::SelectionOptions o;
    o.only = {"NOPE-99"};
    const auto selection = quarnel::core::select_tests(o, {}, false);
    ASSERT_EQ(selection.errors.size(), 1u);
    EXPECT_EQ(window_text(selection.errors[0]),
              "知らないテストの ID・シートの ID: NOPE-99（テストの ID とシートの ID は、結果の「データシート」に並んでいます）");
}

TEST(WindowWords, ConsentAndCriteriaCodes) {
    EXPECT_EQ(consent_word("interactive"), "人が「はい」と打った");
    EXPECT_EQ(consent_word("window"), "人がウィンドウで承諾の欄に印を付けた");
    EXPECT_EQ(consent_word("flag"), "--yes");
    EXPECT_EQ(consent_word(""), "—");
    EXPECT_EQ(consent_word("other"), "other");
    EXPECT_EQ(criteria_code_word("not_planned"), "この回の計画になかった");
    EXPECT_EQ(criteria_code_word("cancelled"), "使う人が止めた");
    EXPECT_EQ(criteria_code_word("unknown_code"), "");
    EXPECT_EQ(class_category_word("Component Controller Class"), "コントローラーのクラス");
    EXPECT_EQ(class_category_word("Audio Module Class"), "オーディオのクラス");
    EXPECT_EQ(class_category_word("Other"), "Other");
}
