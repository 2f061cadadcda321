#include "inputmethod/FrameworkChoice.h"

#include <QGuiApplication>

#include <algorithm>

#include "inputmethod/Fcitx5Framework.h"
#include "inputmethod/IBusFramework.h"

namespace {

// Forwards to the first of its frameworks that runs: the order says which
// one the toolkit's input context is expected to talk to.
class FirstRunningFramework final : public InputMethodFramework {
public:
    explicit FirstRunningFramework(std::vector<std::unique_ptr<InputMethodFramework>> frameworks)
        : frameworks_(std::move(frameworks))
    {
        for (const auto& framework : frameworks_) {
            connect(framework.get(), &InputMethodFramework::offerChanged, this,
                    &InputMethodFramework::offerChanged);
            connect(framework.get(), &InputMethodFramework::current, this,
                    [this, f = framework.get()](const QString& inputMethod) {
                        if (f == running())
                            Q_EMIT current(inputMethod);
                    });
        }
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
    void switchTo(const QString& name, const StillWanted& stillWanted) override
    {
        if (running())
            running()->switchTo(name, stillWanted);
    }
    void switchToPlainLayout(const StillWanted& stillWanted) override
    {
        if (running())
            running()->switchToPlainLayout(stillWanted);
    }
    bool isSwitchedTo(const QString& current, const QString& name) const override
    {
        return running() && running()->isSwitchedTo(current, name);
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
    void restoreBeforeExit() override
    {
        for (const auto& framework : frameworks_)
            framework->restoreBeforeExit();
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

std::unique_ptr<InputMethodFramework> makeFramework(const std::vector<FrameworkKind>& kinds,
                                                    IBusTyping ibusTyping)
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

}  // namespace

std::vector<FrameworkKind> chooseFrameworks(const QString& platform, const QString& imModule)
{
    // Qt's input context talks to the framework that QT_IM_MODULE names. On
    // X11 it has none of its own otherwise, and a call would act on another
    // program's context; on Wayland the compositor may carry either. The
    // platforms without a screen of the desktop (offscreen, minimal) type
    // through no framework.
    const bool wayland = platform.startsWith(QLatin1String("wayland"));
    if (platform != QLatin1String("xcb") && !wayland)
        return {};
    const QString module = imModule.toLower();
    if (module == QLatin1String("fcitx") || module == QLatin1String("fcitx5"))
        return {FrameworkKind::Fcitx5};
    // Fcitx 5 serves IBus clients too, through an IBus front end that owns
    // IBus's name on the session bus without IBus's objects.
    if (module == QLatin1String("ibus"))
        return {FrameworkKind::IBus, FrameworkKind::Fcitx5};
    if (wayland)
        return {FrameworkKind::Fcitx5, FrameworkKind::IBus};
    return {};
}

std::unique_ptr<InputMethodFramework> makeFramework(const std::vector<FrameworkKind>& kinds)
{
    return makeFramework(kinds, IBusTyping::ThroughQtsContext);
}

std::unique_ptr<InputMethodFramework> frameworkOfThisSession()
{
    const QString module = qEnvironmentVariable("QT_IM_MODULE");
    // Qt's IBus plugin is the window's input context only where the module
    // names it; IBus chosen without it is the Wayland compositor's.
    const IBusTyping ibusTyping = module.toLower() == QLatin1String("ibus")
                                      ? IBusTyping::ThroughQtsContext
                                      : IBusTyping::ThroughCompositor;
    return makeFramework(chooseFrameworks(QGuiApplication::platformName(), module), ibusTyping);
}
