/*
 * Turns the program's arguments into a ParseResult and holds the texts shown for help and for
 * errors. Each call of parseCommandLine builds its own parser, first settles syntax errors, help
 * and version, then fills the options and checks them one against another. The first rule broken
 * ends the parse through failure, so the caller gets one reason and no half-filled options. It
 * shows nothing and needs no application object, which lets main call it before choosing whether a
 * display is wanted.
 */
#include "app/commandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace launch {

namespace {

// The text ends in its own newline because main only flushes after it. Its option list is kept by
// hand and has to follow the parser's.
const QString kUsage = QStringLiteral(
    "使い方: verdalo [ファイル...]\n"
    "        verdalo --print 番号 [--printer 名前 | --pdf ファイル | --preview ファイル]\n"
    "                [--zoom 倍率]"
    "                [--paper A4|B4] [--orientation portrait|landscape] [--restore] [ファイル...]\n"
    "詳しくは verdalo --help を見てください。\n");

// Works on the text alone, so the file need not exist: "../b.jpg" from /home/u/pics gives
// /home/u/b.jpg, and a path that is already absolute ignores currentFolder.
QString absolutePath(const QString &argument, const QString &currentFolder)
{
    QString path = argument;
    if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(argument);
        if (url.isLocalFile())
            path = url.toLocalFile();
    }
    return QDir::cleanPath(QFileInfo(QDir(currentFolder), path).absoluteFilePath());
}

ParseResult failure(const QString &why)
{
    ParseResult result;
    result.action = ParseResult::Action::Fail;
    result.error = why;
    return result;
}

} // namespace

QString usageText()
{
    return kUsage;
}

// The layout numbers, paper names and exit codes are repeated here as plain text, so a change to
// the checks in parseCommandLine or to the exit code constants needs the same change here.
QString helpText()
{
    return QStringLiteral(
        "使い方: verdalo [オプション] [ファイル...]\n"
        "\n"
        "ヴェルダロ: 何枚かの写真を一枚の用紙にまとめて印刷します。\n"
        "ファイルを指定すると、そのファイルを左上のわくから順に置きます（ドロップと同じ）。\n"
        "ムービーは再生ウィンドウで開き、ボードのページ (*.html) は「開く」と同じく読み込みます。\n"
        "\n"
        "オプション:\n"
        "  --print 番号          ウィンドウを出さずに印刷します。番号はレイアウト\n"
        "                        (1: 1枚, 2: 2枚, 4: 4枚, 8: 8枚, 9: 8枚小)\n"
        "  --printer 名前        印刷するプリンタ（省略すると既定のプリンタ）\n"
        "  --pdf ファイル        プリンタの代わりに PDF ファイルへ印刷します\n"
        "  --preview ファイル    印刷せずに、1 ページ目を PNG 画像 (150 dpi) にします\n"
        "  --zoom 倍率           倍率（パーセント、10 から 400）\n"
        "  --paper A4|B4         用紙\n"
        "  --orientation portrait|landscape   用紙方向（縦・横）\n"
        "  --restore             一時コピーから前回のボードをふっかつします\n"
        "  -h, --help            この説明を表示します\n"
        "  -v, --version         バージョンを表示します\n"
        "\n"
        "印刷が終わると終了コード 0、印刷できなかったときは理由を表示して 1、\n"
        "コマンドラインが正しくないときは 2 で終わります。\n");
}

ParseResult parseCommandLine(const QStringList &arguments, const QString &currentFolder)
{
    QCommandLineParser parser;
    // A value name is what makes an option take a value; restore, help and version have none and
    // are plain switches. The names themselves are not shown, since helpText is written by hand.
    const QCommandLineOption print(QStringLiteral("print"), {}, QStringLiteral("LAYOUT"));
    const QCommandLineOption printer(QStringLiteral("printer"), {}, QStringLiteral("NAME"));
    const QCommandLineOption pdf(QStringLiteral("pdf"), {}, QStringLiteral("FILE"));
    const QCommandLineOption preview(QStringLiteral("preview"), {}, QStringLiteral("FILE"));
    const QCommandLineOption zoom(QStringLiteral("zoom"), {}, QStringLiteral("Z"));
    const QCommandLineOption paper(QStringLiteral("paper"), {}, QStringLiteral("PAPER"));
    const QCommandLineOption orientation(QStringLiteral("orientation"), {}, QStringLiteral("ORIENTATION"));
    const QCommandLineOption restore(QStringLiteral("restore"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOptions({print, printer, pdf, preview, zoom, paper, orientation, restore, help, version});

    // parse() only reports a failure, where process() would print its own message and end the
    // program. It runs before the help test, so an unknown option beside --help still fails.
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        // The names come without dashes, so "x" is shown as -x and "foo" as --foo. A single dash
        // starts a run of one-letter options, so -pdf is reported as -p.
        if (!unknown.isEmpty())
            return failure(
                QStringLiteral("「%1」というオプションはありません。")
                    .arg((unknown.first().size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) +
                         unknown.first()));
        return failure(QStringLiteral("オプションに値がありません（%1）。").arg(parser.errorText()));
    }
    // Help and version are settled before any value is checked: --help --zoom abc shows the help.
    if (parser.isSet(help))
        return {ParseResult::Action::Help, {}, {}};
    if (parser.isSet(version))
        return {ParseResult::Action::Version, {}, {}};

    ParseResult result;
    LaunchOptions &o = result.options;
    o.print = parser.isSet(print);
    o.restore = parser.isSet(restore);
    for (const QString &argument : parser.positionalArguments())
        o.files.append(absolutePath(argument, currentFolder));

    // These options mean something only to a print. Without --print the first one set, in the
    // order of this list, is named in the error; files and --restore stay allowed.
    if (!o.print) {
        for (const QCommandLineOption *option : {&printer, &pdf, &preview, &zoom, &paper, &orientation})
            if (parser.isSet(*option))
                return failure(
                    QStringLiteral("--%1 は --print と一緒に使います。").arg(option->names().first()));
    } else {
        // --print takes the next argument whatever it is, so "--print a.jpg" fails here with a.jpg
        // as the number. "3" converts but is not in the list, and fails too.
        bool ok = false;
        o.layout = parser.value(print).toInt(&ok);
        if (!ok || !QList<int>{1, 2, 4, 8, 9}.contains(o.layout))
            return failure(
                QStringLiteral("レイアウト番号「%1」はありません。1, 2, 4, 8, 9 のどれかを指定してください。")
                    .arg(parser.value(print)));
    }
    // The headless print looks at the PDF path first, so a printer given with it would be ignored
    // without a word.
    if (parser.isSet(printer) && parser.isSet(pdf))
        return failure(QStringLiteral("--printer と --pdf は同時に指定できません。"));
    for (const QCommandLineOption *option : {&printer, &pdf})
        if (parser.isSet(preview) && parser.isSet(*option))
            return failure(
                QStringLiteral("--preview と --%1 は同時に指定できません。").arg(option->names().first()));
    if (parser.isSet(preview)) {
        // An empty value, as in "--preview=", has to stop here: absolutePath would join it to
        // currentFolder and return the folder itself.
        if (parser.value(preview).isEmpty())
            return failure(QStringLiteral("--preview にファイルの名前がありません。"));
        o.preview = absolutePath(parser.value(preview), currentFolder);
    }
    if (parser.isSet(printer)) {
        o.printer = parser.value(printer);
        // An empty name stands for the default printer later on, so a name left blank by mistake
        // would print there.
        if (o.printer.isEmpty())
            return failure(QStringLiteral("--printer にプリンタの名前がありません。"));
    }
    if (parser.isSet(pdf)) {
        if (parser.value(pdf).isEmpty())
            return failure(QStringLiteral("--pdf にファイルの名前がありません。"));
        o.pdf = absolutePath(parser.value(pdf), currentFolder);
    }
    if (parser.isSet(zoom)) {
        bool ok = false;
        const int value = parser.value(zoom).toInt(&ok);
        // The print stores the zoom in a qint16, where 40000 would turn into -25536. The test is
        // for that type's range, so 500 passes.
        if (!ok || value < -32768 || value > 32767)
            return failure(QStringLiteral("倍率「%1」は整数ではありません。").arg(parser.value(zoom)));
        o.zoom = value;
    }
    // Case does not matter for the paper, so "a4" is taken. Without the option the value stays
    // unset and the layout's preset holds.
    if (parser.isSet(paper)) {
        const QString value = parser.value(paper);
        if (value.compare(QLatin1String("A4"), Qt::CaseInsensitive) == 0)
            o.paperSize = 9;
        else if (value.compare(QLatin1String("B4"), Qt::CaseInsensitive) == 0)
            o.paperSize = 12;
        else
            return failure(
                QStringLiteral("用紙「%1」は使えません。A4 か B4 を指定してください。").arg(value));
    }
    // The words are compared exactly, unlike the paper names: "Portrait" is refused.
    if (parser.isSet(orientation)) {
        const QString value = parser.value(orientation);
        if (value == QLatin1String("portrait"))
            o.orientation = 1;
        else if (value == QLatin1String("landscape"))
            o.orientation = 2;
        else
            return failure(
                QStringLiteral("用紙方向「%1」は使えません。portrait か landscape を指定してください。")
                    .arg(value));
    }
    // Both fill the board's slots, the files from slot 0 on and the restore from the temporary
    // copies, so only one of them can be asked for.
    if (o.restore && !o.files.isEmpty())
        return failure(QStringLiteral("--restore とファイルは同時に指定できません。"));
    return result;
}

} // namespace launch
