// The subsystems wire their handlers to the main window's controls by name: every name
// they use must be on the window, and a name that is not fails at once.
#include "app/wiring.h"
#include "movie/movie.h"
#include "pages/pages.h"
#include "printing/printing.h"
#include "settings/settings.h"
#include "testutils.h"

#include <QAction>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <stdexcept>

using testutils::BoardFixture;
using Attach = std::function<void(MainWindow &)>;
Q_DECLARE_METATYPE(Attach)

class TestAttach : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void everySubsystemFindsItsControls_data();
    void everySubsystemFindsItsControls();
    void unknownControlFailsLoudly_data();
    void unknownControlFailsLoudly();
};

void TestAttach::everySubsystemFindsItsControls_data()
{
    QTest::addColumn<Attach>("attach");
    QTest::newRow("printing") << Attach([](MainWindow &form) { printing::attach(app::printingWiring(form)); });
    QTest::newRow("pages") << Attach([](MainWindow &form) { pages::attach(app::pagesWiring(form)); });
    QTest::newRow("movie") << Attach([](MainWindow &form) { movie::attach(app::movieWiring(form)); });
    QTest::newRow("settings") << Attach([](MainWindow &form) { settings::attach(app::settingsWiring(form)); });
    // As the program starts: all four on one window.
    QTest::newRow("all") << Attach([](MainWindow &form) {
        printing::attach(app::printingWiring(form));
        pages::attach(app::pagesWiring(form));
        movie::attach(app::movieWiring(form));
        settings::attach(app::settingsWiring(form));
    });
}

void TestAttach::everySubsystemFindsItsControls()
{
    QFETCH(Attach, attach);
    BoardFixture f;
    try {
        attach(*f.form);
    } catch (const std::logic_error &wrongName) {
        QFAIL(wrongName.what());
    }
}

void TestAttach::unknownControlFailsLoudly_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("asButton");
    QTest::newRow("no such name") << "mn_WriteHtml" << false;
    QTest::newRow("a menu item asked for as a button") << "mn_WriteHTML" << true;
}

void TestAttach::unknownControlFailsLoudly()
{
    QFETCH(QString, name);
    QFETCH(bool, asButton);
    BoardFixture f;
    try {
        if (asButton)
            f.form->control<QToolButton>(name);
        else
            f.form->control<QAction>(name);
        QFAIL("no error for a control the window does not have");
    } catch (const std::logic_error &wrongName) {
        QVERIFY2(
            QString::fromStdString(wrongName.what()).contains(QLatin1Char('"') + name + QLatin1Char('"')),
            wrongName.what());
    }
}

QTEST_MAIN(TestAttach)
#include "tst_attach.moc"
