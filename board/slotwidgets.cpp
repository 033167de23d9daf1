/*
 * Shows a board's slots and the captions around them. The picture view and the text box hold a
 * reference to the board model, so it must outlive them; both take their state from it in sync(),
 * which has to run again after the model changes, as neither listens for that. Typing goes the
 * other way, from the text box into the model, with the line breaks converted. The two caption
 * labels work out their layout from the current font and size on every paint.
 */
#include "slotwidgets.h"

#include "board/boardmodel.h"
#include "platform/fonts.h"

#include <QPainter>

using namespace boardgeometry;

QString toEditorText(const QString &modelText)
{
    QString text = modelText;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

QString fromEditorText(const QString &editorText)
{
    QString text = editorText;
    // Existing CR LF pairs shrink to LF first; otherwise the next step would turn them into CR CR
    // LF. "a\r\nb\nc" becomes "a\nb\nc", then "a\r\nb\r\nc".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

SlotPictureView::SlotPictureView(const BoardModel &board, int slot, QWidget *parent)
    : QWidget(parent), m_board(board), m_slot(slot)
{
    setObjectName(QStringLiteral("Image1(%1)").arg(slot));
    setAcceptDrops(true);
    sync();
}

void SlotPictureView::sync()
{
    const SlotView &v = m_board.slot(m_slot);
    // The place follows from the slot number, the size from the model; a size that rounds to 0 is
    // raised to 1 pixel.
    setGeometry(px(slotLeft(m_slot)), px(slotTop(m_slot)), std::max(1, px(v.width)),
                std::max(1, px(v.height)));
    update();
}

void SlotPictureView::paintEvent(QPaintEvent *)
{
    const SlotView &v = m_board.slot(m_slot);
    QPainter p(this);
    if (v.hasPicture()) {
        if (v.stretch) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(rect(), v.picture);
        } else {
            // Without stretch the picture keeps its own size from the top left corner, and the
            // widget's edge cuts off the rest.
            p.drawImage(0, 0, v.picture);
        }
    }
    if (v.border) {
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::NoBrush);
        // A one-pixel outline covers one pixel more than the rectangle's width and height: at 100
        // pixels wide, a width of 99 paints columns 0 to 99.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

SlotTextBox::SlotTextBox(BoardModel &board, int slot, QWidget *parent)
    : QPlainTextEdit(parent), m_board(board), m_slot(slot)
{
    setObjectName(QStringLiteral("Text1(%1)").arg(slot));
    setGeometry(px(slotLeft(slot)), px(slotTop(slot)), px(kTextWidth), px(kTextHeight));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont font(platform::kGothicFont);
    font.setPointSizeF(8.25);
    setFont(font);
    connect(this, &QPlainTextEdit::textChanged, this, &SlotTextBox::onEdited);
    sync();
}

void SlotTextBox::sync()
{
    const SlotView &v = m_board.slot(m_slot);
    // Compared in the model's form, and set only when different, because setPlainText() drops the
    // cursor position and the undo history.
    if (fromEditorText(toPlainText()) != v.text) {
        // setPlainText() emits textChanged before it returns; the flag keeps onEdited() from
        // storing the model's own text back into it.
        m_syncing = true;
        setPlainText(toEditorText(v.text));
        m_syncing = false;
    }
    // A box that does not accept input still takes clicks (they select the slot) and
    // keeps its text readable; it only refuses typing and the keyboard focus.
    setReadOnly(!v.textEnabled);
    setFocusPolicy(v.textEnabled ? Qt::StrongFocus : Qt::NoFocus);
    setVisible(v.textShown);
}

void SlotTextBox::onEdited()
{
    if (!m_syncing)
        m_board.setSlotText(m_slot, fromEditorText(toPlainText()));
}

ActiveSlotFrame::ActiveSlotFrame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ActiveShape"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(px(kTextWidth), px(kTextHeight));
    hide();
}

void ActiveSlotFrame::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(QPen(QColor(255, 128, 128), 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    // Half of the 3-pixel pen falls on each side of the outline, so an inset of 1.5 keeps the
    // whole stroke inside the widget.
    p.drawRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
}

PrintButtonsBackground::PrintButtonsBackground(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Shape3"));
}

void PrintButtonsBackground::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 128), 2));
    p.setBrush(QColor(128, 128, 255));
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
}

PrintButtonCaptions::PrintButtonCaptions(const QString &caption, QList<QRect> buttons, QWidget *parent)
    : QLabel(caption, parent),
      // Words apart by any spaces, ideographic ones included.
      m_words(caption.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts)), m_buttons(std::move(buttons))
{
}

QRect PrintButtonCaptions::wordRect(int i) const
{
    const QFontMetrics metrics(font());
    const int width = metrics.horizontalAdvance(m_words.value(i));
    // The buttons are in the parent's coordinates, so the label's own x is taken off: a centre at
    // 120 with the label at 90 gives 30.
    const int centre = m_buttons.value(i).center().x() - x();
    // A 24-pixel word centred on 30 starts at 18; centred on 5 it would start at -7 and is moved
    // to 0. The inner max keeps the upper bound from falling below 0, which std::clamp does not
    // allow, so a word wider than the label starts at 0.
    const int left = std::clamp(centre - width / 2, 0, std::max(0, this->width() - width));
    return QRect(left, (height() - metrics.height()) / 2, width, metrics.height());
}

void PrintButtonCaptions::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(palette().color(foregroundRole()));
    p.setFont(font());
    for (int i = 0; i < int(m_words.size()) && i < int(m_buttons.size()); ++i)
        p.drawText(wordRect(i), Qt::AlignLeft | Qt::AlignVCenter, m_words.at(i));
}

StackedCaption::StackedCaption(const QString &caption, QWidget *parent) : QLabel(caption, parent) {}

QList<StackedCaption::Line> StackedCaption::lines() const
{
    const QFontMetricsF metrics(font());
    // As many characters on a line as fit the width (Japanese breaks between any two).
    QStringList texts;
    for (const QChar c : text()) {
        // The first character opens a line without being measured, so a label narrower than one
        // character still gets one character a line.
        if (!texts.isEmpty() && metrics.horizontalAdvance(texts.last() + c) <= width())
            texts.last() += c;
        else
            texts << QString(c);
    }
    // Lines as far apart as their characters' ink is high, and a tenth more; the ink of
    // all of them centred in the label.
    QRectF ink;
    // Each rectangle is relative to its own baseline, so the union spans the highest and lowest
    // ink of any line and gives all lines one pitch.
    for (const QString &t : texts)
        ink |= metrics.tightBoundingRect(t);
    const qreal pitch = ink.height() * 1.1;
    // With ink 10 high and two lines the pitch is 11 and the total 21; a label 25 high then puts
    // the top at 2.
    const qreal total = pitch * qreal(texts.size() - 1) + ink.height();
    const qreal top = (height() - total) / 2;
    QList<Line> result;
    for (int i = 0; i < int(texts.size()); ++i) {
        const QRectF lineInk = metrics.tightBoundingRect(texts.at(i));
        // Centres the ink rather than the advance width; taking off lineInk.left() cancels the gap
        // before the first character's ink.
        const qreal left = (width() - lineInk.width()) / 2 - lineInk.left();
        // ink.top() is normally negative, being above the baseline, so subtracting it moves down
        // from the ink's top to the baseline: top 2 and ink.top() -9 give 11.
        result.append({texts.at(i), QPointF(left, top + pitch * i - ink.top())});
    }
    return result;
}

QRect StackedCaption::textRect() const
{
    const QFontMetricsF metrics(font());
    QRectF all;
    for (const Line &line : lines())
        all |= metrics.tightBoundingRect(line.text).translated(line.baseline);
    return all.toAlignedRect();
}

void StackedCaption::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(palette().color(foregroundRole()));
    p.setFont(font());
    for (const Line &line : lines())
        p.drawText(line.baseline, line.text);
}
