/*
 * Swallows a commit that arrives a second time after the focus has moved. The filter remembers the
 * field whose latest input was a plain commit; when the focus moves from it, focusMoved arms the
 * entered field with that text, and the first non-empty input-method event there is dropped if it
 * only repeats it.
 */
#include "inputmethod/RepeatedCommitFilter.h"

#include <QEvent>
#include <QInputMethodEvent>
#include <QWidget>

RepeatedCommitFilter::RepeatedCommitFilter(QWidget* window) : QObject(window)
{
    // Fields added to the window later are not watched.
    for (QWidget* field : window->findChildren<QWidget*>())
        if (field->testAttribute(Qt::WA_InputMethodEnabled))
            field->installEventFilter(this);
}

RepeatedCommitFilter::~RepeatedCommitFilter() = default;

void RepeatedCommitFilter::focusMoved(QWidget* left, QWidget* entered)
{
    mayRepeatIn_ = nullptr;
    if (left && entered && left == committedLast_) {
        mayRepeatIn_ = entered;
        repeat_ = commit_;
    }
    committedLast_ = nullptr;
}

bool RepeatedCommitFilter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        // After a key press here, an equal commit counts as new input.
        if (watched == mayRepeatIn_)
            mayRepeatIn_ = nullptr;
        [[fallthrough]];
    case QEvent::MouseButtonPress:
        if (watched == committedLast_)
            committedLast_ = nullptr;
        break;
    case QEvent::InputMethod: {
        const auto* input = static_cast<QInputMethodEvent*>(event);
        const QString& commit = input->commitString();
        const QString& preedit = input->preeditString();
        if (commit.isEmpty() && preedit.isEmpty())
            break;
        if (watched == mayRepeatIn_) {
            mayRepeatIn_ = nullptr;
            // With 你 committed before the move, the first 你 here is dropped and a second one kept.
            if (commit == repeat_ && preedit.isEmpty())
                return true;
        }
        if (!preedit.isEmpty()) {
            committedLast_ = nullptr;
        } else {
            committedLast_ = watched;
            commit_ = commit;
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
