/*
 * Follows GNOME's input sources and the engine its user picks, through the desktop's GSettings and
 * the shell's name on the session bus. The settings open when the shell is first seen and stay
 * open after it leaves, while active_ tells whether the shell runs with settings at hand. Changes
 * in the keys or in the shell's presence go out as signals. sources() remembers the list it
 * returned, and offers() compares that with the current one.
 */
#include "inputmethod/GnomeInputSources.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

#include <algorithm>

#include "inputmethod/GioSettings.h"
#include "inputmethod/SessionBus.h"

namespace {

const QString ShellService = QStringLiteral("org.gnome.Shell");
const QString EnglishUS = QStringLiteral("xkb:us::eng");
constexpr char Schema[] = "org.gnome.desktop.input-sources";
constexpr char SourcesKey[] = "sources";
constexpr char PerWindowKey[] = "per-window";
constexpr char MruKey[] = "mru-sources";

QList<GnomeInputSource> readSources(const GioSettings& settings, const char* key)
{
    QList<GnomeInputSource> sources;
    const QList<std::pair<QString, QString>> pairs = settings.stringPairs(key);
    for (const auto& [type, id] : pairs)
        sources.append({type, id});
    return sources;
}

}  // namespace

// Builds the list without duplicates, in a fixed order: the layout engine, the IBus sources, then
// the preloaded ones. Sources (ibus, anthy), (xkb, de) with preload anthy, hangul give
// xkb:us::eng, anthy, hangul.
QStringList gnomeUserEngines(const QList<GnomeInputSource>& sources,
                             const QStringList& preloadEngines)
{
    QStringList engines;
    const auto add = [&engines](const QString& engine) {
        if (!engine.isEmpty() && !engines.contains(engine))
            engines.append(engine);
    };
    // No sources at all counts as having a layout, so the plain engine is still listed.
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
    // Whatever the layout's id, "de" or "us", an xkb source maps to the one plain engine; a source
    // of an unknown type gives an empty name.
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
    // The recent list can still hold sources since removed, so the first one that is also
    // configured wins. With recent (ibus, anthy), (xkb, us) and only (xkb, us) configured, the
    // result is xkb:us::eng.
    for (const GnomeInputSource& source : recent)
        if (among(source))
            return gnomeSourceEngine(source);
    return sources.isEmpty() ? QString() : gnomeSourceEngine(sources.first());
}

GnomeInputSources::GnomeInputSources()
{
    if (!hasSessionBus())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // The watcher reports only later changes of owner, so the call below asks about a shell
    // already running. Watching starts first, so that a shell appearing in between is not missed.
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
        // An error or a "no" changes nothing, as active_ is set only by shellFound(). If the
        // watcher has already reported the shell, the second report has no effect.
        if (!reply.isError() && reply.value())
            shellFound(true);
    });
}

GnomeInputSources::~GnomeInputSources() = default;

QList<GnomeInputSource> GnomeInputSources::sources()
{
    given_ = settings_ ? readSources(*settings_, SourcesKey) : QList<GnomeInputSource>();
    return given_;
}

bool GnomeInputSources::offers(const QString& engine) const
{
    const auto ibus = [&engine](const GnomeInputSource& source) {
        return source.type == QLatin1String("ibus") && source.id == engine;
    };
    // Only an engine that was an IBus source in the list last returned by sources() can be
    // refused, namely once it has left the settings. One never listed there counts as offered.
    if (!active_ || std::none_of(given_.cbegin(), given_.cend(), ibus))
        return true;
    const QList<GnomeInputSource> now = readSources(*settings_, SourcesKey);
    return std::any_of(now.cbegin(), now.cend(), ibus);
}

QString GnomeInputSources::usersEngine(const QString& named) const
{
    // A name already given wins; the settings are asked only for an empty one while the shell is
    // active.
    if (!named.isEmpty() || !active_)
        return named;
    return gnomeCurrentEngine(readSources(*settings_, SourcesKey), readSources(*settings_, MruKey));
}

bool GnomeInputSources::perWindow() const
{
    return active_ && settings_->boolean(PerWindowKey);
}

void GnomeInputSources::shellFound(bool runs)
{
    // Opened once and kept, so a restarted shell does not add a second set of watches. If opening
    // fails, the next appearance of the shell tries again.
    if (runs && !settings_) {
        settings_ = GioSettings::open(Schema, {SourcesKey, MruKey});
        if (settings_) {
            settings_->watch(SourcesKey, [this] { Q_EMIT changed(); });
            settings_->watch(MruKey, [this] { recentChanged(); });
        }
    }
    // Since active_ needs settings_, and settings_ is not reset here, the queries above may
    // dereference it once they have seen active_.
    const bool active = runs && settings_;
    if (active == active_)
        return;
    active_ = active;
    Q_EMIT changed();
}

// The shell moves the source the user picks to the front of mru-sources.
void GnomeInputSources::recentChanged()
{
    const QList<GnomeInputSource> recent = readSources(*settings_, MruKey);
    if (recent.isEmpty())
        return;
    // The front entry is the latest pick; a type without an engine name is not announced.
    const QString engine = gnomeSourceEngine(recent.first());
    if (!engine.isEmpty())
        Q_EMIT userChose(engine);
}
