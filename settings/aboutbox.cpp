/*
 * Lays out a small fixed-size window from positions in twips, which px and twipsRect turn into
 * pixels. The constructor creates every control as a child of the box and calls
 * showTitleAndVersion last, because that writes through the two label pointers, which are null
 * until then. Closing the box also deletes it, so it must be created on the heap, and a pointer
 * kept elsewhere has to notice the deletion, as a QPointer does.
 */
#include "aboutbox.h"

#include "board/boardmodel.h"
#include "board/icons.h"
#include "platform/dialogs.h"
#include "platform/fonts.h"

#include <algorithm>

#include <QLabel>
#include <QPushButton>

using boardgeometry::px;
using boardgeometry::twipsRect;

namespace {

constexpr int kClientWidth = 5670;
constexpr int kClientHeight = 2010;

} // namespace

AboutBox::AboutBox(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("aboutBox"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    // Set before the labels exist, so that they inherit it; the description's height is measured
    // from this font further down.
    setFont(QFont(platform::kGothicFont, 9));
    setFixedSize(px(kClientWidth), px(kClientHeight));

    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("picIcon"));
    icon->setGeometry(twipsRect(240, 240, 540, 540));
    icon->setPixmap(boardIcon(QStringLiteral("print8")).pixmap(32, 32));

    auto *description = new QLabel(
        QStringLiteral("ファイルのアイコンをドラッグ＆ドロップ\nするだけで、たくさんの写真を印刷できます。"),
        this);
    description->setObjectName(QStringLiteral("lblDescription"));
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Two lines of the gothic font here are taller than the 450 twips that the box
    // was laid out for; it may grow down to the title, never over it.
    QRect descriptionRect = twipsRect(1080, 120, 4245, 450);
    // std::clamp needs a lower bound that is not above the upper one: here 450 twips against 720 -
    // 120 = 600. If those came to 30 and 40 pixels, a line spacing of 17 would give 34, and one of
    // 22 would stop at 40.
    descriptionRect.setHeight(std::clamp(2 * description->fontMetrics().lineSpacing(),
                                         descriptionRect.height(), px(720) - descriptionRect.top()));
    description->setGeometry(descriptionRect);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("lblTitle"));
    m_title->setGeometry(twipsRect(960, 720, 4125, 240));
    m_title->setFont(QFont(platform::kGothicFont, 12));

    m_version = new QLabel(this);
    m_version->setObjectName(QStringLiteral("lblVersion"));
    m_version->setGeometry(twipsRect(2880, 1080, 1965, 225));

    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setGeometry(twipsRect(4200, 1440, 1380, 345));
    ok->setDefault(true);
    // Esc closes the box through QDialog::reject, as the cancel button would.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto *credit = new QLabel(QStringLiteral("制作 ヴェルダロ工房"), this);
    credit->setObjectName(QStringLiteral("Label1(1)"));
    credit->setGeometry(twipsRect(1800, 1680, 1935, 255));
    // The QFont constructor takes whole point sizes only, so the fractional size is set
    // separately.
    QFont small(platform::kGothicFont);
    small.setPointSizeF(8.25);
    credit->setFont(small);

    showTitleAndVersion();
}

QString AboutBox::versionText()
{
    // Each arg fills the lowest-numbered marker still left, so the calls must stay in this order:
    // 1, 2 and 3 end the text with "1.2.3".
    return QStringLiteral("Release Verision%1.%2.%3")
        .arg(VERDALO_VERSION_MAJOR)
        .arg(VERDALO_VERSION_MINOR)
        .arg(VERDALO_VERSION_PATCH);
}

void AboutBox::showTitleAndVersion()
{
    setWindowTitle(platform::kProgramTitle + QStringLiteral("のﾊﾞｰｼﾞｮﾝ情報"));
    m_version->setText(versionText());
    m_title->setText(platform::kProgramTitle);
}
