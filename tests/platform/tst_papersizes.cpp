// Paper names: as people know them, and which of a queue's papers a job asks for.
#include "platform/papersizes.h"

#include <QTest>

// Table-driven tests of two functions that work on media names alone, so no printer or queue is
// needed: paperLabel() gives the text for people, and offeredMedia() picks the name to send for a
// wanted paper.
class TestPaperSizes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void labels_data();
    void labels();
    void offeredPaper_data();
    void offeredPaper();
};

// Most names end in width × height and a unit. Custom names show that the size decides the label,
// within a small tolerance.
void TestPaperSizes::labels_data()
{
    QTest::addColumn<QString>("media");
    QTest::addColumn<QString>("label");
    QTest::newRow("A4") << "iso_a4_210x297mm" << QStringLiteral("A4");
    QTest::newRow("JIS B4") << "jis_b4_257x364mm" << QStringLiteral("B4 (JIS)");
    QTest::newRow("ISO B4") << "iso_b4_250x353mm" << QStringLiteral("B4 (ISO)");
    // A PPD's sizes in whole points come back as custom names.
    QTest::newRow("JIS B4 in whole points")
        << "custom_256.47x363.01mm_256.47x363.01mm" << QStringLiteral("B4 (JIS)");
    // 421 × 595 points, which is 0.52 mm wider and 0.1 mm shorter than A5's 148 × 210 mm.
    QTest::newRow("A5 in whole points") << "custom_148.52x209.9mm_148.52x209.9mm" << QStringLiteral("A5");
    QTest::newRow("JIS B5 in whole points")
        << "custom_182.74x256.47mm_182.74x256.47mm" << QStringLiteral("B5 (JIS)");
    QTest::newRow("hagaki") << "jpn_hagaki_100x148mm" << QStringLiteral("はがき");
    QTest::newRow("L") << "oe_photo-l_3.5x5in" << QStringLiteral("L判");
    QTest::newRow("2L") << "na_5x7_5x7in" << QStringLiteral("2L判");
    QTest::newRow("Letter") << "na_letter_8.5x11in" << QStringLiteral("Letter");
    QTest::newRow("Legal") << "na_legal_8.5x14in" << QStringLiteral("Legal");
    // Wider than high: 17 × 11 is Tabloid's 11 × 17 turned, and the label says so with a suffix.
    QTest::newRow("lying") << "custom_17x11in_17x11in" << QStringLiteral("Tabloid（横）");
    QTest::newRow("A3 nobi") << "na_super-b_13x19in" << QStringLiteral("A3ノビ");
    QTest::newRow("chou 3") << "jpn_chou3_120x235mm" << QStringLiteral("長形3号");
    QTest::newRow("legacy name") << "A4" << QStringLiteral("A4");
    // A size that matches no known paper is shown as numbers in the unit of its name, without
    // conversion.
    QTest::newRow("unknown size in inches") << "custom_16x20in_16x20in" << QStringLiteral("16 × 20 in");
    QTest::newRow("unknown size in millimetres")
        << "custom_1682.04x2380.9mm_1682.04x2380.9mm" << QStringLiteral("1682.04 × 2380.9 mm");
    // With neither a size nor a known name, the input comes back unchanged.
    QTest::newRow("no size") << "tray-1" << QStringLiteral("tray-1");
}

void TestPaperSizes::labels()
{
    QFETCH(QString, media);
    QFETCH(QString, label);
    QCOMPARE(platform::paperLabel(media), label);
}

void TestPaperSizes::offeredPaper_data()
{
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<QString>("asked"); // empty: refused

    // Holds ISO B4 as well as the rounded JIS B4, so choosing by the letter and number alone could
    // pick the wrong one.
    const QStringList ppd{"iso_a4_210x297mm", "iso_b4_250x353mm", "custom_256.47x363.01mm_256.47x363.01mm",
                          "na_letter_8.5x11in"};
    QTest::newRow("the same name") << ppd << "iso_a4_210x297mm"
                                   << "iso_a4_210x297mm";
    // The answer is the queue's own name, not the wanted one. The sizes differ by 0.53 and 0.99
    // mm, which still counts as the same paper.
    QTest::newRow("the queue's rounded JIS B4") << ppd << "jis_b4_257x364mm"
                                                << "custom_256.47x363.01mm_256.47x363.01mm";
    // ISO B4 is 7 mm narrower and 11 mm shorter, too far off to stand in.
    QTest::newRow("ISO B4 is no JIS B4")
        << QStringList{"iso_a4_210x297mm", "iso_b4_250x353mm"} << "jis_b4_257x364mm" << QString();
    QTest::newRow("a Letter printer has no A4")
        << QStringList{"na_letter_8.5x11in", "na_legal_8.5x14in"} << "iso_a4_210x297mm" << QString();
    // The min and max entries give a range, not papers: 257 × 364 mm lies between 3 × 5 in and 11
    // × 17 in (279.4 × 431.8 mm), so the wanted name is passed on.
    QTest::newRow("made to order") << QStringList{"na_letter_8.5x11in", "custom_min_3x5in",
                                                  "custom_max_11x17in"}
                                   << "jis_b4_257x364mm"
                                   << "jis_b4_257x364mm";
    // The largest sheet is 215.9 × 355.6 mm, and JIS B4 exceeds it both ways.
    QTest::newRow("too large to make")
        << QStringList{"na_letter_8.5x11in", "custom_min_3x5in", "custom_max_8.5x14in"} << "jis_b4_257x364mm"
        << QString();
    // An empty list gives nothing to compare with, so the wish goes through as it is instead of
    // being refused.
    QTest::newRow("a queue that names no paper") << QStringList{} << "jis_b4_257x364mm"
                                                 << "jis_b4_257x364mm";
}

void TestPaperSizes::offeredPaper()
{
    QFETCH(QStringList, offered);
    QFETCH(QString, wanted);
    QFETCH(QString, asked);
    // A refusal comes back as an empty optional; value_or() turns it into an empty string to match
    // the table's column.
    QCOMPARE(platform::offeredMedia(offered, wanted).value_or(QString()), asked);
}

QTEST_MAIN(TestPaperSizes)
#include "tst_papersizes.moc"
