// Qt's own texts in Japanese: the standard buttons of message boxes and dialogs read as
// the rest of the program does, while the captions the program gives its own buttons
// stay exactly as given.
#include "app/qttranslations.h"
#include "printing/printdialog.h"
#include "settings/settingsdialog.h"
#include "testutils.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

// Installs Qt's Japanese translations on the application once, then reads button texts from
// widgets that are built but never shown. One table checks standard buttons, whose text comes from
// Qt; the other checks captions set by the program's own dialogs, which the translations must
// leave alone. The installation has to come first, as a button gets its text when it is created.
class TestQtTranslations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void standardButtons_data();
    void standardButtons();
    void givenCaptionsStay_data();
    void givenCaptionsStay();
};

void TestQtTranslations::initTestCase()
{
    QVERIFY2(launch::installQtTranslations(*qApp), "Qt's Japanese translations are installed");
}

void TestQtTranslations::standardButtons_data()
{
    // A plain int carries the button because the test turns it into the enums of two classes.
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("text");
    QTest::newRow("OK") << int(QMessageBox::Ok) << QStringLiteral("OK");
    QTest::newRow("Cancel") << int(QMessageBox::Cancel) << QStringLiteral("キャンセル");
    // The mnemonic in brackets is part of the text and is compared with it.
    QTest::newRow("Yes") << int(QMessageBox::Yes) << QStringLiteral("はい(&Y)");
    QTest::newRow("No") << int(QMessageBox::No) << QStringLiteral("いいえ(&N)");
    QTest::newRow("Close") << int(QMessageBox::Close) << QStringLiteral("閉じる");
}

void TestQtTranslations::standardButtons()
{
    QFETCH(int, button);
    QFETCH(QString, text);
    const auto standard = QMessageBox::StandardButton(button);
    QMessageBox box(QMessageBox::Question, QStringLiteral("確認"), QStringLiteral("いいですか。"), standard);
    QCOMPARE(box.button(standard)->text(), text);
    // The button constants used here have the same values in both classes, so one number asks for
    // the same button in each.
    const QDialogButtonBox buttons{QDialogButtonBox::StandardButtons(button)};
    QCOMPARE(buttons.button(QDialogButtonBox::StandardButton(button))->text(), text);
}

void TestQtTranslations::givenCaptionsStay_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("caption");
    QTest::newRow("print dialog OK") << "PrintDialog"
                                     << "OKButton"
                                     << "OK";
    // The half-width spelling differs from Qt's full-width キャンセル, so a caption replaced by the
    // translation would be noticed.
    QTest::newRow("print dialog ｷｬﾝｾﾙ") << "PrintDialog"
                                        << "CancelButton"
                                        << "ｷｬﾝｾﾙ";
    // No object name is given, so any button of the dialog may carry the caption.
    QTest::newRow("settings ｷｬﾝｾﾙ") << "settings dialog"
                                    << ""
                                    << "ｷｬﾝｾﾙ";
}

void TestQtTranslations::givenCaptionsStay()
{
    QFETCH(QString, dialog);
    QFETCH(QString, button);
    QFETCH(QString, caption);
    // Declared before the dialog and so destroyed after it: the dialog uses the fixture's objects
    // and has its window as parent. Being deleted first, it also leaves the parent's children
    // before the parent goes.
    testutils::BoardFixture f;
    PrintState state;
    platform::Services services{f.settings, f.dialogs, f.printers, f.launcher, f.printJobs};
    std::unique_ptr<QDialog> window;
    // Any other name in the table leads to the settings dialog.
    if (dialog == QLatin1String("PrintDialog"))
        window = std::make_unique<PrintDialog>(state, services, f.window.get());
    else
        window = std::make_unique<SettingsDialog>(f.settings, f.dialogs, f.board(), f.window.get());
    QStringList captions;
    for (const QPushButton *b : window->findChildren<QPushButton *>())
        if (button.isEmpty() || b->objectName() == button)
            captions << b->text();
    // One match is enough; on failure the captions found are listed.
    QVERIFY2(captions.contains(caption), qPrintable(captions.join(QLatin1Char('|'))));
}

// Widgets need a full QApplication, which is also the object that receives the translations.
QTEST_MAIN(TestQtTranslations)
#include "tst_qttranslations.moc"
