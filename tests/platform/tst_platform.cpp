#include <QTest>
class TestPlatform : public QObject { Q_OBJECT private Q_SLOTS: void nothing() {} };
QTEST_MAIN(TestPlatform)
#include "tst_platform.moc"
