/*
 * Turns a caught exception into a modal box: showException() passes what errorMessage() extracts
 * through errorText(), and an unrecognised error stays an empty text throughout.
 */
#include "errordisplay/ErrorDisplay.h"

#include <QApplication>
#include <QMessageBox>

#include "analysis/Analysis.h"

QString applicationTitle(const QString& executablePath)
{
    // Without a slash lastIndexOf() gives -1, so mid(0) keeps the whole name.
    QString title = executablePath.mid(executablePath.lastIndexOf(u'/') + 1);
    if (const qsizetype stop = title.indexOf(u'.'); stop >= 0)
        title.truncate(stop);
    return title.left(1) + title.mid(1).toLower();
}

QString errorText(const QString& message)
{
    // back() needs a non-empty string; '!' (0x21) sorts before '.' (0x2E), '?' (0x3F) after it.
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

QString errorMessage(const std::exception_ptr& error)
{
    // Rethrowing an empty pointer is undefined; it carries no message.
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const inkstat::Exception& e) {
        return QString::fromStdString(e.Message());
    } catch (...) {
        // Only our own errors carry a message meant for the user.
    }
    return {};
}

void showException(const std::exception_ptr& error)
{
    QMessageBox box(QMessageBox::Critical,
                    applicationTitle(QCoreApplication::applicationFilePath()),
                    errorText(errorMessage(error)), QMessageBox::Ok, QApplication::activeWindow());
    // Otherwise Qt would guess the format and could render markup in a message.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
