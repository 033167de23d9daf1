/*
 * Checks the settings dialog in three places that have to agree: its widgets, the INI file on disk
 * and the folders held by the window's board model. A test usually presets the store, lets the
 * fixture build the main window on first use, opens a dialog on that same store, acts on it and
 * then reads the file back apart from the store object. Store and memory are often given different
 * values on purpose, so that a result shows which of the two it came from. Presets have to come
 * before the first call that needs the window, because that call creates it.
 */
#include "app/wiring.h"
#include "board/mainwindow.h"
#include "doubles/fixedprintercatalogue.h"
#include "doubles/recordingdesktoplauncher.h"
#include "doubles/recordingdialogs.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/printercatalogue.h"
#include "platform/printjobs.h"
#include "platform/settingsstore.h"
#include "settings/settingsdialog.h"
#include "settings/settings.h"
#include "platform/settingskeys.h"
#include "testutils.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using boardgeometry::px;

namespace {

/// A main window over a real INI settings store in a temporary folder.
struct IniFixture {
    // Members are initialised in the order they are declared, so dir has to stay ahead of iniFile
    // and iniFile ahead of store: the path is built from the first and handed to the third.
    IniFixture()
        : iniFile(dir.filePath(QStringLiteral("VezOrar.ini"))),
          store(std::make_unique<platform::IniSettingsStore>(iniFile))
    {
    }

    /// Writes values before the window is made, as a previous run would have.
    void preset(const QString &section, const QString &key, const QString &value)
    {
        store->write(section, key, value);
    }

    // Builds the window on the first call and returns the same one afterwards. The delay is what
    // leaves a test room to call preset() first.
    MainWindow &mainWindow()
    {
        if (!window) {
            window = std::make_unique<MainWindow>(
                platform::Services{*store, dialogs, printers, launcher, printJobs});
            // Kept inside the branch so that the wiring happens once per window, however often a
            // test asks for it.
            settings::attach(app::settingsWiring(*window));
        }
        return *window;
    }

    // Gives a dialog over the fixture's own store and board, creating the window if no call has
    // done so yet. Tests declare the fixture before the dialog, so the dialog is destroyed first,
    // while the store and window it was given still exist.
    std::unique_ptr<SettingsDialog> dialog()
    {
        return std::make_unique<SettingsDialog>(*store, dialogs, mainWindow().board(), &mainWindow());
    }

    /// What the INI file holds, read independently of the store object.
    QVariant stored(const QString &section, const QString &key) const
    {
        // QSettings names a key in a section with a slash, as in "Folder/Start". An absent key
        // gives an invalid QVariant, which toString() turns into an empty string.
        return testutils::iniFileValues(iniFile).value(section + QLatin1Char('/') + key);
    }

    // The keys come out of a map and so are sorted, which lets two lists taken at different times
    // be compared directly.
    QStringList storedKeys() const { return testutils::iniFileValues(iniFile).keys(); }

    // Deletes the folder when destroyed. Being declared first it goes last, after the store that
    // writes into it.
    QTemporaryDir dir;
    QString iniFile;
    std::unique_ptr<platform::IniSettingsStore> store;
    platform::RecordingDialogs dialogs;
    platform::FixedPrinterCatalogue printers;
    platform::RecordingDesktopLauncher launcher;
    platform::CupsPrintJobSubmitter printJobs;
    // Declared last so that it is destroyed first, before the store and the doubles it was built
    // with.
    std::unique_ptr<MainWindow> window;
};

// The position in this list is the shared index of a folder row: folderBox(i), folderButton(i) and
// boardFolder(b, i) have to mean the same folder as kFolderKeys.at(i). Reordering one means
// reordering the others.
const QStringList kFolderKeys{QStringLiteral("Start"), QStringLiteral("MovieStart"),
                              QStringLiteral("SaveHTML"), QStringLiteral("tempDrive")};

// Reads from the board in memory the folder that kFolderKeys.at(i) names in the store. Taking
// addresses works only because the getters return references, and at() throws for an index outside
// 0 to 3.
QString boardFolder(const BoardModel &b, int i)
{
    const std::array<const QString *, 4> folders{&b.startFolder(), &b.movieStartFolder(), &b.saveHtmlFolder(),
                                                 &b.tempFolder()};
    return *folders.at(size_t(i));
}

// Converts each of the four numbers on its own, so a width is px(width) and not the difference of
// two converted edges. Expected sizes must be formed the same way to match to the pixel.
QRect twips(int left, int top, int width, int height)
{
    return QRect(px(left), px(top), px(width), px(height));
}

} // namespace

// Qt Test runs the private slots in order, and a slot whose name ends in _data supplies the rows
// for the slot without that ending. Each test makes its own IniFixture, so no settings pass from
// one test or row to the next.
class TestSettingsDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test. From then on QStandardPaths gives test locations for
    // writable data, configuration and cache folders instead of the user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void layoutFollowsTheTwipsTable_data();
    void layoutFollowsTheTwipsTable();
    void shownDialogShowsEveryControlWhole();
    void tabOrderFollowsTheWindow();
    void emptyStoreShowsDialogDefaultsAndOkStoresThem();
    void storedValuesAreShown_data();
    void storedValuesAreShown();
    void okStoresTextsAsTypedAndSkipsEmptyBoxes();
    void checkBoxesAreStoredAlways_data();
    void checkBoxesAreStoredAlways();
    void folderChooserOnlyFillsTheBox_data();
    void folderChooserOnlyFillsTheBox();
    void cancelAndCloseStoreNothing_data();
    void cancelAndCloseStoreNothing();
    void menuShowsTheDialogModallyFromTheStore();
};

/// The dialog's layout as designed, in twips: the one place the tests restate it.
void TestSettingsDialog::layoutFollowsTheTwipsTable_data()
{
    // One row per control, eighteen in all, found by object name.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("OKButton") << "OKButton"
                              << "OK" << twips(3840, 120, 1215, 375);
    QTest::newRow("CancelButton") << "CancelButton"
                                  << "ｷｬﾝｾﾙ" << twips(3840, 600, 1215, 375);
    QTest::newRow("Label2(0)") << "Label2(0)"
                               << "フォルダボタンから起動するフォルダの指定" << twips(120, 960, 3855, 255);
    // This button starts 120 twips above its box, at 1200 against 1320, while the other three
    // share the top of theirs.
    QTest::newRow("Command1(0)") << "Command1(0)"
                                 << "・・" << twips(4800, 1200, 375, 255);
    // The text stays null for the boxes, since the test compares captions only for buttons and
    // labels.
    QTest::newRow("Text1(0)") << "Text1(0)" << QString() << twips(120, 1320, 4455, 270);
    QTest::newRow("CheckCpName") << "CheckCpName"
                                 << "Check1" << twips(120, 480, 255, 255);
    QTest::newRow("Label1") << "Label1"
                            << "コンピュータの名前を印刷する。" << twips(480, 480, 2775, 255);
    QTest::newRow("CheckFileName") << "CheckFileName"
                                   << "Check1" << twips(120, 120, 255, 255);
    QTest::newRow("Label3") << "Label3"
                            << "ファイル名を印刷する。" << twips(480, 120, 2055, 255);
    QTest::newRow("Command1(1)") << "Command1(1)"
                                 << "・・" << twips(4800, 2040, 375, 255);
    QTest::newRow("Text1(1)") << "Text1(1)" << QString() << twips(120, 2040, 4455, 270);
    // Label numbers do not follow box numbers: Label2(2) stands over Text1(1), Label2(3) over
    // Text1(2) and Label2(1) over Text1(3).
    QTest::newRow("Label2(2)") << "Label2(2)"
                               << "動画ファイル起動フォルダ" << twips(120, 1680, 3855, 255);
    QTest::newRow("Command1(2)") << "Command1(2)"
                                 << "・・" << twips(4800, 2760, 375, 255);
    QTest::newRow("Text1(2)") << "Text1(2)" << QString() << twips(120, 2760, 4455, 270);
    QTest::newRow("Label2(3)") << "Label2(3)"
                               << "HTMLの保存先" << twips(120, 2400, 3855, 255);
    QTest::newRow("Text1(3)") << "Text1(3)" << QString() << twips(120, 3480, 4455, 270);
    QTest::newRow("Command1(3)") << "Command1(3)"
                                 << "・・" << twips(4800, 3480, 375, 255);
    QTest::newRow("Label2(1)") << "Label2(1)"
                               << "一時ファイル" << twips(240, 3120, 3855, 255);
}

// Looks at a dialog that is never shown, so positions and captions have to be in place as soon as
// it is constructed.
void TestSettingsDialog::layoutFollowsTheTwipsTable()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QRect, geometry);
    IniFixture f;
    auto dialog = f.dialog();
    QWidget *control = dialog->findChild<QWidget *>(name);
    QVERIFY2(control, qPrintable(name));
    QCOMPARE(control->geometry(), geometry);
    // QAbstractButton takes in the check boxes as well as the push buttons, so the "Check1" texts
    // are compared here too. A control that is neither button nor label has to be a line edit.
    if (auto *button = qobject_cast<QAbstractButton *>(control))
        QCOMPARE(button->text(), text);
    else if (auto *label = qobject_cast<QLabel *>(control))
        QCOMPARE(label->text(), text);
    else
        QVERIFY(qobject_cast<QLineEdit *>(control));
}

void TestSettingsDialog::shownDialogShowsEveryControlWhole()
{
    // What the user gets on the screen: the grabbed dialog, every control inside it,
    // none over another, no caption cut off, each folder row a caption over its box
    // with its button beside it, and each option's box beside its caption.
    IniFixture f;
    auto dialog = f.dialog();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("設定"));
    const QImage grab = dialog->grab().toImage();
    // The grabbed image is measured in device pixels. Its device-independent size is in the same
    // units as geometry(), so the comparisons also hold on a scaled screen.
    const QRect shown(QPoint(0, 0), grab.deviceIndependentSize().toSize());
    // Leaves a margin round the table's controls: the furthest right edge is 4800 + 375 = 5175
    // twips and the lowest is 3480 + 270 = 3750.
    QCOMPARE(shown.size(), QSize(px(5445), px(3975)));

    // A caption shows where its text is drawn; a label's box may reach under a button
    // beside it as long as its text stays clear of it.
    const auto drawn = [](const QWidget *w) {
        // The case in point is Label2(0), which reaches 120 + 3855 = 3975 twips across from a top
        // of 960, while CancelButton starts at 3840 across and ends at 975 down. Their rectangles
        // share a corner, but the label's text ends before it.
        if (const auto *label = qobject_cast<const QLabel *>(w)) {
            const QRect text = label->fontMetrics().boundingRect(label->contentsRect(),
                                                                 int(label->alignment()), label->text());
            // boundingRect() works in the label's own coordinates, so the result is moved by the
            // label's position to compare it with its siblings, then clipped to what the label can
            // show.
            return text.translated(label->pos()).intersected(label->geometry());
        }
        return w->geometry();
    };
    QList<QWidget *> controls;
    // Only direct children count, so widgets that a control uses internally are not taken for
    // controls of the dialog.
    for (QWidget *w : dialog->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (w->isVisible())
            controls << w;
    // Two dialog buttons, four rows of label, box and button, and two check boxes with their
    // labels: 2 + 12 + 4.
    QCOMPARE(controls.size(), 18);
    for (qsizetype i = 0; i < controls.size(); ++i) {
        const QWidget *w = controls.at(i);
        QVERIFY2(shown.contains(w->geometry()), qPrintable(w->objectName()));
        // Starting at i + 1 tests each pair once, 153 pairs for 18 controls, and never a control
        // against itself.
        for (qsizetype j = i + 1; j < controls.size(); ++j)
            QVERIFY2(!drawn(w).intersects(drawn(controls.at(j))),
                     qPrintable(w->objectName() + QStringLiteral(" over ") + controls.at(j)->objectName()));
        // A label has room for its whole line; a button's caption, centred, for the
        // ink of its characters inside the button's frame.
        if (const auto *label = qobject_cast<const QLabel *>(w))
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(),
                     qPrintable(w->objectName() + QStringLiteral(" cuts off ") + label->text()));
        else if (const auto *button = qobject_cast<const QPushButton *>(w))
            QVERIFY2(button->fontMetrics().tightBoundingRect(button->text()).width() <= button->width() - 2,
                     qPrintable(w->objectName() + QStringLiteral(" cuts off ") + button->text()));
    }

    // True when the vertical spans overlap, not when the tops are equal. The first row needs this:
    // its button covers 1200 to 1455 twips and its box 1320 to 1590.
    const auto sameLine = [](const QWidget *a, const QWidget *b) {
        return a->geometry().top() < b->geometry().bottom() && b->geometry().top() < a->geometry().bottom();
    };
    for (int i = 0; i < SettingsDialog::kFolderCount; ++i) {
        const QLineEdit *box = dialog->folderBox(i);
        const QPushButton *button = dialog->folderButton(i);
        // The label is found through its buddy, because label numbers differ from box numbers.
        // This also proves that every box has a label tied to it for the keyboard; without one the
        // pointer stays null and the next check fails.
        const QLabel *label = nullptr;
        for (const QLabel *l : dialog->findChildren<QLabel *>())
            if (l->buddy() == box)
                label = l;
        QVERIFY2(label, qPrintable(box->objectName()));
        QVERIFY2(label->geometry().bottom() < box->geometry().top(), qPrintable(label->text()));
        QVERIFY2(button->geometry().left() > box->geometry().right() && sameLine(button, box),
                 qPrintable(box->objectName()));
    }
    for (const auto &[box, caption] :
         {std::pair{dialog->checkCpName(), "Label1"}, std::pair{dialog->checkFileName(), "Label3"}}) {
        const QLabel *label = dialog->findChild<QLabel *>(QLatin1String(caption));
        QVERIFY2(box->geometry().right() < label->geometry().left() && sameLine(box, label), caption);
        // The check box's own text is only "Check1", in a square 255 twips wide, so the label's
        // words have to reach assistive tools through the accessible name.
        QCOMPARE(box->accessibleName(), label->text());
    }
}

// Walks the focus chain from the OK button and compares each stop with the list.
void TestSettingsDialog::tabOrderFollowsTheWindow()
{
    IniFixture f;
    auto dialog = f.dialog();
    // OKButton is both first and last, which proves that the chain closes after twelve stops. In
    // the second and third folder rows the button comes before its box, in the first and fourth
    // after it.
    const QStringList expected{"OKButton",      "CancelButton", "Text1(0)", "Command1(0)", "CheckCpName",
                               "CheckFileName", "Command1(1)",  "Text1(1)", "Command1(2)", "Text1(2)",
                               "Text1(3)",      "Command1(3)",  "OKButton"};
    QWidget *w = dialog->findChild<QWidget *>(expected.first());
    for (qsizetype k = 1; k < expected.size(); ++k) {
        w = w->nextInFocusChain();
        // The chain also holds widgets that take no focus, such as labels, and Tab passes over
        // them.
        while (w->focusPolicy() == Qt::NoFocus)
            w = w->nextInFocusChain();
        QCOMPARE(w->objectName(), expected.at(k));
    }
}

void TestSettingsDialog::emptyStoreShowsDialogDefaultsAndOkStoresThem()
{
    IniFixture f;
    // A reference to the live model, so the same b shows the new folders after OK.
    const BoardModel &b = f.mainWindow().board();
    // The main window starts with the documents folder, the dialog shows the home folder.
    QCOMPARE(b.startFolder(), BoardModel::defaultDocumentsFolder());

    auto dialog = f.dialog();
    // The first three folders share the home folder as default; the fourth, for temporary files,
    // has its own and is checked apart.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(dialog->folderBox(i)->text(), QDir::homePath());
    QCOMPARE(dialog->folderBox(3)->text(), BoardModel::defaultTempFolder());
    // "CpName"/"Check" absent: the print run prints the name, and the dialog shows it on.
    QVERIFY(dialog->checkCpName()->isChecked());
    QVERIFY(!dialog->checkFileName()->isChecked());
    // Building the window and opening the dialog must not write anything: defaults reach the file
    // only through OK.
    QVERIFY(f.storedKeys().isEmpty());

    dialog->findChild<QPushButton *>(QStringLiteral("OKButton"))->click();
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(f.stored(QStringLiteral("Folder"), kFolderKeys.at(i)).toString(), QDir::homePath());
        QCOMPARE(boardFolder(b, i), QDir::homePath());
    }
    QCOMPARE(f.stored(QStringLiteral("Folder"), QStringLiteral("tempDrive")).toString(),
             BoardModel::defaultTempFolder());
    QCOMPARE(b.tempFolder(), BoardModel::defaultTempFolder());
    // OK keeps what was in effect: the name goes on being printed.
    QCOMPARE(f.stored(QStringLiteral("CpName"), QStringLiteral("Check")).toString(), QStringLiteral("1"));
    QCOMPARE(f.stored(QStringLiteral("FileName"), QStringLiteral("Check")).toString(), QStringLiteral("0"));
    // Four folders and two check marks, so OK has written no other key.
    QCOMPARE(f.storedKeys().size(), 6);
}

// The texts stand for what an INI file may hold: each is read as a number, and the box is ticked
// when that number is not zero.
void TestSettingsDialog::storedValuesAreShown_data()
{
    QTest::addColumn<QString>("cpName");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("cpChecked");
    QTest::addColumn<bool>("fileChecked");
    QTest::newRow("one and zero") << "1"
                                  << "0" << true << false;
    QTest::newRow("zero and one") << "0"
                                  << "1" << false << true;
    // A negative number with spaces around it still counts as a number, and as non-zero.
    QTest::newRow("other non-zero numbers") << "2"
                                            << " -1 " << true << true;
    QTest::newRow("not numbers read as 0") << "abc"
                                           << "True" << false << false;
    // An empty value is not the same as an absent one: here CpName is stored but empty and its box
    // is off, whereas with no key at all the box is on.
    QTest::newRow("empty and fraction") << ""
                                        << "0.0" << false << false;
}

void TestSettingsDialog::storedValuesAreShown()
{
    QFETCH(QString, cpName);
    QFETCH(QString, fileName);
    QFETCH(bool, cpChecked);
    QFETCH(bool, fileChecked);
    IniFixture f;
    // Covers non-ASCII letters with a space, a relative path, backslashes and a semicolon, which
    // have to survive the trip through the INI file and appear unchanged.
    const QStringList folders{"/data/写真 2024", "relative/movies", "C:\\My Documents", "/tmp/with;semi"};
    for (int i = 0; i < 4; ++i)
        f.preset(QStringLiteral("Folder"), kFolderKeys.at(i), folders.at(i));
    f.preset(QStringLiteral("CpName"), QStringLiteral("Check"), cpName);
    f.preset(QStringLiteral("FileName"), QStringLiteral("Check"), fileName);
    // The dialog reads the store, not the folders in memory.
    f.mainWindow().board().setStartFolder(QStringLiteral("/in/memory"));

    auto dialog = f.dialog();
    for (int i = 0; i < 4; ++i)
        QCOMPARE(dialog->folderBox(i)->text(), folders.at(i));
    QCOMPARE(dialog->checkCpName()->isChecked(), cpChecked);
    QCOMPARE(dialog->checkFileName()->isChecked(), fileChecked);
}

// Leaves two boxes empty and fills two, then checks store and memory for each, since OK has to
// treat both places alike.
void TestSettingsDialog::okStoresTextsAsTypedAndSkipsEmptyBoxes()
{
    IniFixture f;
    for (int i = 0; i < 4; ++i)
        f.preset(QStringLiteral("Folder"), kFolderKeys.at(i), QStringLiteral("/old/%1").arg(i));
    BoardModel &b = f.mainWindow().board();
    // Different from the stored /old/0 and /old/2, so the checks below can tell a folder left
    // alone from one reloaded out of the store.
    b.setStartFolder(QStringLiteral("/memory/start"));
    b.setSaveHtmlFolder(QStringLiteral("/memory/html"));

    auto dialog = f.dialog();
    dialog->folderBox(0)->clear();
    dialog->folderBox(1)->setText(QStringLiteral("/no/such/folder/"));
    dialog->folderBox(2)->clear();
    // A full-width space and an ordinary one: not empty, so it has to be stored untrimmed.
    dialog->folderBox(3)->setText(QStringLiteral("　 "));
    dialog->findChild<QPushButton *>(QStringLiteral("OKButton"))->click();

    // Empty boxes keep both the stored value and the folder in memory.
    QCOMPARE(f.stored(QStringLiteral("Folder"), QStringLiteral("Start")).toString(),
             QStringLiteral("/old/0"));
    QCOMPARE(b.startFolder(), QStringLiteral("/memory/start"));
    QCOMPARE(f.stored(QStringLiteral("Folder"), QStringLiteral("SaveHTML")).toString(),
             QStringLiteral("/old/2"));
    QCOMPARE(b.saveHtmlFolder(), QStringLiteral("/memory/html"));
    // Other boxes are stored exactly as typed: no existence test, no slash added or removed.
    QCOMPARE(f.stored(QStringLiteral("Folder"), QStringLiteral("MovieStart")).toString(),
             QStringLiteral("/no/such/folder/"));
    QCOMPARE(b.movieStartFolder(), QStringLiteral("/no/such/folder/"));
    QCOMPARE(f.stored(QStringLiteral("Folder"), QStringLiteral("tempDrive")).toString(),
             QStringLiteral("　 "));
    QCOMPARE(b.tempFolder(), QStringLiteral("　 "));
}

// A null "before" means that the key is absent. "tick" is the state both boxes are set to before
// storing, not a click that toggles them.
void TestSettingsDialog::checkBoxesAreStoredAlways_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("tick");
    QTest::addColumn<QString>("after");
    QTest::newRow("absent, left alone") << QString() << false << "0";
    QTest::newRow("absent, ticked") << QString() << true << "1";
    // Text that is no number does not survive: OK replaces it with "0" even though the box is off.
    QTest::newRow("odd text, left alone") << "yes" << false << "0";
    QTest::newRow("two, unticked") << "2" << false << "0";
    QTest::newRow("one, left alone") << "1" << true << "1";
}

void TestSettingsDialog::checkBoxesAreStoredAlways()
{
    QFETCH(QString, before);
    QFETCH(bool, tick);
    QFETCH(QString, after);
    IniFixture f;
    // Tests for null and not for empty, because only null stands for an absent key.
    if (!before.isNull()) {
        f.preset(QStringLiteral("CpName"), QStringLiteral("Check"), before);
        f.preset(QStringLiteral("FileName"), QStringLiteral("Check"), before);
    }
    auto dialog = f.dialog();
    dialog->checkCpName()->setChecked(tick);
    dialog->checkFileName()->setChecked(tick);
    // Called directly, so this test does not depend on the OK button.
    dialog->storeAndClose();
    QCOMPARE(f.stored(QStringLiteral("CpName"), QStringLiteral("Check")).toString(), after);
    QCOMPARE(f.stored(QStringLiteral("FileName"), QStringLiteral("Check")).toString(), after);
}

// A null answer stands for a chooser that the user cancelled.
void TestSettingsDialog::folderChooserOnlyFillsTheBox_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("answer");
    QTest::newRow("Start chosen") << 0 << "/chosen/写真";
    QTest::newRow("MovieStart chosen") << 1 << "/chosen/movies";
    QTest::newRow("SaveHTML cancelled") << 2 << QString();
    QTest::newRow("tempDrive chosen") << 3 << "/chosen/temp";
}

// All four boxes start with the same existing folder. After one button is clicked, only its own
// box may differ, and only if the chooser gave an answer.
void TestSettingsDialog::folderChooserOnlyFillsTheBox()
{
    QFETCH(int, index);
    QFETCH(QString, answer);
    IniFixture f;
    for (int i = 0; i < 4; ++i)
        f.preset(QStringLiteral("Folder"), kFolderKeys.at(i), f.dir.path());
    const QStringList keysBefore = f.storedKeys();
    const QString memoryBefore = boardFolder(f.mainWindow().board(), index);

    auto dialog = f.dialog();
    // Has to be set before the click, since the recording dialogs answer from this list while the
    // click is handled.
    f.dialogs.fileAnswers = {answer};
    QTest::mouseClick(dialog->folderButton(index), Qt::LeftButton);

    QCOMPARE(f.dialogs.shown.size(), 1);
    QCOMPARE(f.dialogs.shown.first().kind, QStringLiteral("folder"));
    // The chooser starts at the folder the box names.
    QCOMPARE(f.dialogs.shown.first().folder, f.dir.path());
    for (int i = 0; i < 4; ++i)
        QCOMPARE(dialog->folderBox(i)->text(), i == index && !answer.isEmpty() ? answer : f.dir.path());
    // Nothing is stored and nothing changes in memory before OK.
    QCOMPARE(f.storedKeys(), keysBefore);
    // The key list alone would not reveal an overwritten value, so the value is compared too.
    QCOMPARE(f.stored(QStringLiteral("Folder"), kFolderKeys.at(index)).toString(), f.dir.path());
    QCOMPARE(boardFolder(f.mainWindow().board(), index), memoryBefore);
}

void TestSettingsDialog::cancelAndCloseStoreNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("ｷｬﾝｾﾙ") << "cancel";
    QTest::newRow("Esc") << "escape";
    QTest::newRow("close box") << "close";
}

// Changes every box and then leaves by one of three ways; any word other than "cancel" or "escape"
// takes the close() branch.
void TestSettingsDialog::cancelAndCloseStoreNothing()
{
    QFETCH(QString, how);
    IniFixture f;
    f.preset(QStringLiteral("Folder"), QStringLiteral("Start"), QStringLiteral("/kept"));
    BoardModel &b = f.mainWindow().board();
    // Holds copies and not pointers as boardFolder() does, because a snapshot must not follow
    // later changes to the board.
    const std::array<QString, 4> before{b.startFolder(), b.movieStartFolder(), b.saveHtmlFolder(),
                                        b.tempFolder()};
    const QStringList keysBefore = f.storedKeys();

    auto dialog = f.dialog();
    // Shown first, because the later check that it is no longer visible would prove nothing for a
    // dialog that never appeared.
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    for (int i = 0; i < 4; ++i)
        dialog->folderBox(i)->setText(QStringLiteral("/changed/%1").arg(i));
    dialog->checkCpName()->setChecked(true);
    dialog->checkFileName()->setChecked(true);
    if (how == QLatin1String("cancel"))
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("CancelButton")), Qt::LeftButton);
    else if (how == QLatin1String("escape"))
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
    else
        dialog->close();

    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QCOMPARE(f.storedKeys(), keysBefore);
    QCOMPARE(f.stored(QStringLiteral("Folder"), QStringLiteral("Start")).toString(), QStringLiteral("/kept"));
    const std::array<QString, 4> after{b.startFolder(), b.movieStartFolder(), b.saveHtmlFolder(),
                                       b.tempFolder()};
    QCOMPARE(after, before);
}

// Goes the user's way, through the menu action, where the dialog is created by the wiring and not
// by the fixture.
void TestSettingsDialog::menuShowsTheDialogModallyFromTheStore()
{
    IniFixture f;
    // Store and memory disagree about the movie folder, so the text seen in the dialog tells which
    // one it read.
    f.preset(QStringLiteral("Folder"), QStringLiteral("MovieStart"), QStringLiteral("/stored/movies"));
    f.mainWindow().board().setMovieStartFolder(QStringLiteral("/memory/movies"));
    f.mainWindow().show();

    QString shownMovieFolder;
    bool modal = false;
    // The dialog runs its own event loop; answer it from inside that loop.
    QTimer::singleShot(0, &f.mainWindow(), [&] {
        auto *dialog = qobject_cast<SettingsDialog *>(QApplication::activeModalWidget());
        // Leaving here keeps modal false, so the check after the trigger fails if another window,
        // or none, is active.
        if (!dialog)
            return;
        modal = dialog->isModal() && dialog->parentWidget() == &f.mainWindow();
        shownMovieFolder = dialog->folderBox(1)->text();
        dialog->folderBox(0)->setText(QStringLiteral("/typed/start"));
        dialog->checkCpName()->setChecked(true);
        // Ends the dialog's loop, which lets trigger() below return and the checks run.
        dialog->findChild<QPushButton *>(QStringLiteral("OKButton"))->click();
    });
    f.mainWindow().control<QAction>(QStringLiteral("mn_SetPrinter"))->trigger();

    QVERIFY(modal);
    QCOMPARE(shownMovieFolder, QStringLiteral("/stored/movies"));
    QCOMPARE(f.mainWindow().board().startFolder(), QStringLiteral("/typed/start"));
    QCOMPARE(f.stored(QStringLiteral("Folder"), QStringLiteral("Start")).toString(),
             QStringLiteral("/typed/start"));
    QCOMPARE(f.stored(QStringLiteral("CpName"), QStringLiteral("Check")).toString(), QStringLiteral("1"));
    // Discarded when closed: the next showing reads the store afresh.
    QVERIFY(!f.mainWindow().findChild<SettingsDialog *>());
}

// Creates the QApplication and runs the slots. The moc file is included below because the Q_OBJECT
// class is declared in a .cpp file.
QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
