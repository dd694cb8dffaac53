#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class TerminalScreen;

// libvterm as a reference terminal, fed the same bytes as the screen model. Built without its
// alternate screen, like the model. Only present when libvterm was found at configure time.
class VTermPeer
{
public:
    static bool available();

    VTermPeer(int cols, int rows);
    ~VTermPeer();
    VTermPeer(const VTermPeer &) = delete;
    VTermPeer &operator=(const VTermPeer &) = delete;

    void feed(const QByteArray &bytes);
    // One string per cell of a screen row: the character with its joined marks, " " for a blank
    // cell, "" for the right half of a double-width character.
    QStringList rowCells(int row) const;
    int cursorRow() const;
    int cursorCol() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The model's screen row in the same form.
QStringList modelRowCells(const TerminalScreen &screen, int row);

// Every cell where the two screens differ, and the cursor when it differs: one line each,
// "row r col c: model "x" vterm "y"" (empty when they agree).
QStringList compareScreens(const TerminalScreen &model, const VTermPeer &vterm);
