#pragma once

#include <QApplication>

// The application object. It bears the program's icon and shows every error
// that an event handler raises, so that no exception unwinds through Qt's
// event dispatch and the event loop goes on.
class Application : public QApplication {
    Q_OBJECT

public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
