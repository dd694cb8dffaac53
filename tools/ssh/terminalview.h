#pragma once

#include <QByteArray>
#include <QFont>
#include <QRect>
#include <QVariant>
#include <QTimer>
#include <QWidget>

#include <functional>

class TerminalScreen;

// Paints a TerminalScreen (history and screen) in one fixed-pitch font, selects and copies text,
// pastes and turns keys into the bytes a remote shell expects. It knows nothing of the transport:
// the owner attaches the screen and installs the two handlers.
class TerminalView : public QWidget
{
public:
    struct Cell {
        int line = 0; // index over history plus screen lines
        int col = 0;
    };

    explicit TerminalView(QWidget *parent = nullptr);
    ~TerminalView() override;

    // Receives every byte sequence produced by keys and paste.
    std::function<void(const QByteArray &)> inputHandler;
    // Told the new grid size after the view resized the screen.
    std::function<void(int cols, int rows)> resizeHandler;

    // Attaches the screen shown (not owned); the owner then calls updateGridSize() and repaints.
    void setScreen(TerminalScreen *screen) { screenRef = screen; }
    TerminalScreen *screen() const { return screenRef; }
    // Lines scrolled back from the live screen; 0 shows the live screen.
    int scrollOffset() const { return m_scrollOffset; }
    void setScrollOffset(int lines);

    // Output arrives in bursts: the owner calls this after each feed, and one repaint follows
    // shortly after the burst instead of one per packet.
    void scheduleRepaint();

    void updateGridSize();
    Cell cellAt(const QPoint &pos) const;
    QString selectedText() const;
    bool hasSelection() const { return m_hasSelection; }
    const QFont &terminalFont() const { return m_font; }
    int cellWidth() const;
    int cellHeight() const;

    static constexpr int RepaintDelayMs = 16;
    // Border and inner padding around the grid, as the other consoles have.
    static constexpr int Padding = 9;

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    QByteArray keyBytes(const QKeyEvent *event) const;
    void sendInput(const QByteArray &bytes);
    int totalLines() const;
    int visibleCols() const;
    int visibleRows() const;
    int firstVisibleLine() const;
    // The cursor's cell in widget coordinates, moved on by the cells of the pre-edit before its
    // own cursor.
    QRect cursorCellRect(bool withPreedit) const;
    void orderedSelection(Cell *start, Cell *end) const;

    TerminalScreen *screenRef = nullptr;
    QFont m_font;
    int m_scrollOffset = 0;
    bool m_selecting = false;
    bool m_hasSelection = false;
    int m_anchorLine = 0;
    int m_anchorCol = 0;
    int m_endLine = 0;
    int m_endCol = 0;
    int m_wheelRemainder = 0; // angle delta short of a whole notch, kept for the next event
    QTimer m_repaintTimer;
    QString m_preedit; // text the input method is composing, shown at the cursor
    int m_preeditCursor = 0;
    bool m_monoRuns = false; // the font's advances are whole cells, so ASCII runs draw as one text
};
