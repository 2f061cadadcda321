#include "inputmethod/GnomeInputSources.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

#include <dlfcn.h>

#include <algorithm>

#include "inputmethod/SessionBus.h"

namespace {

const QString ShellService = QStringLiteral("org.gnome.Shell");
const QString EnglishUS = QStringLiteral("xkb:us::eng");
constexpr char Schema[] = "org.gnome.desktop.input-sources";
constexpr char SourcesKey[] = "sources";
constexpr char PerWindowKey[] = "per-window";
constexpr char MruKey[] = "mru-sources";

}  // namespace

QStringList gnomeUserEngines(const QList<GnomeInputSource>& sources,
                             const QStringList& preloadEngines)
{
    QStringList engines;
    const auto add = [&engines](const QString& engine) {
        if (!engine.isEmpty() && !engines.contains(engine))
            engines.append(engine);
    };
    bool layout = sources.isEmpty();
    for (const GnomeInputSource& source : sources)
        layout = layout || source.type == QLatin1String("xkb");
    if (layout)
        add(EnglishUS);
    for (const GnomeInputSource& source : sources)
        if (source.type == QLatin1String("ibus"))
            add(source.id);
    for (const QString& engine : preloadEngines)
        add(engine);
    return engines;
}

QString gnomeSourceEngine(const GnomeInputSource& source)
{
    if (source.type == QLatin1String("ibus"))
        return source.id;
    if (source.type == QLatin1String("xkb"))
        return EnglishUS;
    return {};
}

QString gnomeCurrentEngine(const QList<GnomeInputSource>& sources,
                           const QList<GnomeInputSource>& recent)
{
    const auto among = [&sources](const GnomeInputSource& source) {
        return std::any_of(sources.cbegin(), sources.cend(), [&source](const GnomeInputSource& s) {
            return s.type == source.type && s.id == source.id;
        });
    };
    for (const GnomeInputSource& source : recent)
        if (among(source))
            return gnomeSourceEngine(source);
    return sources.isEmpty() ? QString() : gnomeSourceEngine(sources.first());
}

// The few calls of GIO's GSettings in use, taken from the library that GLib
// installs beside itself (GLib's stable C interface), so that building needs
// no GLib headers and a machine without GIO goes on without GNOME's sources.
// The signal handler runs on the thread that made the settings, in GLib's
// default main context: Qt's event loop.
class GnomeInputSources::Settings {
public:
    static std::unique_ptr<Settings> open(GnomeInputSources* owner)
    {
        auto settings = std::unique_ptr<Settings>(new Settings(owner));
        if (!settings->settings_)
            return nullptr;
        return settings;
    }

    ~Settings()
    {
        if (settings_) {
            disconnect_(settings_, handler_);
            if (mruHandler_)
                disconnect_(settings_, mruHandler_);
            unref_(settings_);
        }
    }

    QList<GnomeInputSource> sources() const { return read(SourcesKey); }
    QList<GnomeInputSource> recent() const { return read(MruKey); }

    QList<GnomeInputSource> read(const char* key) const
    {
        QList<GnomeInputSource> sources;
        void* value = getValue_(settings_, key);
        if (!value)
            return sources;
        if (qstrcmp(typeString_(value), "a(ss)") == 0) {
            const size_t count = nChildren_(value);
            for (size_t i = 0; i < count; ++i) {
                void* pair = childValue_(value, i);
                void* type = childValue_(pair, 0);
                void* id = childValue_(pair, 1);
                sources.append({QString::fromUtf8(getString_(type, nullptr)),
                                QString::fromUtf8(getString_(id, nullptr))});
                variantUnref_(id);
                variantUnref_(type);
                variantUnref_(pair);
            }
        }
        variantUnref_(value);
        return sources;
    }

    bool perWindow() const { return hasPerWindow_ && getBoolean_(settings_, PerWindowKey) != 0; }

private:
    explicit Settings(GnomeInputSources* owner)
    {
        // Never closed: GLib's types and GIO's threads cannot be unloaded.
        library_ = ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!library_ || !resolve())
            return;
        void* source = defaultSource_();
        if (!source)
            return;
        // GSettings aborts the program on a schema that is not installed.
        void* schema = lookup_(source, Schema, 1);
        if (!schema)
            return;
        const bool hasKey = hasKey_(schema, SourcesKey) != 0 && hasKey_(schema, MruKey) != 0;
        hasPerWindow_ = hasKey_(schema, PerWindowKey) != 0;
        if (hasKey)
            settings_ = newFull_(schema, nullptr, nullptr);
        schemaUnref_(schema);
        if (!settings_)
            return;
        handler_ = connect_(settings_, "changed::sources",
                            reinterpret_cast<void*>(&Settings::changed), owner, nullptr, 0);
        mruHandler_ = connect_(settings_, "changed::mru-sources",
                               reinterpret_cast<void*>(&Settings::mruChanged), this, nullptr, 0);
        owner_ = owner;
    }

    static void changed(void*, const char*, void* owner)
    {
        Q_EMIT static_cast<GnomeInputSources*>(owner)->changed();
    }

    static void mruChanged(void*, const char*, void* self)
    {
        auto* settings = static_cast<Settings*>(self);
        const QList<GnomeInputSource> recent = settings->read(MruKey);
        if (recent.isEmpty())
            return;
        const QString engine = gnomeSourceEngine(recent.first());
        if (!engine.isEmpty())
            Q_EMIT settings->owner_->userChose(engine);
    }

    template <typename Function>
    bool take(Function& function, const char* name)
    {
        function = reinterpret_cast<Function>(::dlsym(library_, name));
        return function != nullptr;
    }

    bool resolve()
    {
        return take(defaultSource_, "g_settings_schema_source_get_default") &&
               take(lookup_, "g_settings_schema_source_lookup") &&
               take(hasKey_, "g_settings_schema_has_key") &&
               take(schemaUnref_, "g_settings_schema_unref") &&
               take(newFull_, "g_settings_new_full") && take(getValue_, "g_settings_get_value") &&
               take(getBoolean_, "g_settings_get_boolean") &&
               take(typeString_, "g_variant_get_type_string") &&
               take(nChildren_, "g_variant_n_children") &&
               take(childValue_, "g_variant_get_child_value") &&
               take(getString_, "g_variant_get_string") && take(variantUnref_, "g_variant_unref") &&
               take(connect_, "g_signal_connect_data") &&
               take(disconnect_, "g_signal_handler_disconnect") && take(unref_, "g_object_unref");
    }

    void* library_ = nullptr;
    void* settings_ = nullptr;
    unsigned long handler_ = 0;
    unsigned long mruHandler_ = 0;
    GnomeInputSources* owner_ = nullptr;
    bool hasPerWindow_ = false;

    void* (*defaultSource_)() = nullptr;
    void* (*lookup_)(void*, const char*, int) = nullptr;
    int (*hasKey_)(void*, const char*) = nullptr;
    void (*schemaUnref_)(void*) = nullptr;
    void* (*newFull_)(void*, void*, const char*) = nullptr;
    void* (*getValue_)(void*, const char*) = nullptr;
    int (*getBoolean_)(void*, const char*) = nullptr;
    const char* (*typeString_)(void*) = nullptr;
    size_t (*nChildren_)(void*) = nullptr;
    void* (*childValue_)(void*, size_t) = nullptr;
    const char* (*getString_)(void*, size_t*) = nullptr;
    void (*variantUnref_)(void*) = nullptr;
    unsigned long (*connect_)(void*, const char*, void*, void*, void*, int) = nullptr;
    void (*disconnect_)(void*, unsigned long) = nullptr;
    void (*unref_)(void*) = nullptr;
};

GnomeInputSources::GnomeInputSources()
{
    if (!hasSessionBus())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    auto* watcher = new QDBusServiceWatcher(
        ShellService, bus,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
        this);
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { shellFound(true); });
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            [this] { shellFound(false); });
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << ShellService;
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(ask), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending] {
        pending->deleteLater();
        const QDBusPendingReply<bool> reply = *pending;
        if (!reply.isError() && reply.value())
            shellFound(true);
    });
}

GnomeInputSources::~GnomeInputSources() = default;

QList<GnomeInputSource> GnomeInputSources::sources()
{
    given_ = settings_ ? settings_->sources() : QList<GnomeInputSource>();
    return given_;
}

bool GnomeInputSources::offers(const QString& engine) const
{
    const auto ibus = [&engine](const GnomeInputSource& source) {
        return source.type == QLatin1String("ibus") && source.id == engine;
    };
    if (!active_ || std::none_of(given_.cbegin(), given_.cend(), ibus))
        return true;
    const QList<GnomeInputSource> now = settings_->sources();
    return std::any_of(now.cbegin(), now.cend(), ibus);
}

QString GnomeInputSources::usersEngine(const QString& named) const
{
    if (!named.isEmpty() || !active_)
        return named;
    return gnomeCurrentEngine(settings_->sources(), settings_->recent());
}

bool GnomeInputSources::perWindow() const
{
    return active_ && settings_->perWindow();
}

void GnomeInputSources::shellFound(bool runs)
{
    if (runs && !settings_)
        settings_ = Settings::open(this);
    const bool active = runs && settings_;
    if (active == active_)
        return;
    active_ = active;
    Q_EMIT changed();
}
