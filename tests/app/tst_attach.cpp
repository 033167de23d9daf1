// The subsystems are wired to the main window's typed commands (app/wiring.h): every
// command is the control of its object name, and with all four subsystems attached to
// one window, as the program starts, each command does its job.
#include "app/wiring.h"
#include "movie/moviemode.h"
#include "movie/ruledlines.h"
#include "pages/boardpages.h"
#include "pages/webexportdialog.h"
#include "printing/printdialog.h"
#include "settings/settingscommands.h"
#include "settings/settingsdialog.h"
#include "testutils.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <variant>

using testutils::BoardFixture;
using Command = std::variant<QAction * MainWindow::Commands::*, QAbstractButton * MainWindow::Commands::*>;
// QTest keeps table cells in QVariant, so the type must be registered before addColumn and QFETCH
// can use it, and at global scope. The variant has two alternatives because actions and buttons
// share no method that sets them off.
Q_DECLARE_METATYPE(Command)

namespace {

/// The main window with every subsystem attached, as main() attaches them.
struct Attached : BoardFixture {
    // The base class is built first, so the window exists when the four attach calls run. The
    // calls follow the order of the members below, not the order of this list, so moving a member
    // changes the order of attachment. The members are references, and the fixture deletes none of
    // them.
    Attached()
        : printer(printing::attach(app::printingWiring(*window))),
          pages(pages::attach(app::pagesWiring(*window))), movies(movie::attach(app::movieWiring(*window))),
          commands(settings::attach(app::settingsWiring(*window)))
    {
    }
    printing::PrintController &printer;
    BoardPages &pages;
    movie::MovieController &movies;
    settings::Commands &commands;
};

// Both kinds of control are returned as QObject, which is enough for name checks. A control that
// was never created comes back as null, and the caller tests for that before using it.
QObject *commandOf(const MainWindow &window, const Command &command)
{
    return std::visit([&window](auto member) -> QObject * { return window.commands().*member; }, command);
}

// Sets the command off as a user would, through trigger() or click(), so the connection made by
// the wiring is tested too. click() does nothing on a disabled button.
void run(const MainWindow &window, const Command &command)
{
    if (const auto *action = std::get_if<QAction * MainWindow::Commands::*>(&command))
        (window.commands().*(*action))->trigger();
    else
        (window.commands().*std::get<QAbstractButton * MainWindow::Commands::*>(command))->click();
}

/// Rejects the modal dialog of type D once it shows; `seen` says whether it did. The
/// watch ends with `context`.
template <class D> void rejectWhenShown(QObject &context, bool &seen)
{
    // The window is the parent, so a watch whose dialog never appears is deleted with the window
    // at the end of the row.
    auto *timer = new QTimer(&context);
    timer->setInterval(10);
    // A modal dialog opened by a command keeps run() from returning, but its own event loop still
    // delivers this timeout. The watch must therefore be started before the command is run.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, &seen] {
        // With no modal widget, or one of another type, the cast gives null and the timer simply
        // tries again 10 ms later.
        if (auto *dialog = qobject_cast<D *>(QApplication::activeModalWidget())) {
            seen = true;
            // The timer is still emitting the signal that runs this lambda, so it may only be
            // deleted later, from the event loop.
            timer->deleteLater();
            // The cast reaches reject() through QDialog, where it is public, whatever access D
            // gives it. The call is virtual, so an override in D still runs.
            static_cast<QDialog *>(dialog)->reject();
        }
    });
    timer->start();
}

void putImageOnClipboard()
{
    QImage image(40, 30, QImage::Format_RGB32);
    // A QImage made from a size and a format has undefined pixels until it is filled.
    image.fill(Qt::green);
    auto data = std::make_unique<QMimeData>();
    data->setImageData(image);
    QGuiApplication::clipboard()->setMimeData(data.release()); // the clipboard takes it
}

/// The modal dialog that a command opens (and the test cancels).
enum class Modal { None, PrintDialog, SettingsDialog };

/// What a command's job is: `before` sets the board up, `after` checks what the command did.
struct Job {
    // Runs once the window is shown and before the command. A failed check inside it leaves only
    // this function: the failure is recorded, but the command still runs.
    std::function<void(Attached &)> before;
    std::function<void(Attached &)> after;
    // Any value but None makes the test start a watch for that dialog first, and fail if the
    // dialog never came.
    Modal modal = Modal::None;
};

} // namespace
// A Job is copied in and out of the table, so the functions in it must be copyable and must not
// refer to locals of the function that builds the rows.
Q_DECLARE_METATYPE(Job)

class TestAttach : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Sends the standard paths to test locations before the first fixture is built, so the user's
    // own settings and data stay untouched.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void commandsAreTheNamedControls_data();
    void commandsAreTheNamedControls();
    void everyCommandDoesItsJob_data();
    void everyCommandDoesItsJob();
};

void TestAttach::commandsAreTheNamedControls_data()
{
    using C = MainWindow::Commands;
    QTest::addColumn<Command>("command");
    // The first value is both the row's tag and the expected object name; the test reads it back
    // from the tag, so there is no column for it. A new command needs a row here and one in the
    // table of jobs.
    const std::pair<const char *, Command> rows[] = {
        {"mn_ReadHTML", &C::openPage},
        {"mn_WriteHTML", &C::savePage},
        {"mn_ShowFile", &C::showTempFolder},
        {"mn_SetPrinter", &C::showSettings},
        {"pop_txtSave", &C::saveMemo},
        {"pop_txtRestore", &C::restoreMemo},
        {"popKeisen", &C::showRuledLines},
        {"popPaste", &C::pasteInSlot},
        {"mn_keisenL", &C::ruleRows},
        {"mn_keisenR", &C::ruleColumn},
        {"mn_paste", &C::paste},
        {"mn_open", &C::openMovie},
        {"mn_close", &C::closeMovie},
        {"mn_play", &C::playMovie},
        {"mn_stop", &C::stopMovie},
        {"mn_capture", &C::captureFrame},
        {"mn_help", &C::showHelp},
        {"mn_Version", &C::showVersion},
        {"ButOpenMovie", &C::openMovieButton},
        {"BtCloseMov", &C::closeMovieButton},
        {"CmdMovie(2)", &C::captureButton},
        {"CmdMovie(7)", &C::playButton},
        {"CmdMovie(1)", &C::stopButton},
        {"CmdMovie(3)", &C::previousButton},
        {"CmdMovie(4)", &C::nextButton},
        {"CmdMovie(5)", &C::eraseButton},
        {"Command7", &C::folderButton},
        {"Command9", &C::pasteButton},
        {"Command1(0)", &C::printOneLarge},
        {"Command2", &C::printTwoLarge},
        {"Command3", &C::printFourLarge},
        {"Command4", &C::printAllEight},
        {"Command5", &C::printAllEightSmall},
    };
    // Each row holds only a pointer to a member, so the table can be built before any window
    // exists.
    for (const auto &[name, command] : rows)
        QTest::newRow(name) << command;
}

void TestAttach::commandsAreTheNamedControls()
{
    QFETCH(Command, command);
    // No subsystem is attached here: the controls belong to the window itself and must exist
    // without them.
    BoardFixture f;
    QObject *control = commandOf(*f.window, command);
    // Ends the row here if the control is null, since the next lines use it.
    QVERIFY(control);
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    QCOMPARE(control->objectName(), name);
    // The one control of that name: a test finding it by name finds the command.
    QCOMPARE(f.window->findChildren<QObject *>(name).size(), 1);
}

void TestAttach::everyCommandDoesItsJob_data()
{
    using C = MainWindow::Commands;
    QTest::addColumn<Command>("command");
    QTest::addColumn<Job>("job");

    // Makes a check for the last dialog shown. It runs long after this function has returned, so
    // it keeps copies of both strings. The check for an empty list comes first because last()
    // needs an entry.
    const auto asks = [](const QString &kind, const QString &filter) {
        return [kind, filter](Attached &f) {
            QVERIFY(!f.dialogs.shown.isEmpty());
            QCOMPARE(f.dialogs.shown.last().kind, kind);
            QCOMPARE(f.dialogs.shown.last().filter, filter);
        };
    };
    const auto none = [](Attached &) {};
    const QString pageFilter = QStringLiteral("HTMLファイル (*.html)");
    QTest::newRow("開く reads a page") << Command(&C::openPage) << Job{none, asks("open", pageFilter)};
    QTest::newRow("保存 opens the web export")
        << Command(&C::savePage) << Job{none, [](Attached &f) {
                                            // The command has two results: the preview page on
                                            // disk and an open export window. That window is not
                                            // modal, so no watch rejects it and the check closes
                                            // it itself.
                                            QVERIFY(QFile::exists(f.pages.previewPath()));
                                            auto *dialog = f.window->findChild<WebExportDialog *>();
                                            QVERIFY(dialog && dialog->isVisible());
                                            dialog->close();
                                        }};

    // Shared by the two memo rows. Slot 0 is made active first because the memo commands have no
    // slot argument.
    const auto textInSlot0 = [](Attached &f) {
        f.board().setActiveSlot(0);
        f.board().setTextShown(0, true);
        f.board().setTextEnabled(0, true);
        f.board().setSlotText(0, QStringLiteral("メモ"));
    };
    QTest::newRow("文・きおく stores the memo")
        << Command(&C::saveMemo)
        << Job{[textInSlot0](Attached &f) {
                   textInSlot0(f);
                   // The removal must succeed, so the set-up has already written a memo file. With
                   // it gone, a file found afterwards can only come from the command.
                   QVERIFY(QFile::remove(f.pages.memoPath(0)));
               },
               [](Attached &f) { QVERIFY(QFile::exists(f.pages.memoPath(0))); }};
    QTest::newRow("文・ふっかつ restores the memo")
        << Command(&C::restoreMemo)
        << Job{[textInSlot0](Attached &f) {
                   textInSlot0(f);
                   // Empties the slot, so that the text seen afterwards is the text the command
                   // brought back.
                   f.board().clearSlot(0);
               },
               [](Attached &f) { QCOMPARE(f.board().slot(0).text, QStringLiteral("メモ")); }};

    // The lines go to the active slot, whose file path then becomes that of the ruled-line
    // picture.
    QTest::newRow("けいせん shows the lines")
        << Command(&C::showRuledLines)
        << Job{[](Attached &f) { f.board().setActiveSlot(0); },
               [](Attached &f) { QCOMPARE(f.board().slotFilePath(0), movie::ruledLinePath()); }};
    // Exactly one dialog may have been shown: the question. The pointer can be kept because
    // callers pass string literals, which last as long as the program.
    const auto askedFor = [](const char *question) {
        return [question](Attached &f) {
            QCOMPARE(f.dialogs.shown.size(), 1);
            QCOMPARE(f.dialogs.shown[0].text, QString::fromUtf8(question));
        };
    };
    // The answer is set before the command runs, so the question returns Cancel at once instead of
    // waiting for a user.
    const auto cancelled = [](Attached &f) { f.dialogs.answers = {platform::Answer::Cancel}; };
    QTest::newRow("下けいせん asks") << Command(&C::ruleRows)
                                     << Job{cancelled,
                                            askedFor("２行目，４行目にけい線をひきます。いいですか。")};
    QTest::newRow("右けいせん asks") << Command(&C::ruleColumn)
                                     << Job{cancelled, askedFor("２列目にけい線をひきます。いいですか。")};

    // Slot 2 is made active so that the three ways to paste can share one check: a picture in slot
    // 2.
    const auto clipboardPicture = [](Attached &f) {
        putImageOnClipboard();
        f.board().setActiveSlot(2);
    };
    const auto pasted = [](Attached &f) { QVERIFY(f.board().slot(2).hasPicture()); };
    QTest::newRow("はりつけ (slot menu)") << Command(&C::pasteInSlot) << Job{clipboardPicture, pasted};
    QTest::newRow("はりつけボタン表示") << Command(&C::paste) << Job{clipboardPicture, pasted};
    QTest::newRow("はりつけ (button)") << Command(&C::pasteButton) << Job{clipboardPicture, pasted};

    QTest::newRow("動画 開く (menu)")
        << Command(&C::openMovie) << Job{none, asks("open", movie::kMovieFilter)};
    QTest::newRow("動画ファイルを開く")
        << Command(&C::openMovieButton) << Job{none, asks("open", movie::kMovieFilter)};
    // Movie mode is entered directly, with no movie file, so the two close commands have something
    // to leave.
    const auto inMovieMode = [](Attached &f) { f.movies.enterMovieMode(); };
    const auto leftMovieMode = [](Attached &f) { QVERIFY(!f.movies.inMovieMode()); };
    QTest::newRow("動画 閉じる (menu)") << Command(&C::closeMovie) << Job{inMovieMode, leftMovieMode};
    QTest::newRow("動画再生ウィンドウを閉じる")
        << Command(&C::closeMovieButton) << Job{inMovieMode, leftMovieMode};

    // Slot 3 has a neighbour on both sides: previous gives 2 and next gives 4. The expected values
    // are cast because QCOMPARE wants the same type on both sides.
    const auto activeAt3 = [](Attached &f) { f.board().setActiveSlot(3); };
    QTest::newRow("左または上にいどう")
        << Command(&C::previousButton)
        << Job{activeAt3, [](Attached &f) { QCOMPARE(f.board().activeSlot(), qint16(2)); }};
    QTest::newRow("右または下にいどう")
        << Command(&C::nextButton)
        << Job{activeAt3, [](Attached &f) { QCOMPARE(f.board().activeSlot(), qint16(4)); }};
    QTest::newRow("消す") << Command(&C::eraseButton)
                          << Job{[](Attached &f) {
                                     f.board().setActiveSlot(1);
                                     QString picture = testutils::writePicture(
                                         f.dir.path(), QStringLiteral("p.jpg"), QSize(80, 60));
                                     testutils::placeFile(f.board(), picture, 1);
                                     // Without this check the row would also pass if the picture
                                     // had never been placed.
                                     QVERIFY(f.board().slot(1).hasPicture());
                                 },
                                 [](Attached &f) {
                                     QVERIFY(!f.board().slot(1).hasPicture());
                                     QVERIFY(f.board().slotFilePath(1).isEmpty());
                                 }};

    QTest::newRow("フォルダ") << Command(&C::folderButton)
                              << Job{none, [](Attached &f) { QCOMPARE(f.launcher.opened.size(), 1); }};
    QTest::newRow("復活ファイルのある場所")
        << Command(&C::showTempFolder)
        << Job{none, [](Attached &f) {
                   QCOMPARE(f.launcher.opened.size(), 1);
                   // absolutePath() also drops a trailing slash, so both sides are compared in the
                   // same form.
                   QCOMPARE(f.launcher.opened[0].toLocalFile(), QDir(f.tempFolder()).absolutePath());
               }};
    QTest::newRow("ヘルプ") << Command(&C::showHelp)
                            << Job{[](Attached &f) {
                                       const QString help = f.dir.filePath(QStringLiteral("help.html"));
                                       QFile file(help);
                                       // The file is closed when this function ends, so its text
                                       // is on disk before the command opens it.
                                       QVERIFY(file.open(QIODevice::WriteOnly) &&
                                               file.write("<html><body>help</body></html>") > 0);
                                       f.commands.setHelpFile(help);
                                   },
                                   [](Attached &f) {
                                       QVERIFY(f.commands.helpWindow());
                                       QVERIFY(f.commands.helpWindow()->isVisible());
                                   }};
    QTest::newRow("バージョン") << Command(&C::showVersion)
                                << Job{none, [](Attached &f) {
                                           QVERIFY(f.commands.aboutBox() &&
                                                   f.commands.aboutBox()->isVisible());
                                           f.commands.aboutBox()->close();
                                       }};

    // A print button opens the print dialog with its layout; cancelled, the end message.
    const auto printed = [none](printing::LayoutNumber number) {
        // The layout is read from the controller after the dialog was rejected, so cancelling must
        // leave it set. The end message must be the only message.
        return Job{none,
                   [number](Attached &f) {
                       QCOMPARE(f.printer.state().settings.layoutNumber, qint16(number));
                       QCOMPARE(f.dialogs.messages(), QStringList{printing::kEndMessage});
                   },
                   Modal::PrintDialog};
    };
    QTest::newRow("1枚") << Command(&C::printOneLarge) << printed(printing::OneLarge);
    QTest::newRow("2枚") << Command(&C::printTwoLarge) << printed(printing::TwoLarge);
    QTest::newRow("4枚") << Command(&C::printFourLarge) << printed(printing::FourLarge);
    QTest::newRow("8枚") << Command(&C::printAllEight) << printed(printing::AllEight);
    QTest::newRow("8枚小") << Command(&C::printAllEightSmall) << printed(printing::AllEightSmall);

    // Both functions are empty: the row passes if the settings dialog shows and can be cancelled.
    QTest::newRow("設定") << Command(&C::showSettings) << Job{none, none, Modal::SettingsDialog};
    // The movie menu's play, stop and capture and their buttons act on a playing movie:
    // tst_moviemode and tst_capture play one through the same wiring.
}

void TestAttach::everyCommandDoesItsJob()
{
    QFETCH(Command, command);
    QFETCH(Job, job);
    // Each row gets a new window and board, so nothing is left over from the row before.
    Attached f;
    f.window->show();
    job.before(f);
    bool shown = false;
    if (job.modal == Modal::PrintDialog)
        rejectWhenShown<PrintDialog>(*f.window, shown);
    else if (job.modal == Modal::SettingsDialog)
        rejectWhenShown<SettingsDialog>(*f.window, shown);
    // For a modal row this returns only after the watch has rejected the dialog, so `shown` is
    // final on the next line.
    run(*f.window, command);
    if (job.modal != Modal::None)
        QVERIFY2(shown, "the command's dialog did not show");
    job.after(f);
}

QTEST_MAIN(TestAttach)
#include "tst_attach.moc"
