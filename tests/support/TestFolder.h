#pragma once

// A temporary folder of the test's own, under the temporary folder
// (QDir::tempPath(), so TMPDIR), named inkstat-test-NAME-XXXXXX, that goes
// with the test even where the test is killed (CTest kills one that runs past
// its timeout, and no destructor runs): QTemporaryDir removes it as the test
// ends, and one that a killed test left is removed by the next folder made
// for a test, by a test program or by a test script (test-folder.sh and
// session.py follow the same rule, in /tmp). A folder is its test's while
// the test holds a lock on it (flock, which ends with the process); one not
// locked and last changed a minute ago or more is left over. The minute is
// for a folder just made, whose lock is still to come.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileInfoList>
#include <QString>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

class TestFolder {
public:
    explicit TestFolder(const QString& name) : folder_(templateAfterRemovingLeftOver(name))
    {
        if (!folder_.isValid())
            return;
        lock_ = ::open(QFile::encodeName(folder_.path()).constData(),
                       O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (lock_ >= 0 && ::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
            ::close(lock_);
            lock_ = -1;
        }
    }

    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    // The lock ends after QTemporaryDir has removed the folder.
    ~TestFolder()
    {
        folder_.remove();
        if (lock_ >= 0)
            ::close(lock_);
    }

    bool isValid() const { return lock_ >= 0; }
    QString path() const { return folder_.path(); }
    QString filePath(const QString& name) const { return folder_.filePath(name); }

private:
    static QString prefix() { return QStringLiteral("inkstat-test-"); }

    static QString templateAfterRemovingLeftOver(const QString& name)
    {
        const QDateTime minuteAgo = QDateTime::currentDateTime().addSecs(-60);
        const QFileInfoList folders =
            QDir(QDir::tempPath())
                .entryInfoList({prefix() + QLatin1Char('*')},
                               QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        // Not a link, whose removal would empty the folder it names.
        for (const QFileInfo& folder : folders) {
            if (folder.ownerId() != ::getuid() || folder.lastModified() > minuteAgo)
                continue;
            const int lock = ::open(QFile::encodeName(folder.filePath()).constData(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (lock < 0)
                continue;
            if (::flock(lock, LOCK_EX | LOCK_NB) == 0)
                QDir(folder.filePath()).removeRecursively();
            ::close(lock);
        }
        return QDir::tempPath() + QLatin1Char('/') + prefix() + name + QStringLiteral("-XXXXXX");
    }

    QTemporaryDir folder_;
    int lock_ = -1;
};
