// Dragging a slot's picture needs a real window system: runs on Xvfb.
#include "board/mainwindow.h"
#include "imaging/picturefile.h"
#include "testutils.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

class TestSlotDrag : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void dragSourceForgottenAfterDragEndsOutside();
};

void TestSlotDrag::dragSourceForgottenAfterDragEndsOutside()
{
    testutils::BoardFixture f;
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    QString p = testutils::writePicture(f.dir.path(), QStringLiteral("p.jpg"), QSize(80, 60));
    testutils::placeFile(f.board(), p, 0);
    QString during;
    bool cancelled = false;
    // End the drag without a drop on a slot, as when it ends over another program.
    const auto cancel = [&] {
        if (during.isEmpty())
            during = f.board().dragSourcePath();
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : f.window.get(),
                        Qt::Key_Escape);
        cancelled = true;
    };
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, cancel);
    timer.start(300);
    f.window->startSlotDrag(0);
    timer.stop();
    QVERIFY(cancelled);
    QCOMPARE(during, f.tempFolder() + QStringLiteral("/0.bmp"));
    QVERIFY(f.board().dragSourcePath().isEmpty());

    // A later drop from the file manager places its own file.
    const QString other = testutils::writePicture(f.dir.path(), QStringLiteral("other.jpg"), QSize(30, 60));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(other)});
    f.window->dropOnSlot(3, data);
    QCOMPARE(imaging::pictureSize(f.tempFolder() + QStringLiteral("/3.bmp")), QSize(30, 60));
}

QTEST_MAIN(TestSlotDrag)
#include "tst_slotdrag.moc"
