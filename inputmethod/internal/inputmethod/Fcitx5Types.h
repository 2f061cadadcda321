#pragma once

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>

// The structures of Fcitx 5's controller, as its replies carry them.

// One installed input method, an entry of AvailableInputMethods (ssssssb).
struct Fcitx5InputMethodEntry {
    QString uniqueName;  // what the group and SetCurrentIM name it by: "wubaxiami"
    QString name;        // what the user sees: "嘸蝦米"
    QString nativeName;
    QString icon;
    QString label;
    QString languageCode;
    bool configurable = false;
};
using Fcitx5InputMethodEntryList = QList<Fcitx5InputMethodEntry>;

// One input method of a group, an item of InputMethodGroupInfo (ss); the
// group's first is the layout that Deactivate leaves on.
struct Fcitx5GroupItem {
    QString uniqueName;
    QString layout;  // empty: the group's own
};
using Fcitx5GroupItemList = QList<Fcitx5GroupItem>;

QDBusArgument& operator<<(QDBusArgument& argument, const Fcitx5InputMethodEntry& entry);
const QDBusArgument& operator>>(const QDBusArgument& argument, Fcitx5InputMethodEntry& entry);
QDBusArgument& operator<<(QDBusArgument& argument, const Fcitx5GroupItem& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, Fcitx5GroupItem& item);

// Once, before the first reply is read.
void registerFcitx5Types();

Q_DECLARE_METATYPE(Fcitx5InputMethodEntry)
Q_DECLARE_METATYPE(Fcitx5GroupItem)
