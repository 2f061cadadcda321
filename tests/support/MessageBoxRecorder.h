#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QList>
#include <QMessageBox>
#include <QTimer>

#include "WaylandFrames.h"

#include <functional>
#include <utility>

// Records every message box shown while it exists and dismisses each one as
// a user would, with its OK button unless told another way, so that the
// box's modal loop returns.
class MessageBoxRecorder : public QObject {
public:
    using Dismissal = std::function<void(QMessageBox*)>;

    struct Box {
        QString title;
        QString text;
        Qt::TextFormat textFormat;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        bool modal;
    };

    explicit MessageBoxRecorder(Dismissal dismiss = {}) : dismiss_(std::move(dismiss))
    {
        qApp->installEventFilter(this);
    }
    ~MessageBoxRecorder() override { qApp->removeEventFilter(this); }

    const QList<Box>& boxes() const { return boxes_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (box && event->type() == QEvent::Show) {
            boxes_.append({box->windowTitle(), box->text(), box->textFormat(), box->icon(),
                           box->standardButtons(), box->isModal()});
            // A box without OK would otherwise hang the test; Escape closes it.
            // The box goes as soon as it has painted, which on Wayland is
            // when its frame may still be unanswered: WaylandFrames.h.
            QTimer::singleShot(0, box, [this, box] {
                inkstat::test::settleWaylandFrames(box);
                if (dismiss_)
                    dismiss_(box);
                else if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                    ok->click();
                else
                    box->reject();
            });
        }
        return false;
    }

private:
    Dismissal dismiss_;
    QList<Box> boxes_;
};
