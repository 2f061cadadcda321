/*
 * Shows an exception in a modal box titled after the program's file. For a null pointer or a
 * foreign exception the box still opens, with empty text.
 */
#include "ui/ErrorDisplay.h"

#include <QApplication>
#include <QMessageBox>

#include "analysis/Exception.h"

QString applicationTitle(const QString& executablePath)
{
    QString title = executablePath.mid(executablePath.lastIndexOf(u'/') + 1);
    // Cuts at the first dot: /opt/MyTool.x.y gives MyTool, then Mytool.
    if (const qsizetype stop = title.indexOf(u'.'); stop >= 0)
        title.truncate(stop);
    return title.left(1) + title.mid(1).toLower();
}

QString errorText(const QString& message)
{
    // Compares character codes: letters and digits come after the full stop and gain one, while a
    // closing bracket or exclamation mark does not.
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

void showException(const std::exception_ptr& error)
{
    QString message;
    // Rethrowing an empty pointer is undefined; it carries no message.
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const Exception& e) {
            message = QString::fromStdString(e.Message());
        } catch (...) {
            // Only our own errors carry a message meant for the user.
        }
    }

    QMessageBox box(QMessageBox::Critical,
                    applicationTitle(QCoreApplication::applicationFilePath()), errorText(message),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
