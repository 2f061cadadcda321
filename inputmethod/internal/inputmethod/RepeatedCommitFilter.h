#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

// Drops the second commit that a framework makes of a field's unfinished
// input as the field loses the focus (IBus's table engines do), after the
// toolkit has committed that input into the field itself: the second one
// reaches the field that has the focus by then.
//
// It goes by the order of events, never by how long they took. A move
// commits the field's input as the last thing that field gets: a key or a
// click in it after its commit makes that commit the user's, and a move
// after that one commits nothing. The framework's repeat is then the first
// input that the field entered gets, before any key the user presses there:
// a commit of the very same text with nothing composed. Text that the user
// composes there comes as composition first, so that it is never dropped.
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
