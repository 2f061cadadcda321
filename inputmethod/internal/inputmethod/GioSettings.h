#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

// The settings of one GSettings schema (org.gnome.desktop.input-sources,
// org.freedesktop.ibus.general), through GIO, which comes with GLib under
// Qt. GIO is taken at run time from the library that GLib installs beside
// itself (GLib's stable C interface), so that building needs no GLib headers
// and a machine without GIO goes on without the settings. Reads answer from
// the backend's copy in the process (dconf's), without a round trip.
class GioSettings {
public:
    // The schema's settings, or nullptr where GIO is not installed, the
    // schema is not, or it lacks one of `keys`: GSettings aborts the program
    // on a schema or a key that is not installed.
    static std::unique_ptr<GioSettings> open(const char* schema,
                                             std::initializer_list<const char*> keys);
    ~GioSettings();
    GioSettings(const GioSettings&) = delete;
    GioSettings& operator=(const GioSettings&) = delete;

    // A key's value, of type b, as and a(ss). A key that the installed
    // schema lacks, or that is of another type there, reads as false or
    // empty, as an older or newer release's schema may have it.
    bool boolean(const char* key) const;
    QStringList strings(const char* key) const;
    QList<std::pair<QString, QString>> stringPairs(const char* key) const;
    // Writes an `as` key, and waits until the backend has it (g_settings_sync),
    // so that it is written through where the program ends next.
    void setStrings(const char* key, const QStringList& value);

    // Calls `changed` after each change of `key`, by anyone, this process
    // too, for as long as the settings live. It runs on the thread that
    // opened them, from GLib's default main context: Qt's event loop on
    // Linux.
    void watch(const char* key, std::function<void()> changed);

private:
    struct Watch;

    GioSettings(void* schema, void* settings);
    // The key's value where the schema has it with that type, else nullptr;
    // the caller unrefs it.
    void* value(const char* key, const char* type) const;

    void* schema_;
    void* settings_;
    std::vector<std::unique_ptr<Watch>> watches_;
};
