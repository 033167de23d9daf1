/*
 * Tests the commands that the settings subsystem adds to the main window: opening a folder,
 * showing the help and showing the about box. Each test of a command builds its own Fixture,
 * triggers a button or menu item by its object name, and then looks at what the recording launcher
 * and dialogs received or at the window that opened. No folder is really opened and no dialog
 * waits for an answer. Two tests stand apart: one checks how stored text is read as a truth value,
 * the other compares the help text with the captions in the window.
 */
#include "app/wiring.h"
#include "board/mainwindow.h"
#include "platform/desktop.h"
#include "settings/aboutbox.h"
#include "settings/helpwindow.h"
#include "settings/settings.h"
#include "settings/settingscommands.h"
#include "platform/settingskeys.h"
#include "testutils.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>

using testutils::BoardFixture;

namespace {

/// The main window with this subsystem attached.
struct Fixture : BoardFixture {
    // The base class has already built the window when this body runs, which attaching needs. The
    // fixture keeps only the address of the returned object and does not delete it.
    Fixture() { commands = &settings::attach(app::settingsWiring(*window)); }
    // Asks for the common base class, so that push buttons and tool buttons can both be clicked by
    // name.
    void click(const QString &button) { window->control<QAbstractButton>(button)->click(); }
    void trigger(const QString &item) { window->control<QAction>(item)->trigger(); }

    settings::Commands *commands = nullptr;
};

QUrl homeUrl()
{
    return QUrl::fromLocalFile(QDir::homePath());
}

// Carries out pending deleteLater() calls. Qt leaves them until control returns to an event loop,
// which does not happen in the middle of a test function, so without this a closed box would still
// exist when its pointer is checked.
void processDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

/// Captions of the menu items that a user can reach, the slot pop-up menu included.
QStringList reachableMenuTexts(const QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions()) {
        // A hidden submenu is skipped together with everything in it, since the user cannot open
        // it.
        if (action->isSeparator() || !action->isVisible())
            continue;
        texts << action->text();
        if (action->menu())
            texts << reachableMenuTexts(action->menu());
    }
    return texts;
}

} // namespace

class TestSettingsCommands : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void truthValues_data();
    void truthValues();
    void folderButtonFollowsExpl_data();
    void folderButtonFollowsExpl();
    void folderNameIsNeverACommand_data();
    void folderNameIsNeverACommand();
    void missingStartFolderGivesAMessage();
    void showFileOpensTheTemporaryFolder();
    void helpShowsTheFileAtItsContents();
    void missingHelpFileIsNamed();
    void helpCoversEveryCommand();
    void aboutBox();
    void aboutBoxOpensOnceWhileOpen();
    void aboutBoxClosesWith_data();
    void aboutBoxClosesWith();
};

void TestSettingsCommands::truthValues_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("truth");
    QTest::addColumn<int>("check");
    // A stored word can be true and still give the check value 0: "True" yields true and 0, while
    // "1" yields true and 1. Case and surrounding spaces do not matter.
    QTest::newRow("True") << "True" << true << 0;
    QTest::newRow("true") << "true" << true << 0;
    QTest::newRow(" TRUE ") << " TRUE " << true << 0;
    // Any of these nonzero numbers gives a check value of exactly 1, whatever its sign or
    // fraction: "-1" and "2.5" both become 1.
    QTest::newRow("1") << "1" << true << 1;
    QTest::newRow("-1") << "-1" << true << 1;
    QTest::newRow("2.5") << "2.5" << true << 1;
    QTest::newRow("0") << "0" << false << 0;
    QTest::newRow("False") << "False" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("yes") << "yes" << false << 0;
    // Text that merely starts with a number is not a number, so this is false and not 1.
    QTest::newRow("1abc") << "1abc" << false << 0;
    // Qt's number parsing accepts "inf", so this row makes sure that only finite numbers count as
    // true.
    QTest::newRow("inf") << "inf" << false << 0;
}

void TestSettingsCommands::truthValues()
{
    QFETCH(QString, stored);
    QFETCH(bool, truth);
    QFETCH(int, check);
    QCOMPARE(platform::truthValue(stored), truth);
    QCOMPARE(platform::checkValue(stored), check);
}

void TestSettingsCommands::folderButtonFollowsExpl_data()
{
    QTest::addColumn<QString>("expl"); // null: absent
    QTest::addColumn<bool>("atStartFolder");
    QTest::newRow("absent") << QString() << false;
    QTest::newRow("True") << "True" << true;
    QTest::newRow("1") << "1" << true;
    QTest::newRow("-1") << "-1" << true;
    QTest::newRow("False") << "False" << false;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("odd text") << "はい" << false;
    // Unlike the null string of the "absent" row, this one is written to the store, so a present
    // but empty value is tested too.
    QTest::newRow("empty") << "" << false;
}

void TestSettingsCommands::folderButtonFollowsExpl()
{
    QFETCH(QString, expl);
    QFETCH(bool, atStartFolder);
    Fixture f;
    if (!expl.isNull())
        f.settings.write(QStringLiteral("Check"), QStringLiteral("Expl"), expl);
    f.board().setStartFolder(f.dir.path());
    // A copy taken after the start folder is set, so that the comparison at the end covers the
    // click alone.
    const auto valuesBefore = f.settings.values;

    QTest::mouseClick(f.window->control<QPushButton>(QStringLiteral("Command7")), Qt::LeftButton);

    // Checked first because a failed comparison leaves the test, and first() must not be called on
    // an empty list.
    QCOMPARE(f.launcher.opened.size(), 1);
    QCOMPARE(f.launcher.opened.first(), atStartFolder ? QUrl::fromLocalFile(f.dir.path()) : homeUrl());
    QVERIFY(f.dialogs.shown.isEmpty());
    QCOMPARE(f.settings.values, valuesBefore); // "Check"/"Expl" is never written
}

void TestSettingsCommands::folderNameIsNeverACommand_data()
{
    QTest::addColumn<QString>("name");
    // The two spaces in a row would be lost if the name were split into words and joined again.
    QTest::newRow("spaces") << "My  Pictures 2024";
    QTest::newRow("quotes") << "a \"b\" 'c'";
    QTest::newRow("semicolon and command") << "x; touch pwned; echo $(id)";
    QTest::newRow("leading dash") << "--help";
    // These characters have a meaning of their own in a URL: unescaped, "#1" would become a
    // fragment and "?q=1" a query, and the path would end too early.
    QTest::newRow("percent and hash") << "100% #1 ?q=1";
}

void TestSettingsCommands::folderNameIsNeverACommand()
{
    QFETCH(QString, name);
    Fixture f;
    // The folder has to exist, since a missing start folder leads to a message and opens nothing.
    QVERIFY(QDir(f.dir.path()).mkdir(name));
    const QString folder = f.dir.filePath(name);
    f.settings.write(QStringLiteral("Check"), QStringLiteral("Expl"), QStringLiteral("True"));
    f.board().setStartFolder(folder);

    f.click(QStringLiteral("Command7"));

    QCOMPARE(f.launcher.opened.size(), 1);
    const QUrl url = f.launcher.opened.first();
    QVERIFY(url.isLocalFile());
    // Converting the URL back must give the same path, character for character.
    QCOMPARE(url.toLocalFile(), folder);
    QCOMPARE(url, platform::folderUrl(folder));
    // Had the name with "touch pwned" been run by a shell, the file would have appeared in the
    // fixture's folder or, as checked next, in the working directory.
    QVERIFY(!QFileInfo::exists(f.dir.filePath(QStringLiteral("pwned"))));
    QVERIFY(!QFileInfo::exists(QDir::current().filePath(QStringLiteral("pwned"))));
}

void TestSettingsCommands::missingStartFolderGivesAMessage()
{
    Fixture f;
    // With "Expl" true the button uses the start folder. The folder "gone" is never created, and
    // the test expects no fallback to the home folder, only the message.
    f.settings.write(QStringLiteral("Check"), QStringLiteral("Expl"), QStringLiteral("1"));
    const QString missing = f.dir.filePath(QStringLiteral("gone"));
    f.board().setStartFolder(missing);
    f.click(QStringLiteral("Command7"));
    QVERIFY(f.launcher.opened.isEmpty());
    QCOMPARE(f.dialogs.messages(),
             QStringList{QStringLiteral("フォルダ「%1」が見つかりません。").arg(missing)});
    QCOMPARE(f.dialogs.shown.first().title, QStringLiteral("ヴェルダロ"));
}

void TestSettingsCommands::showFileOpensTheTemporaryFolder()
{
    Fixture f;
    f.trigger(QStringLiteral("mn_ShowFile"));
    // "Expl" is not set here: this command goes to the temporary folder by itself, whatever the
    // folder button would open.
    QCOMPARE(f.launcher.opened, QList<QUrl>{QUrl::fromLocalFile(f.tempFolder())});
    // The item is hidden from the menu, which is why the test reaches it by name.
    QVERIFY(!f.window->control<QAction>(QStringLiteral("mn_ShowFile"))->isVisible());
}

void TestSettingsCommands::helpShowsTheFileAtItsContents()
{
    Fixture f;
    QVERIFY(f.commands);
    QVERIFY(f.commands->helpFile().endsWith(QStringLiteral("/VERDALO2.html")));
    f.commands->setHelpFile(QStringLiteral(VERDALO_HELP_SHIPPED));
    f.window->show();
    f.trigger(QStringLiteral("mn_help"));

    HelpWindow *help = f.commands->helpWindow();
    QVERIFY(help);
    QVERIFY(help->isVisible());
    // It is a window of its own although it is a child of the main window, as the findChildren()
    // call at the end shows.
    QVERIFY(help->isWindow());
    QVERIFY(f.dialogs.shown.isEmpty());
    QTextBrowser *browser = help->browser();
    QCOMPARE(browser->source().toLocalFile(), QStringLiteral(VERDALO_HELP_SHIPPED));
    // Checked separately because toLocalFile() leaves the fragment out.
    QCOMPARE(browser->source().fragment(), QStringLiteral("contents"));
    QVERIFY(browser->toPlainText().contains(QStringLiteral("目次")));

    // Shown again at its contents, in the same window.
    help->resize(300, 200);
    // Triggered once more after the resize, so that the position of the contents is measured in
    // the small window.
    f.trigger(QStringLiteral("mn_help"));
    QScrollBar *bar = browser->verticalScrollBar();
    const int atContents = bar->value();
    // Makes sure that there is room to scroll away: with the contents at 40, the maximum must be
    // above 140. Otherwise the return to the contents would prove nothing.
    QVERIFY(bar->maximum() > atContents + 100);
    bar->setValue(bar->maximum());
    f.trigger(QStringLiteral("mn_help"));
    QCOMPARE(f.commands->helpWindow(), help);
    QCOMPARE(bar->value(), atContents);
    QCOMPARE(f.window->findChildren<HelpWindow *>().size(), 1);
}

void TestSettingsCommands::missingHelpFileIsNamed()
{
    Fixture f;
    const QString missing = f.dir.filePath(QStringLiteral("VERDALO2.html"));
    f.commands->setHelpFile(missing);
    f.trigger(QStringLiteral("mn_help"));
    QCOMPARE(f.dialogs.messages().size(), 1);
    const QString message = f.dialogs.messages().first();
    QVERIFY2(message.contains(QStringLiteral("ヘルプファイル「VERDALO2.html」が見つかりません。")),
             qPrintable(message));
    QVERIFY(message.contains(missing));
    // A missing file must leave no empty help window behind.
    QVERIFY(!f.commands->helpWindow());
}

void TestSettingsCommands::helpCoversEveryCommand()
{
    // The program's copy is the shipped file, byte for byte.
    QFile source(QStringLiteral(VERDALO_HELP_SOURCE));
    QFile shipped(QStringLiteral(VERDALO_HELP_SHIPPED));
    QVERIFY(source.open(QIODevice::ReadOnly));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    // Kept in a variable because reading moves the file position to the end, and the bytes are
    // needed for both the comparison and the text.
    const QByteArray bytes = source.readAll();
    QCOMPARE(shipped.readAll(), bytes);
    const QString help = QString::fromUtf8(bytes);

    Fixture f;
    QStringList commands;
    for (QAction *top : f.window->menuBar()->actions()) {
        if (top->isVisible())
            commands << top->text();
        // The slot menu also opens as a pop-up, so its items count even when its entry in the menu
        // bar is hidden. Any other hidden top entry adds nothing.
        if (top->menu() && (top->isVisible() || top->menu() == f.window->slotMenu()))
            commands << reachableMenuTexts(top->menu());
    }
    for (QAbstractButton *button : f.window->findChildren<QAbstractButton *>()) {
        // The window is never shown here, so isVisible() would be false for every button;
        // isVisibleTo() tells whether a button would appear along with the window. BtCloseMov is
        // taken in even while hidden.
        if (!button->isVisibleTo(f.window.get()) && button->objectName() != QLatin1String("BtCloseMov"))
            continue;
        // A button without a caption is known to the user by its tool tip, so the help must
        // contain that text.
        commands << (button->text().isEmpty() ? button->toolTip() : button->text());
    }
    // Guards against an almost empty list, with which the loop below would pass without checking
    // much.
    QVERIFY(commands.size() > 25);
    for (const QString &command : std::as_const(commands))
        QVERIFY2(help.contains(command), qPrintable(command));
    // The search runs over the HTML source and not the displayed text, so it can also find the
    // anchor that the help command jumps to.
    for (const QString &topic : {QStringLiteral("印刷"), QStringLiteral("保存"), QStringLiteral("ふっかつ"),
                                 QStringLiteral("設定"), QStringLiteral("name=\"contents\"")})
        QVERIFY2(help.contains(topic), qPrintable(topic));
}

void TestSettingsCommands::aboutBox()
{
    Fixture f;
    f.window->show();
    f.trigger(QStringLiteral("mn_Version"));
    AboutBox *about = f.commands->aboutBox();
    QVERIFY(about);
    QVERIFY(about->isVisible());
    QCOMPARE(about->objectName(), QStringLiteral("aboutBox"));
    QCOMPARE(about->windowTitle(), QStringLiteral("ヴェルダロのﾊﾞｰｼﾞｮﾝ情報"));
    QCOMPARE(about->findChild<QLabel *>(QStringLiteral("lblVersion"))->text(),
             QStringLiteral("Release Verision2.3.4"));
    QLabel *title = about->findChild<QLabel *>(QStringLiteral("lblTitle"));
    QCOMPARE(title->text(), QStringLiteral("ヴェルダロ"));
    QCOMPARE(title->font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
    QCOMPARE(title->font().pointSizeF(), 12.0);
    QVERIFY(!about->findChild<QLabel *>(QStringLiteral("lblDescription"))->text().isEmpty());
    QVERIFY(!about->findChild<QLabel *>(QStringLiteral("Label1(1)"))->text().isEmpty());
    QCOMPARE(about->findChild<QLabel *>(QStringLiteral("picIcon"))->pixmap().size(), QSize(32, 32));
    QVERIFY(about->findChild<QPushButton *>(QStringLiteral("cmdOK"))->isDefault());
    QCOMPARE(about->size(), QSize(boardgeometry::px(5670), boardgeometry::px(2010)));
    // Not modal, and a window of its own beside the main window.
    QCOMPARE(about->windowModality(), Qt::NonModal);
    QVERIFY(!QApplication::activeModalWidget());
    // Without a parent, Qt counts the box among the windows that must close before the program
    // ends.
    QVERIFY(!about->parentWidget());
}

void TestSettingsCommands::aboutBoxOpensOnceWhileOpen()
{
    Fixture f;
    f.trigger(QStringLiteral("mn_Version"));
    // A QPointer becomes null when its object is destroyed, which is how the test later sees that
    // the box is really gone.
    QPointer<AboutBox> first = f.commands->aboutBox();
    // Hiding does not close the box, so the next trigger has to bring back this same object and
    // not build a second one.
    first->hide();
    f.trigger(QStringLiteral("mn_Version"));
    QCOMPARE(f.commands->aboutBox(), first.data());
    QVERIFY(first->isVisible());
    int count = 0;
    // The list of top-level widgets includes hidden ones, so a forgotten second box would be
    // counted as well. Each match adds 1.
    for (QWidget *w : QApplication::topLevelWidgets())
        count += qobject_cast<AboutBox *>(w) != nullptr;
    QCOMPARE(count, 1);

    f.commands->aboutBox()->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
    processDeletes();
    QVERIFY(!first);
    // The commands object must also forget the destroyed box, or the next trigger would use a
    // dangling pointer.
    QVERIFY(!f.commands->aboutBox());
    f.trigger(QStringLiteral("mn_Version"));
    QVERIFY(f.commands->aboutBox());
    QVERIFY(f.commands->aboutBox()->isVisible());
}

void TestSettingsCommands::aboutBoxClosesWith_data()
{
    QTest::addColumn<int>("key"); // 0: click OK
    QTest::newRow("OK") << 0;
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("Esc") << int(Qt::Key_Escape);
}

void TestSettingsCommands::aboutBoxClosesWith()
{
    QFETCH(int, key);
    Fixture f;
    f.trigger(QStringLiteral("mn_Version"));
    QPointer<AboutBox> about = f.commands->aboutBox();
    // Waits until the box is on screen, so that the click or key goes to a window that is ready
    // for input.
    QVERIFY(QTest::qWaitForWindowExposed(about.data()));
    if (key == 0)
        QTest::mouseClick(about->findChild<QPushButton *>(QStringLiteral("cmdOK")), Qt::LeftButton);
    else
        QTest::keyClick(about.data(), Qt::Key(key));
    processDeletes();
    // Closing must destroy the box; one that was merely hidden would leave this pointer set.
    QVERIFY(!about);
}

QTEST_MAIN(TestSettingsCommands)
#include "tst_settingscommands.moc"
