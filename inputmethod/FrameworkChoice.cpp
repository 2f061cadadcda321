#include "inputmethod/FrameworkChoice.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>

#ifdef INKSTAT_WAYLAND_CLIENT
#include <wayland-client.h>
#endif

#include <algorithm>
#include <optional>

#include "inputmethod/Fcitx5Framework.h"
#include "inputmethod/IBusFramework.h"
#include "knownbehaviour/Facts.h"

namespace {

// Forwards to the first of its frameworks that runs: the order says which
// one the toolkit's input context is expected to talk to.
class FirstRunningFramework final : public InputMethodFramework {
public:
    explicit FirstRunningFramework(std::vector<std::unique_ptr<InputMethodFramework>> frameworks)
        : frameworks_(std::move(frameworks))
    {
        for (const auto& framework : frameworks_)
            connect(framework.get(), &InputMethodFramework::offerChanged, this,
                    &InputMethodFramework::offerChanged);
    }

    bool isReady() const override { return running() != nullptr; }
    bool hasEnabled(const QString& name) const override
    {
        return running() && running()->hasEnabled(name);
    }
    bool actsOnFocusedContext() const override
    {
        return running() && running()->actsOnFocusedContext();
    }
    bool plainKeysPassWhileSwitching() const override
    {
        return running() && running()->plainKeysPassWhileSwitching();
    }
    std::unique_ptr<InputMethodSwitch> switchTo(const QString& name) override
    {
        if (InputMethodFramework* framework = running())
            return framework->switchTo(name);
        auto none = std::make_unique<InputMethodSwitch>(name);
        none->finish(InputMethodSwitch::Outcome::NotPossible);
        return none;
    }
    void windowActivated() override
    {
        for (const auto& framework : frameworks_)
            framework->windowActivated();
    }
    void windowDeactivated() override
    {
        for (const auto& framework : frameworks_)
            framework->windowDeactivated();
    }
    // One deadline for them all.
    void restoreBeforeExit(QDeadlineTimer deadline) override
    {
        for (const auto& framework : frameworks_)
            framework->restoreBeforeExit(deadline);
    }

private:
    InputMethodFramework* running() const
    {
        for (const auto& framework : frameworks_)
            if (framework->isReady())
                return framework.get();
        return nullptr;
    }

    std::vector<std::unique_ptr<InputMethodFramework>> frameworks_;
};

std::unique_ptr<InputMethodFramework> make(FrameworkKind kind, IBusTyping ibusTyping)
{
    switch (kind) {
    case FrameworkKind::Fcitx5:
        return makeFcitx5Framework();
    case FrameworkKind::IBus:
        // Read now, so that a program that never chooses IBus never looks
        // for it.
        return makeIBusFramework(ibusDaemonWhereabouts(ibusMachineId()), ibusTyping);
    }
    return nullptr;
}

std::unique_ptr<InputMethodFramework> makeFrameworkReachingIBus(
    const std::vector<FrameworkKind>& kinds, IBusTyping ibusTyping)
{
    std::vector<std::unique_ptr<InputMethodFramework>> frameworks;
    for (const FrameworkKind kind : kinds)
        if (auto framework = make(kind, ibusTyping))
            frameworks.push_back(std::move(framework));
    if (frameworks.empty())
        return nullptr;
    if (frameworks.size() == 1)
        return std::move(frameworks.front());
    return std::make_unique<FirstRunningFramework>(std::move(frameworks));
}

// The kind of context that the plugin of this key makes.
InputContextKind pluginKind(const QString& key)
{
    if (key == QLatin1String("fcitx") || key == QLatin1String("fcitx5"))
        return InputContextKind::Fcitx5;
    if (key == QLatin1String("ibus"))
        return InputContextKind::IBus;
    if (key == QLatin1String("compose") || key == QLatin1String("xim"))
        return InputContextKind::Compose;
    return InputContextKind::Other;
}

// The plugin that Qt's factory makes for a name, where its context is valid:
// the key is the name before any ':', in lower case.
std::optional<InputContextKind> plugin(const InputContextSituation& situation, const QString& name)
{
    const QString key = name.section(QLatin1Char(':'), 0, 0).toLower();
    if (key.isEmpty() || !situation.usablePlugins.contains(key))
        return std::nullopt;
    return pluginKind(key);
}

// The modules named, as the factory reads them: Qt 6.7 and later take
// QT_IM_MODULES where it names any, else QT_IM_MODULE.
QStringList requested(const InputContextSituation& situation)
{
    if (situation.qt >= QVersionNumber(6, 7)) {
        const QStringList list =
            situation.imModules.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        if (!list.isEmpty())
            return list;
    }
    if (situation.imModule.isEmpty())
        return {};
    return {situation.imModule};
}

const QString compose = QStringLiteral("compose");
const QString waylandKey = QStringLiteral("wayland");

InputContextKind onXcb(const InputContextSituation& situation)
{
    QStringList names = requested(situation);
    if (names.isEmpty())
        names = {compose};
    for (const QString& name : names)
        if (const auto kind = plugin(situation, name))
            return *kind;
    if (names.contains(compose) || names == QStringList{QStringLiteral("none")})
        return InputContextKind::None;
    return plugin(situation, compose).value_or(InputContextKind::None);
}

InputContextKind onWayland(const InputContextSituation& situation)
{
    QStringList names = requested(situation);
    if (situation.qt < QVersionNumber(6, 7)) {
        // One name at most; "wayland" or none asks for the text input alone.
        if (names.isEmpty() || names.front() == waylandKey)
            names = {waylandKey};
    } else if (names.isEmpty()) {
        names = {waylandKey};
    }
    if (!names.contains(compose))
        names.append(compose);
    for (const QString& name : names) {
        if (name == waylandKey) {
            if (situation.textInput)
                return InputContextKind::TextInput;
        } else if (const auto kind = plugin(situation, name)) {
            return *kind;
        }
    }
    return InputContextKind::None;
}

// The interface names of the compositor's globals, asked on Qt's own
// connection where Qt hands it out (6.5 and later), in an event queue of
// this call's own that Qt's reading threads leave alone, else on a
// connection of its own to the same compositor (WAYLAND_DISPLAY, which Qt
// connected to); nothing where none is reached.
QStringList waylandGlobals()
{
    QStringList globals;
#ifdef INKSTAT_WAYLAND_CLIENT
    static const wl_registry_listener listener{
        [](void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
            static_cast<QStringList*>(data)->append(QString::fromUtf8(interface));
        },
        [](void*, wl_registry*, uint32_t) {},
    };
    const auto ask = [&globals](wl_display* display, wl_event_queue* queue) {
        auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
        if (!wrapper)
            return;
        if (queue)
            wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
        wl_registry* registry = wl_display_get_registry(wrapper);
        wl_proxy_wrapper_destroy(wrapper);
        wl_registry_add_listener(registry, &listener, &globals);
        if (queue)
            wl_display_roundtrip_queue(display, queue);
        else
            wl_display_roundtrip(display);
        wl_registry_destroy(registry);
    };
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    if (const auto* wayland = qGuiApp->nativeInterface<QNativeInterface::QWaylandApplication>()) {
        if (wl_display* display = wayland->display()) {
            wl_event_queue* queue = wl_display_create_queue(display);
            ask(display, queue);
            wl_event_queue_destroy(queue);
            return globals;
        }
    }
#endif
    if (wl_display* display = wl_display_connect(nullptr)) {
        ask(display, nullptr);
        wl_display_disconnect(display);
    }
#endif
    return globals;
}

}  // namespace

std::optional<bool> qtSpeaksOfferedTextInput(const QVersionNumber& qt, const QStringList& globals,
                                             const QString& protocolVariable)
{
    if (!factHoldsAt(facts::qtWaylandTextInputProtocols, qt))
        return std::nullopt;
    const auto& protocols = qt < QVersionNumber(6, 7) ? facts::qt642TextInputProtocols
                                                      : facts::qt682TextInputProtocols;
    const auto latin1 = [](std::string_view name) {
        return QLatin1String(name.data(), static_cast<qsizetype>(name.size()));
    };
    // The managers that Qt binds: those of the protocols the variable names
    // and the release knows, else all of them.
    QStringList managers;
    for (const QString& named : protocolVariable.split(QLatin1Char(';'))) {
        for (const auto& known : protocols)
            if (named == latin1(known.protocol))
                managers.append(latin1(known.manager));
    }
    if (managers.isEmpty())
        for (const auto& known : protocols)
            managers.append(latin1(known.manager));
    return std::any_of(managers.cbegin(), managers.cend(),
                       [&globals](const QString& manager) { return globals.contains(manager); });
}

InputContextKind chooseInputContext(const InputContextSituation& situation)
{
    if (situation.platform == QLatin1String("xcb"))
        return onXcb(situation);
    if (situation.platform.startsWith(QLatin1String("wayland")))
        return onWayland(situation);
    // The platforms without a screen of the desktop (offscreen, minimal)
    // have a context that reaches no framework.
    return InputContextKind::None;
}

std::vector<FrameworkKind> frameworksOf(InputContextKind context)
{
    switch (context) {
    case InputContextKind::Fcitx5:
        return {FrameworkKind::Fcitx5};
    case InputContextKind::IBus:
        // Fcitx 5 serves IBus clients too, through an IBus front end that
        // owns IBus's name on the session bus without IBus's objects.
        return {FrameworkKind::IBus, FrameworkKind::Fcitx5};
    case InputContextKind::TextInput:
        return {FrameworkKind::Fcitx5, FrameworkKind::IBus};
    case InputContextKind::None:
    case InputContextKind::Compose:
    case InputContextKind::Other:
        break;
    }
    return {};
}

std::vector<FrameworkKind> chooseFrameworks(const InputContextSituation& situation)
{
    return frameworksOf(chooseInputContext(situation));
}

InputContextSituation situationOfThisApplication()
{
    InputContextSituation situation;
    situation.qt = QLibraryInfo::version();
    situation.platform = QGuiApplication::platformName();
    situation.imModules = qEnvironmentVariable("QT_IM_MODULES");
    situation.imModule = qEnvironmentVariable("QT_IM_MODULE");
    // The plugins that Qt's factory finds, where it finds them; QPluginLoader
    // reads their keys without loading them, and refuses those built for a
    // Qt that this one would not load.
    const QString iid = QStringLiteral("org.qt-project.Qt.QPlatformInputContextFactoryInterface.5.1");
    for (const QString& folder : QCoreApplication::libraryPaths()) {
        const QDir plugins(folder + QStringLiteral("/platforminputcontexts"));
        for (const QString& file : plugins.entryList(QDir::Files)) {
            const QJsonObject metaData = QPluginLoader(plugins.filePath(file)).metaData();
            if (metaData.value(QLatin1String("IID")).toString() != iid)
                continue;
            const QJsonArray keys = metaData.value(QLatin1String("MetaData"))
                                        .toObject()
                                        .value(QLatin1String("Keys"))
                                        .toArray();
            for (const QJsonValue& key : keys)
                situation.usablePlugins.append(key.toString().toLower());
        }
    }
    // Qt's IBus context is valid only where it reached a daemon (or IBus's
    // portal) as it was made, on a connection of its own that can be asked
    // by name; one that did not is dropped for the next plugin named.
    if (situation.usablePlugins.contains(QLatin1String("ibus")) &&
        !(factHoldsForRunningQt(facts::QtIBusConnection) && qtsIBusContextConnected()))
        situation.usablePlugins.removeAll(QStringLiteral("ibus"));
    // Not every compositor offers one that this Qt speaks: mutter's
    // zwp_text_input_v3 is unknown to Qt 6.4. At a release not read, none,
    // so that no framework is switched for a context that may not reach it.
    if (situation.platform.startsWith(QLatin1String("wayland")) &&
        factHoldsForRunningQt(facts::qtWaylandTextInputProtocols))
        situation.textInput =
            qtSpeaksOfferedTextInput(situation.qt, waylandGlobals(),
                                     qEnvironmentVariable("QT_WAYLAND_TEXT_INPUT_PROTOCOL"))
                .value_or(false);
    return situation;
}

std::unique_ptr<InputMethodFramework> makeFramework(const std::vector<FrameworkKind>& kinds)
{
    return makeFrameworkReachingIBus(kinds, IBusTyping::ThroughQtsContext);
}

std::unique_ptr<InputMethodFramework> frameworkOfThisSession()
{
    const InputContextSituation situation = situationOfThisApplication();
    if (situation.platform.startsWith(QLatin1String("wayland")) &&
        !factHoldsForRunningQt(facts::qtWaylandInputContext))
        return nullptr;
    const InputContextKind context = chooseInputContext(situation);
    // IBus reached from Qt's own IBus context, or from the compositor's text
    // input, which may carry it (as GNOME's does).
    return makeFrameworkReachingIBus(frameworksOf(context), context == InputContextKind::IBus
                                                               ? IBusTyping::ThroughQtsContext
                                                               : IBusTyping::ThroughCompositor);
}
