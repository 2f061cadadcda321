#pragma once

#include <QApplication>
#include <QEvent>
#include <QTranslator>

#include <deque>
#include <exception>
#include <optional>
#include <string>

// The application object. It bears the program's icon and shows every error
// that an event handler raises, so that no exception unwinds through Qt's
// event dispatch and the event loop goes on.
//
// The box is not shown inside the handler that failed: a modal box runs an
// event loop of its own, in which a failing paint would be repainted, fail
// again and open a box inside the box, without end. An error is queued
// instead and shown from the event loop, one box at a time, in the order the
// errors came. An error that repeats the one last shown, as a failing paint
// does each time it is repainted, is not shown again until the user has
// pressed a key or a mouse button since that box closed; one that the user
// brings about again is shown again.
//
// Qt's own texts, such as the fields' context menu and the box's button,
// are in the user's language where Qt has a translation for it; the
// program's own texts and numbers are not translated.
class Application : public QApplication {
    Q_OBJECT

public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Queues an error for its box. Safe on any thread, and never throws.
    void reportError(const std::exception_ptr& error, QEvent::Type during = QEvent::None) noexcept;

    // Shows the queued errors now, one box after the other, unless a box is
    // up already, which then shows them in turn once it is dismissed.
    void showPendingErrors();

private:
    struct Identity {
        QEvent::Type during;
        std::string type;
        QString message;
        bool operator==(const Identity&) const = default;
    };
    struct Pending {
        std::exception_ptr error;
        Identity identity;
    };

    static Identity identify(const std::exception_ptr& error, QEvent::Type during);

    QTranslator qtTranslator_;
    std::deque<Pending> pending_;
    std::optional<Identity> lastShown_;
    bool showing_ = false;
    bool showQueued_ = false;
};
