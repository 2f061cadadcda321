/*
 * Carries Fcitx 5's input method entries and group items over D-Bus as structures, with a writing
 * and a reading operator for each type. registerFcitx5Types() must run before these types or their
 * lists travel in a D-Bus call.
 */
#include "inputmethod/Fcitx5Types.h"

#include <QDBusMetaType>

QDBusArgument& operator<<(QDBusArgument& argument, const Fcitx5InputMethodEntry& entry)
{
    argument.beginStructure();
    // This is the order of the members on the wire: the reading operator must keep the same one,
    // or values land in the wrong fields.
    argument << entry.uniqueName << entry.name << entry.nativeName << entry.icon << entry.label
             << entry.languageCode << entry.configurable;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Fcitx5InputMethodEntry& entry)
{
    argument.beginStructure();
    argument >> entry.uniqueName >> entry.name >> entry.nativeName >> entry.icon >> entry.label >>
        entry.languageCode >> entry.configurable;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const Fcitx5GroupItem& item)
{
    argument.beginStructure();
    argument << item.uniqueName << item.layout;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Fcitx5GroupItem& item)
{
    argument.beginStructure();
    argument >> item.uniqueName >> item.layout;
    argument.endStructure();
    return argument;
}

void registerFcitx5Types()
{
    qDBusRegisterMetaType<Fcitx5InputMethodEntry>();
    // A list needs its own registration beside its element's.
    qDBusRegisterMetaType<Fcitx5InputMethodEntryList>();
    qDBusRegisterMetaType<Fcitx5GroupItem>();
    qDBusRegisterMetaType<Fcitx5GroupItemList>();
}
