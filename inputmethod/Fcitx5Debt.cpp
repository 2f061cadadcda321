#include "inputmethod/Fcitx5Debt.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSaveFile>
#include <QUuid>

namespace {

const QString Prefix = QStringLiteral("fcitx5-owed-");

QString stateFolder()
{
    QString home = qEnvironmentVariable("XDG_STATE_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/state");
    return home + QStringLiteral("/inkstat");
}

// One debt a paragraph, one key=value a line.
QList<Fcitx5Debt> read(const QString& path)
{
    QFile file(path);
    QList<Fcitx5Debt> debts;
    if (!file.open(QIODevice::ReadOnly))
        return debts;
    Fcitx5Debt debt;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.isEmpty()) {
            if (!debt.isEmpty())
                debts << debt;
            debt = {};
            continue;
        }
        const QString key = line.section(QLatin1Char('='), 0, 0);
        const QString value = line.section(QLatin1Char('='), 1);
        if (key == QLatin1String("group"))
            debt.group = value;
        else if (key == QLatin1String("userDefault"))
            debt.userDefault = value;
        else if (key == QLatin1String("ours"))
            debt.ours = value;
        else if (key == QLatin1String("instance"))
            debt.instance = value;
    }
    if (!debt.isEmpty())
        debts << debt;
    return debts;
}

}  // namespace

Fcitx5DebtRecord::Fcitx5DebtRecord()
    : path_(stateFolder() + QLatin1Char('/') + Prefix +
            QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

Fcitx5DebtRecord::~Fcitx5DebtRecord() = default;

bool Fcitx5DebtRecord::write(const QList<Fcitx5Debt>& debts)
{
    if (debts.isEmpty()) {
        QFile::remove(path_);
        lock_.reset();
        return true;
    }
    if (!QDir().mkpath(stateFolder()))
        return false;
    if (!lock_) {
        // Held while this program runs; a lock left by one that has ended
        // is stale, and the next program takes its debt over.
        lock_ = std::make_unique<QLockFile>(path_ + QStringLiteral(".lock"));
        lock_->setStaleLockTime(0);
        if (!lock_->tryLock(0)) {
            lock_.reset();
            return false;
        }
    }
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const Fcitx5Debt& debt : debts)
        file.write(QStringLiteral("group=%1\nuserDefault=%2\nours=%3\ninstance=%4\n\n")
                       .arg(debt.group, debt.userDefault, debt.ours, debt.instance)
                       .toUtf8());
    return file.commit();
}

QList<Fcitx5Debt> Fcitx5DebtRecord::takeOverLeft()
{
    QList<Fcitx5Debt> left;
    const QDir folder(stateFolder());
    for (const QString& name : folder.entryList({Prefix + QLatin1Char('*')}, QDir::Files)) {
        if (name.endsWith(QLatin1String(".lock")))
            continue;
        const QString path = folder.filePath(name);
        if (path == path_)
            continue;
        // A program that runs holds its lock: its debt is its own.
        QLockFile lock(path + QStringLiteral(".lock"));
        lock.setStaleLockTime(0);
        if (!lock.tryLock(0))
            continue;
        left << read(path);
        QFile::remove(path);
        lock.unlock();
    }
    return left;
}
