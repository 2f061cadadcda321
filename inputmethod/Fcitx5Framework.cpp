#include "inputmethod/Fcitx5Framework.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <utility>

#include "fcitx5controllerproxy.h"
#include "inputmethod/SessionBus.h"
#include "inputmethod/Fcitx5Types.h"

namespace {

const QString Fcitx5Service = QStringLiteral("org.fcitx.Fcitx5");
const QString ControllerPath = QStringLiteral("/controller");
// How long the program's end waits for Fcitx 5 to take the user's default
// back.
constexpr int RestoreAtExitMs = 500;
// What State answers for an input context with the plain layout on.
constexpr int PlainLayoutState = 1;

// Runs then(reply) once the answer is in, unless context has gone by then.
template <typename Reply, typename Then>
void whenAnswered(const Reply& pending, QObject* context, Then then)
{
    auto* watcher = new QDBusPendingCallWatcher(pending, context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, then = std::move(then)]() mutable {
                         watcher->deleteLater();
                         then(Reply(*watcher));
                     });
}

// Fcitx 5 through its controller. The proxy is addressed to the unique name
// of the Fcitx 5 that runs, never to its well-known name: the bus starts no
// service for a unique name, so no call starts Fcitx 5, and QtDBus has no
// owner to look up with a blocking call. A Fcitx 5 that restarts gets a
// proxy of its own.
//
// Every switch in Fcitx 5's controller (SetCurrentIM) makes its input
// method the group's default, the one that every program's input context
// shows while it is on and that the toggle key turns on; no call switches
// one input context alone. So the default that a switch to the preferred
// input method replaces is noted, and put back as the focus moves to the
// plain layout within the window, as the window loses the keyboard and as
// the program ends.
class Fcitx5Framework final : public InputMethodFramework {
public:
    Fcitx5Framework()
        : bus_(QDBusConnection::sessionBus()),
          watcher_(Fcitx5Service, bus_, QDBusServiceWatcher::WatchForOwnerChange)
    {
        registerFcitx5Types();
        connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& owner) { follow(owner); });
        const QDBusPendingReply<QString> owner =
            bus_.interface()->asyncCall(QStringLiteral("GetNameOwner"), Fcitx5Service);
        whenAnswered(owner, this, [this](const QDBusPendingReply<QString>& reply) {
            if (reply.isValid() && !controller_)
                follow(reply.value());
        });
    }

    bool isReady() const override { return ready_; }
    bool hasEnabled(const QString& name) const override
    {
        return ready_ && inGroup(uniqueNames_.value(name));
    }
    bool actsOnFocusedContext() const override { return true; }

    // The group may have changed since it was read, without a word from
    // Fcitx 5 (a switch of group, the configuration tool): it is read again
    // first. Activate shows the group's default, which is then the one a
    // switch would replace; where it is the preferred one already, that is
    // the switch.
    void switchTo(const QString& name, const StillWanted& stillWanted) override
    {
        if (!controller_) {
            reportFailure(stillWanted);
            return;
        }
        readGroup(
            [this, name, stillWanted] {
                if (!controller_ || !stillWanted())
                    return;
                const QString target = uniqueNames_.value(name);
                if (!inGroup(target)) {
                    switchToPlainLayout(stillWanted);
                    return;
                }
                whenAnswered(controller_->Activate(), this,
                             [this, instance = instance_, target,
                              stillWanted](const QDBusPendingReply<>&) {
                                 if (instance == instance_ && stillWanted())
                                     replaceDefault(target, stillWanted);
                             });
            },
            [this, stillWanted] { reportFailure(stillWanted); });
    }

    void switchToPlainLayout(const StillWanted& stillWanted) override
    {
        if (!controller_) {
            reportFailure(stillWanted);
            return;
        }
        putDefaultBack([this, instance = instance_, stillWanted] {
            if (instance != instance_)
                return;
            controller_->Deactivate();
            readGroup([this, stillWanted] { reportCurrent(stillWanted); },
                      [this, stillWanted] { reportFailure(stillWanted); });
        });
    }

    bool isSwitchedTo(const QString& active, const QString& name) const override
    {
        return name.isEmpty() ? active == keyboard() : active == uniqueNames_.value(name);
    }

    void windowActivated() override
    {
        ++activations_;
        readGroup({});
    }

    // By the time the window hears that it lost the keyboard, Fcitx 5 has
    // mostly seen the other program's input context focused already, and
    // the putting back acts on that one, turning it on. It was off where
    // State, answered before, says so: it is turned off again, unless the
    // window has got the keyboard back meanwhile.
    void windowDeactivated() override
    {
        if (!controller_ || replaced_.inputMethod.isEmpty())
            return;
        const QDBusPendingReply<int> state = controller_->State();
        putDefaultBack([this, state, instance = instance_, activations = activations_] {
            whenAnswered(state, this,
                         [this, instance, activations](const QDBusPendingReply<int>& reply) {
                             if (instance == instance_ && activations == activations_ &&
                                 reply.isValid() && reply.value() == PlainLayoutState)
                                 controller_->Deactivate();
                         });
        });
    }

    void restoreBeforeExit() override
    {
        if (!controller_ || replaced_.inputMethod.isEmpty())
            return;
        controller_->setTimeout(RestoreAtExitMs);
        const Replaced replaced = std::exchange(replaced_, {});
        if (replaced.sinceRestart) {
            // The same question as stillOurs() asks, answered before the
            // program goes on.
            QDBusPendingReply<int> state = controller_->State();
            controller_->Activate().waitForFinished();
            QDBusPendingReply<QString> shown = controller_->CurrentInputMethod();
            shown.waitForFinished();
            if (shown.isValid() && shown.value() == replaced.by)
                controller_->SetCurrentIM(replaced.inputMethod).waitForFinished();
            state.waitForFinished();
            if (state.isValid() && state.value() == PlainLayoutState)
                controller_->Deactivate().waitForFinished();
            return;
        }
        controller_->SetCurrentIM(replaced.inputMethod).waitForFinished();
    }

private:
    void follow(const QString& owner)
    {
        if (controller_ && controller_->service() == owner)
            return;
        stopped();
        if (owner.isEmpty())
            return;
        controller_ = new Fcitx5ControllerProxy(owner, ControllerPath, bus_, this);
        connect(controller_, &Fcitx5ControllerProxy::InputMethodGroupsChanged, this, [this] {
            namesKnown_ = false;
            readGroup({});
        });
        readGroup({});
    }

    void stopped()
    {
        const bool was = ready_;
        ++instance_;
        delete std::exchange(controller_, nullptr);
        ready_ = false;
        namesKnown_ = false;
        uniqueNames_.clear();
        groupItems_.clear();
        // The Fcitx 5 that ends saves the default that a switch here made
        // in the user's profile, and the next one starts with it: it is
        // still owed, while it is still the default.
        if (!replaced_.inputMethod.isEmpty())
            replaced_.sinceRestart = true;
        if (was)
            Q_EMIT offerChanged();
    }

    // The current group, then its items; the list of every input method
    // (hundreds, tens of milliseconds) only where the group holds one it
    // does not name, or Fcitx 5 said that it changed.
    // failed() runs where a read gets an error answer.
    void readGroup(std::function<void()> then, std::function<void()> failed = {})
    {
        if (!controller_)
            return;
        whenAnswered(
            controller_->CurrentInputMethodGroup(), this,
            [this, instance = instance_, then = std::move(then), failed = std::move(failed)](
                const QDBusPendingReply<QString>& group) mutable {
                if (instance != instance_)
                    return;
                if (!group.isValid()) {
                    if (failed)
                        failed();
                    return;
                }
                whenAnswered(
                    controller_->InputMethodGroupInfo(group.value()), this,
                    [this, instance, then = std::move(then), failed = std::move(failed)](
                        const QDBusPendingReply<QString, Fcitx5GroupItemList>& info) {
                        if (instance != instance_)
                            return;
                        if (!info.isValid()) {
                            if (failed)
                                failed();
                            return;
                        }
                        QStringList items;
                        for (const Fcitx5GroupItem& item : info.argumentAt<1>())
                            items << item.uniqueName;
                        groupLayout_ = info.argumentAt<0>();
                        const bool named = namesKnown_ && std::all_of(
                            items.cbegin(), items.cend(), [this](const QString& item) {
                                return knownUniqueNames_.contains(item);
                            });
                        if (named) {
                            groupRead(items);
                            if (then)
                                then();
                            return;
                        }
                        readNames(items, then, failed);
                    });
            });
    }

    void readNames(const QStringList& items, const std::function<void()>& then,
                   const std::function<void()>& failed)
    {
        whenAnswered(controller_->AvailableInputMethods(), this,
                     [this, instance = instance_, items, then, failed](
                         const QDBusPendingReply<Fcitx5InputMethodEntryList>& entries) {
                         if (instance != instance_)
                             return;
                         if (!entries.isValid()) {
                             if (failed)
                                 failed();
                             return;
                         }
                         uniqueNames_.clear();
                         knownUniqueNames_.clear();
                         for (const Fcitx5InputMethodEntry& entry : entries.value()) {
                             uniqueNames_.insert(entry.name, entry.uniqueName);
                             knownUniqueNames_.insert(entry.uniqueName);
                         }
                         namesKnown_ = true;
                         groupRead(items, true);
                         if (then)
                             then();
                     });
    }

    void groupRead(const QStringList& items, bool namesChanged = false)
    {
        const bool changed = !ready_ || namesChanged || items != groupItems_;
        groupItems_ = items;
        ready_ = true;
        if (changed)
            Q_EMIT offerChanged();
    }

    // Whether the input method is in the current group, beyond its first,
    // which is the plain layout itself.
    bool inGroup(const QString& uniqueName) const
    {
        return !uniqueName.isEmpty() && groupItems_.indexOf(uniqueName) > 0;
    }

    void replaceDefault(const QString& target, const StillWanted& stillWanted)
    {
        whenAnswered(controller_->CurrentInputMethod(), this,
                     [this, instance = instance_, target, stillWanted](
                         const QDBusPendingReply<QString>& active) {
                         if (instance != instance_ || !stillWanted())
                             return;
                         const QString shown = active.isValid() ? active.value() : QString();
                         if (shown == target) {
                             // Activate shows 嘸蝦米: since a restart, still
                             // the default that the switch made.
                             replaced_.sinceRestart = false;
                             Q_EMIT current(shown);
                             return;
                         }
                         if ((replaced_.inputMethod.isEmpty() || replaced_.sinceRestart) &&
                             inGroup(shown))
                             replaced_ = {shown, target, false};
                         controller_->SetCurrentIM(target);
                         reportCurrent(stillWanted);
                     });
    }

    // Aimed at the input context that Fcitx 5 saw focused last; then()
    // runs once the calls that put it back are on their way, after them.
    void putDefaultBack(const std::function<void()>& then)
    {
        if (!controller_ || replaced_.inputMethod.isEmpty()) {
            then();
            return;
        }
        if (!replaced_.sinceRestart) {
            controller_->SetCurrentIM(std::exchange(replaced_, {}).inputMethod);
            then();
            return;
        }
        // Since a restart, nothing here knows whether the user has chosen
        // another default meanwhile: Activate shows the default, which goes
        // back only where it is still the one that the switch made.
        controller_->Activate();
        whenAnswered(controller_->CurrentInputMethod(), this,
                     [this, instance = instance_, replaced = replaced_, then](
                         const QDBusPendingReply<QString>& shown) {
                         if (instance != instance_)
                             return;
                         if (replaced_ == replaced) {
                             if (shown.isValid() && shown.value() == replaced.by)
                                 controller_->SetCurrentIM(replaced.inputMethod);
                             replaced_ = {};
                         }
                         then();
                     });
    }

    void reportCurrent(const StillWanted& stillWanted)
    {
        if (!controller_)
            return;
        whenAnswered(controller_->CurrentInputMethod(), this,
                     [this, instance = instance_, stillWanted](
                         const QDBusPendingReply<QString>& active) {
                         // An error answer reports nothing on, so that
                         // the request tries again.
                         if (instance == instance_ && stillWanted())
                             Q_EMIT current(active.isValid() ? active.value() : QString());
                     });
    }

    // A step that failed: the request waits for a report, and tries again.
    void reportFailure(const StillWanted& stillWanted)
    {
        if (stillWanted())
            Q_EMIT current(QString());
    }

    // The group's first input method is its keyboard layout, the one that
    // Deactivate leaves on.
    QString keyboard() const
    {
        return groupItems_.isEmpty() ? QStringLiteral("keyboard-") + groupLayout_
                                     : groupItems_.front();
    }

    QDBusConnection bus_;
    QDBusServiceWatcher watcher_;
    // Addressed to the Fcitx 5 that runs; none while none does. An answer
    // from an earlier one is dropped.
    Fcitx5ControllerProxy* controller_ = nullptr;
    int instance_ = 0;
    int activations_ = 0;
    bool ready_ = false;
    // Display name to unique name, for every installed input method.
    bool namesKnown_ = false;
    QHash<QString, QString> uniqueNames_;
    QSet<QString> knownUniqueNames_;
    QString groupLayout_;
    QStringList groupItems_;
    // The user's default, which a switch made here to `by` replaced and
    // which goes back before anything else can see the change; since a
    // restart of Fcitx 5, only while `by` is still the default.
    struct Replaced {
        QString inputMethod;
        QString by;
        bool sinceRestart = false;
        bool operator==(const Replaced&) const = default;
    };
    Replaced replaced_;
};

}  // namespace

std::unique_ptr<InputMethodFramework> makeFcitx5Framework()
{
    if (!hasSessionBus())
        return nullptr;
    return std::make_unique<Fcitx5Framework>();
}
