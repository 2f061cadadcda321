#include "inputmethod/OwedRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <QUuid>

#include <algorithm>
#include <utility>

#include <unistd.h>

namespace {

// A record holds a few names; anything larger is not one.
constexpr qint64 MaxBytes = 16 * 1024;
constexpr qsizetype MaxValue = 1024;

QString firstLine(const QString& kind)
{
    return QStringLiteral("inkstat %1-owed 1").arg(kind);
}

QString prefix(const QString& kind)
{
    return kind + QStringLiteral("-owed-");
}

bool writable(const QString& value)
{
    return value.size() <= MaxValue &&
           std::none_of(value.cbegin(), value.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// The folder and the files in it are the user's own, not links that another
// could have put there to lead a write elsewhere.
bool owned(const QFileInfo& info)
{
    return !info.isSymLink() && info.ownerId() == ::getuid();
}

const QFileDevice::Permissions FolderPermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
const QFileDevice::Permissions FilePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

}  // namespace

OwedRecord::OwedRecord(const QString& kind, QStringList keys)
    : kind_(kind),
      keys_(std::move(keys)),
      path_(folder() + QLatin1Char('/') + prefix(kind) +
            QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

OwedRecord::~OwedRecord() = default;

QString OwedRecord::folder()
{
    QString home = qEnvironmentVariable("XDG_STATE_HOME");
    // XDG_STATE_HOME holds an absolute path or is ignored, as XDG's other
    // base folders are.
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        home = QDir::homePath() + QStringLiteral("/.local/state");
    return home + QStringLiteral("/inkstat");
}

bool OwedRecord::write(const QList<OwedEntry>& entries)
{
    if (entries.isEmpty()) {
        QFile::remove(path_);
        lock_.reset();
        return true;
    }
    QStringList sortedKeys = keys_;
    sortedKeys.sort();
    QString text = firstLine(kind_) + QLatin1Char('\n');
    for (const OwedEntry& entry : entries) {
        if (entry.keys() != sortedKeys ||
            !std::all_of(entry.cbegin(), entry.cend(), writable))
            return false;
        text += QLatin1Char('\n');
        for (const QString& key : keys_)
            text += key + QLatin1Char('=') + entry.value(key) + QLatin1Char('\n');
    }
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() > MaxBytes)
        return false;
    const QString where = folder();
    if (!QDir().mkpath(where) || !owned(QFileInfo(where)) ||
        !QFile::setPermissions(where, FolderPermissions))
        return false;
    if (!lock_) {
        // Held while this program runs; a lock left by one that has ended
        // is stale, and the next program takes its record over.
        lock_ = std::make_unique<QLockFile>(path_ + QStringLiteral(".lock"));
        lock_->setStaleLockTime(0);
        if (!lock_->tryLock(0)) {
            lock_.reset();
            return false;
        }
    }
    QSaveFile file(path_);
    // The permissions go to the file written, before it takes the name.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(FilePermissions))
        return false;
    file.write(bytes);
    return file.commit();
}

std::optional<QList<OwedEntry>> OwedRecord::parse(const QByteArray& text, const QString& kind,
                                                  const QStringList& keys)
{
    if (text.size() > MaxBytes)
        return std::nullopt;
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decode(text);
    if (decode.hasError())
        return std::nullopt;
    QStringList lines = decoded.split(QLatin1Char('\n'));
    // What write() makes ends with a line break.
    if (lines.size() < 2 || lines.takeFirst() != firstLine(kind) || !lines.takeLast().isEmpty())
        return std::nullopt;
    const QSet<QString> known(keys.cbegin(), keys.cend());
    QList<OwedEntry> entries;
    for (const QString& line : std::as_const(lines)) {
        if (line.isEmpty()) {
            entries.append(OwedEntry());
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (entries.isEmpty() || equals <= 0)
            return std::nullopt;
        const QString key = line.left(equals);
        const QString value = line.mid(equals + 1);
        if (!known.contains(key) || entries.last().contains(key) || !writable(value))
            return std::nullopt;
        entries.last().insert(key, value);
    }
    for (const OwedEntry& entry : std::as_const(entries))
        if (entry.size() != known.size())
            return std::nullopt;
    return entries;
}

QList<OwedEntry> OwedRecord::takeOverLeft()
{
    QList<OwedEntry> left;
    const QDir where(folder());
    if (!owned(QFileInfo(where.path())))
        return left;
    const QStringList names = where.entryList({prefix(kind_) + QLatin1Char('*')},
                                              QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (name.endsWith(QLatin1String(".lock")))
            continue;
        const QString path = where.filePath(name);
        if (path == path_)
            continue;
        // A program that runs holds its lock: its record is its own.
        QLockFile lock(path + QStringLiteral(".lock"));
        lock.setStaleLockTime(0);
        if (!lock.tryLock(0))
            continue;
        const QFileInfo info(path);
        QFile file(path);
        if (owned(info) && info.isFile() && file.open(QIODevice::ReadOnly))
            if (const auto entries = parse(file.read(MaxBytes + 1), kind_, keys_))
                left << *entries;
        // Taken over, or not one at all: the name is the folder's own.
        QFile::remove(path);
    }
    return left;
}
