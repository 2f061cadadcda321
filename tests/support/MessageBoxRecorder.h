#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QList>
#include <QMessageBox>
#include <QTimer>

// Records every message box shown while it exists and dismisses each one as
// a user would, with its OK button, so that the box's modal loop returns.
class MessageBoxRecorder : public QObject {
public:
    struct Box {
        QString title;
        QString text;
        Qt::TextFormat textFormat;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        bool modal;
    };

    MessageBoxRecorder() { qApp->installEventFilter(this); }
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
            QTimer::singleShot(0, box, [box] {
                if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                    ok->click();
                else
                    box->reject();
            });
        }
        return false;
    }

private:
    QList<Box> boxes_;
};
