#pragma once

#include <QPlainTextEdit>
#include <QWidget>

class BoardModel;

/// `Image1(n)`: draws slot n's picture as the board model holds it.
class SlotPictureView : public QWidget {
    Q_OBJECT
public:
    SlotPictureView(const BoardModel &board, int index, QWidget *parent);
    int index() const { return m_index; }
    /// Moves and sizes the view to the model's twips.
    void sync();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const BoardModel &m_board;
    int m_index;
};

/// `Text1(n)`: the multi-line text box over slot n.
class SlotTextBox : public QPlainTextEdit {
    Q_OBJECT
public:
    SlotTextBox(BoardModel &board, int index, QWidget *parent);
    int index() const { return m_index; }
    /// Shows the model's text, visibility and input state.
    void sync();
    bool acceptsInput() const { return !isReadOnly(); }

private:
    void onEdited();

    BoardModel &m_board;
    int m_index;
    bool m_syncing = false;
};

/// `ActiveShape`: the red frame around the active slot; lets the mouse through.
class ActiveShape : public QWidget {
    Q_OBJECT
public:
    explicit ActiveShape(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
};

/// `Shape3`: the rounded background of the print buttons.
class RoundedShape : public QWidget {
    Q_OBJECT
public:
    explicit RoundedShape(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
};

/// Model text (CR LF line breaks, as a Windows text box holds them) and the editor's.
QString toEditorText(const QString &modelText);
QString fromEditorText(const QString &editorText);
