#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QLockFile;

// One thing owed, as its keys and values.
using OwedEntry = QMap<QString, QString>;

// What one running program owes a framework, written down before the change
// that makes it, so that a program that ends without putting it back (a
// crash, a kill, a lost display, a framework gone at its end) leaves it for
// the next one to find: $XDG_STATE_HOME/inkstat/KIND-owed-* (default
// ~/.local/state), each held by a lock while its program runs. The folder
// is made 0700, each file 0600, written whole or not at all.
//
// The file is read back as untrusted: anything but exactly what write()
// makes (its first line, known keys each once in an entry, values of
// printable UTF-8 without line breaks, a few KiB at most) is ignored as a
// whole. Nothing read is used as a path or a command: each framework
// compares the values with what it shows before it acts on them.
class OwedRecord {
public:
    // `keys` are an entry's keys, every one required.
    OwedRecord(const QString& kind, QStringList keys);
    ~OwedRecord();
    OwedRecord(const OwedRecord&) = delete;
    OwedRecord& operator=(const OwedRecord&) = delete;

    // Written at once, or removed where nothing is owed; false where the
    // file could not be written, or an entry lacks a key or holds a value
    // that would not read back.
    bool write(const QList<OwedEntry>& entries);

    // What programs that have ended left owed, each file taken over and
    // erased: it is this record's to pay and write down anew.
    QList<OwedEntry> takeOverLeft();

    // The entries of a file's text, nothing where it is not one that
    // write() makes with these keys.
    static std::optional<QList<OwedEntry>> parse(const QByteArray& text, const QString& kind,
                                                 const QStringList& keys);
    // The folder of the records.
    static QString folder();

private:
    const QString kind_;
    const QStringList keys_;
    QString path_;
    std::unique_ptr<QLockFile> lock_;
};
