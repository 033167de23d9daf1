#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QWidget>

class BoardModel;

/// Draws a slot's picture as the board model holds it (object name "Image1(<slot>)").
class SlotPictureView : public QWidget {
    Q_OBJECT
public:
    SlotPictureView(const BoardModel &board, int slot, QWidget *parent);
    int slot() const { return m_slot; }
    /// Moves and sizes the view to the model's twips.
    void sync();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const BoardModel &m_board;
    int m_slot;
};

/// The multi-line text box over a slot (object name "Text1(<slot>)").
class SlotTextBox : public QPlainTextEdit {
    Q_OBJECT
public:
    SlotTextBox(BoardModel &board, int slot, QWidget *parent);
    int slot() const { return m_slot; }
    /// Shows the model's text, visibility and input state.
    void sync();
    bool acceptsInput() const { return !isReadOnly(); }

private:
    void onEdited();

    BoardModel &m_board;
    int m_slot;
    bool m_syncing = false;
};

/// The red frame around the active slot; lets the mouse through.
class ActiveSlotFrame : public QWidget {
    Q_OBJECT
public:
    explicit ActiveSlotFrame(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
};

/// The rounded background of the print buttons.
class PrintButtonsBackground : public QWidget {
    Q_OBJECT
public:
    explicit PrintButtonsBackground(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
};

/// The names of the print buttons, one word of its caption over each button.
/// The caption's spaces aligned the words in the font it was written for; in any other
/// font they drift, so each word is centred over its button instead (kept inside the
/// label). text() stays the whole caption.
class PrintButtonCaptions : public QLabel {
    Q_OBJECT
public:
    /// `buttons` are the buttons' rectangles in the parent's coordinates, one per word.
    PrintButtonCaptions(const QString &caption, QList<QRect> buttons, QWidget *parent);
    /// Where word i is drawn, in the label's coordinates.
    QRect wordRect(int i) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList m_words;
    QList<QRect> m_buttons;
};

/// A caption of a few characters wrapped, centred, into lines no taller than
/// its characters. A label's own line spacing (the font's, generous in the CJK fonts)
/// would push the second line out of the small square the caption was written for.
/// text() stays the whole caption.
class StackedCaption : public QLabel {
    Q_OBJECT
public:
    StackedCaption(const QString &caption, QWidget *parent);
    /// Where the caption's characters are drawn, in the label's coordinates.
    QRect textRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Line {
        QString text;
        QPointF baseline;
    };
    QList<Line> lines() const;
};

/// Model text (CR LF line breaks, as a Windows text box holds them) and the editor's.
QString toEditorText(const QString &modelText);
QString fromEditorText(const QString &editorText);
