#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

// Drops the second commit of a field's unfinished input that a framework
// makes as the field loses the focus, after the toolkit has committed that
// input into the field itself: the second one reaches the field that has the
// focus by then. A plain Qt program with two line edits gets it too, from
// Debian 12's IBus (1.5.27 with ibus-table 1.16.14, not Debian 13's), which
// commits the candidate again as the field loses the focus, and from Debian
// 13's Fcitx 5: its Qt plugin (fcitx5-qt 5.1.9, not 5.0.16) asks Fcitx 5 to
// reset the input context as Qt commits the field's input, Fcitx 5's table
// engines commit what is unfinished on a reset, and that commit comes back
// once the focus has moved, to the field that has the focus then.
//
// It goes by the order of events, never by which framework runs, its release
// or how long anything took, so it watches under every framework. A move
// commits the field's input as the last thing that field gets: a key or a
// click in it after its commit makes that commit the user's, and a move
// after that one commits nothing. The framework's repeat is then the first
// input that the field entered gets, before any key the user presses there
// (the click that moved the focus there may reach it first, and so may an
// empty composition, which IBus sends and which is no input): a commit of
// the very same text with nothing composed. Text that the user composes there
// comes as composition first, so that it is never dropped; where no repeat
// comes, that composition or the next move ends the wait.
class RepeatedCommitFilter : public QObject {
    Q_OBJECT

public:
    // Watches the fields of the window that take input methods.
    explicit RepeatedCommitFilter(QWidget* window);
    ~RepeatedCommitFilter() override;

    // The focus moved from `left` to `entered`, within the window; both
    // empty as the window loses the keyboard.
    void focusMoved(QWidget* left, QWidget* entered);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The field whose latest input was a commit, and its text.
    QPointer<QObject> committedLast_;
    QString commit_;
    // The field whose first input may be the repeat of `repeat_`.
    QPointer<QObject> mayRepeatIn_;
    QString repeat_;
};
