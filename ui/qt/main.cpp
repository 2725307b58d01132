// The Linux program: Qt 6 Widgets over the portable window logic.

#include <QApplication>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/mainform.h"
#include "os/posix/handover.h"
#include "ui/qt/qtapplication.h"
#include "ui/qt/qtclipboard.h"
#include "ui/qt/qtform.h"
#include "ui/qt/qtmain.h"

namespace {

constexpr char Usage[] =
    "使い方: tamsurin [--help | --version]\n"
    "\n"
    "クリップボードの文字列を、チェックした検索サービスすべてで一度に検索します。\n"
    "\n"
    "  -h, --help  この説明を表示して終了します\n"
    "  --version   名前とバージョンを表示して終了します\n"
    "\n"
    "検索サービスのリスト search.lst の場所:\n"
    "  プログラムのフォルダーに書き込めるときは、プログラムと同じフォルダーの search.lst。\n"
    "  そうでないときは、ユーザーごとのコピー ~/.config/tamsurin/search.lst\n"
    "  (XDG_CONFIG_HOME が設定されていれば $XDG_CONFIG_HOME/tamsurin/search.lst)。\n"
    "  コピーがまだなければ、最初の起動で次のうち最初に見つかったものから作ります:\n"
    "  プログラムのフォルダーの search.lst、$XDG_CONFIG_DIRS (既定 /etc/xdg) の\n"
    "  tamsurin/search.lst、/usr/share/tamsurin/search.lst。\n"
    "  root で実行したときは root 自身のホームのコピーを使い、ほかのユーザーのホーム\n"
    "  (sudo -E で引き継いだ HOME など) には何も作りません。ホームがだれのものかは、\n"
    "  ホームのフォルダーの持ち主 (またはパスワード データベースでそのホームを持つ\n"
    "  ユーザー) で決めます。HOME が / や存在しないフォルダーのときも root のホームです。\n"
    "\n"
    "閉じるときにチェックの変更を保存できなければ (ディスクがいっぱい、ほかのプログラムが\n"
    "ファイルを使用中など)、その理由を示し、変更を捨てて閉じるかどうかを尋ねます。\n";

bool IsOption(const char* argument, const char* name) { return std::strcmp(argument, name) == 0; }

// The program's options; the window takes no arguments. -1 when the window is to open, else the
// exit code.
int CommandLine(int argc, char** argv) {
    if (argc < 2) return -1;
    if (argc == 2 && (IsOption(argv[1], "--help") || IsOption(argv[1], "-h"))) {
        std::fputs(Usage, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc == 2 && IsOption(argv[1], "--version")) {
        std::fputs("Tamsurin " TAMSURIN_VERSION "\n", stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // The first argument that is not one of the options; where every one is, the trouble is that
    // they were given together.
    const auto known = [](const char* argument) {
        return IsOption(argument, "--help") || IsOption(argument, "-h") ||
               IsOption(argument, "--version");
    };
    int unknown = 1;
    while (unknown < argc && known(argv[unknown])) ++unknown;
    if (unknown == argc) {
        std::string given;
        for (int i = 1; i < argc; ++i) given += std::string(i > 1 ? " " : "") + argv[i];
        std::fprintf(stderr,
                     "tamsurin: オプションは一つだけ指定できます: %s\n"
                     "使い方は tamsurin --help で表示されます。\n",
                     given.c_str());
        return 2;
    }
    std::fprintf(stderr,
                 "tamsurin: 不明なオプションです: %s\n使い方は tamsurin --help で表示されます。\n",
                 argv[unknown]);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (const int code = CommandLine(argc, argv); code >= 0) return code;
    // The list file's code page follows the user's locale.
    std::setlocale(LC_ALL, "");
    // Qt sees the program's name alone, none of its options.
    int qtArgc = 1;
    char* arguments[] = {argv[0], nullptr};
    QApplication qtApplication(qtArgc, arguments);
    // The desktop entry's name: a Wayland compositor finds the window's name and icon by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("tamsurin"));

    // The window and what it works with are left to the process's end, never freed: when the loop
    // returns the list is on disk, and freeing a long list's rows one by one only kept a closed
    // program running (about 65 ms for 200,000 services). Only Qt's application object goes, which
    // hands a clipboard text of ours to the clipboard manager; whatever it still calls back into
    // finds these alive. Held by a static, they stay reachable: no leak to LeakSanitizer.
    struct Window {
        QtApplication application;
        QtForm form{application};
        QtClipboard clipboard;
        AddressHandOver shell;
        TMainForm logic{form, application, clipboard, shell};
    };
    static Window* const window = new Window;
    return RunMainWindow(window->application, window->form, window->logic, window->clipboard);
}
