#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

// Drops the second commit of a field's unfinished input that a framework
// makes as the field loses the focus, after the toolkit has committed that
// input into the field itself: the second one reaches the field that has the
// focus by then. Both frameworks do it, each in its own way, in any Qt
// program with two line edits. IBus's table engines commit the input again
// on the focus-out. Fcitx 5's Qt plugin (fcitx5-qt 5.1.9 does, 5.0.16 does
// not) asks Fcitx 5 to reset the input context as Qt commits the field's
// input, and Fcitx 5's table engines commit what is unfinished on a reset;
// that commit comes back once the focus has moved, and the plugin hands it
// to the field that has the focus then.
//
// It goes by the order of events, never by which framework runs, its release
// or how long anything took, so it watches under every framework. A move
// commits the field's input as the last thing that field gets: a key or a
// click in it after its commit makes that commit the user's, and a move
// after that one commits nothing. The framework's repeat is then the first
// input that the field entered gets, before any key the user presses there
// (the click that moved the focus there may reach it first): a commit of the
// very same text with nothing composed. Text that the user composes there
// comes as composition first, so that it is never dropped; where no repeat
// comes (Fcitx 5.0's plugin, an engine that drops its input), that
// composition or the next move ends the wait.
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
