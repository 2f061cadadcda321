#include "inputmethod/Fcitx5Framework.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "fcitx5controllerproxy.h"
#include "inputmethod/Fcitx5Debt.h"
#include "inputmethod/Fcitx5Types.h"
#include "inputmethod/SessionBus.h"

namespace {

const QString Fcitx5Service = QStringLiteral("org.fcitx.Fcitx5");
const QString ControllerPath = QStringLiteral("/controller");
// How long the window's going waits for Fcitx 5 to say which group is
// current, where the program does not end with it.
constexpr int RestoreAtExitMs = 500;
// What State answers for an input context with the plain layout on, and
// for one with an input method on.
constexpr int PlainLayoutState = 1;
constexpr int ActiveState = 2;
// Fcitx 5 says nothing as the user switches group (Super+Space): while the
// window has the keyboard, the group is asked this often.
constexpr int GroupPollMs = 400;
// A read of the group that got an error answer is asked again this often,
// this many times; the next focus change or switch asks again after that.
constexpr int ReadRetryMs = 200;
constexpr int ReadRetries = 5;
// A Fcitx 5 that has just started makes the window's input context again a
// moment later: asked for this often, this many times.
constexpr int ContextPollMs = 100;
constexpr int ContextPolls = 50;

// What is left of the program's end for one more blocking call: at least a
// millisecond, as QtDBus takes a timeout of none for its own default.
int waitUntil(const QDeadlineTimer& deadline)
{
    return int(std::max<qint64>(1, deadline.remainingTime()));
}

// The value of a variant, however deep QtDBus has wrapped it.
QVariant unwrapped(QVariant value)
{
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        const auto argument = qvariant_cast<QDBusArgument>(value);
        if (argument.currentType() == QDBusArgument::MapType) {
            QVariantMap map;
            argument >> map;
            return map;
        }
    }
    return value;
}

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
// input method replaces is owed back (Fcitx5Debt: the group, the user's
// default, ours, the Fcitx 5 that took it), written down before the switch,
// and put back as the focus moves to the plain layout within the window, as
// the window loses the keyboard or goes, and as the program ends; what a
// program that ended without it left is put back by the next one. A debt
// outlives a restart of Fcitx 5, and goes back then only where ours is still
// the default.
class Fcitx5Framework final : public InputMethodFramework {
public:
    explicit Fcitx5Framework(const QDBusConnection& bus)
        : bus_(bus),
          watcher_(Fcitx5Service, bus_, QDBusServiceWatcher::WatchForOwnerChange)
    {
        registerFcitx5Types();
        // What programs before this one left owed: put back as soon as its
        // group is current, where it is still the default.
        debts_ = record_.takeOverLeft();
        // Nothing says what the user has done since: each is asked first.
        for (Fcitx5Debt& debt : debts_)
            debt.instance.clear();
        record_.write(debts_);
        groupPoll_.setInterval(GroupPollMs);
        connect(&groupPoll_, &QTimer::timeout, this, &Fcitx5Framework::pollGroup);
        connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& owner) { follow(owner); });
        const QDBusPendingReply<QString> owner =
            bus_.interface()->asyncCall(QStringLiteral("GetNameOwner"), Fcitx5Service);
        whenAnswered(owner, this, [this](const QDBusPendingReply<QString>& reply) {
            if (reply.isValid() && !controller_)
                follow(reply.value());
        });
    }

    // The window goes: what this Fcitx 5 took is put back, without waiting
    // for an answer; what is owed since another one stays written down.
    ~Fcitx5Framework() override
    {
        // The program's end has put back what it could, as long as it
        // could wait: nothing more blocks.
        if (!controller_ || debts_.isEmpty() || ended_)
            return;
        // The group may have changed since it was read (Super+Space just
        // before the window closed): asked, a bounded time.
        controller_->setTimeout(RestoreAtExitMs);
        readGroupNow();
        for (qsizetype i = debts_.size() - 1; i >= 0; --i) {
            const Fcitx5Debt debt = debts_.at(i);
            if (debt.instance != controller_->service())
                continue;
            sendPayment(debt);
            debts_.removeAt(i);
        }
        record_.write(debts_);
    }

    bool isReady() const override { return ready_; }
    bool actsOnFocusedContext() const override { return true; }
    bool hasEnabled(const QString& name) const override
    {
        return ready_ && inGroup(uniqueNames_.value(name));
    }
    std::unique_ptr<InputMethodSwitch> switchTo(const QString& name) override
    {
        auto request = std::make_unique<InputMethodSwitch>(name);
        ask(request.get());
        return request;
    }

    // The group is read again, and followed while the window has the
    // keyboard. What an earlier program or an earlier Fcitx 5 left owed in
    // it goes back now. Where every input context shares one state, the
    // user's is the one the window finds.
    void windowActivated() override
    {
        ++activations_;
        active_ = true;
        groupPoll_.start();
        if (!controller_)
            return;
        noteUserState();
        readGroup([this, instance = instance_] {
            if (instance == instance_ && owesFromBefore())
                repayKeepingState();
        });
    }

    // By the time the window hears that it lost the keyboard, Fcitx 5 has
    // mostly seen the other program's input context focused already, and
    // the putting back acts on that one, turning it on. It was off where
    // State, answered before, says so: it is turned off again, unless the
    // window has got the keyboard back meanwhile.
    //
    // Where every input context shares one state (ShareInputState=All), the
    // plain layout of Edit9 has turned the other program's off too: the
    // state that the window found goes back.
    void windowDeactivated() override
    {
        active_ = false;
        groupPoll_.stop();
        if (!controller_)
            return;
        if (shareAll_ && userActive_) {
            const bool on = *userActive_;
            putDefaultBack([this, on, instance = instance_, activations = activations_] {
                if (instance != instance_ || activations != activations_)
                    return;
                if (on)
                    controller_->Activate();
                else
                    controller_->Deactivate();
            });
            return;
        }
        if (debts_.isEmpty())
            return;
        // Asked before the group, which may have changed since it was read.
        const QDBusPendingReply<int> state = controller_->State();
        whenAnswered(controller_->CurrentInputMethodGroup(), this,
                     [this, state, instance = instance_, activations = activations_](
                         const QDBusPendingReply<QString>& group) {
                         if (instance != instance_)
                             return;
                         if (group.isValid())
                             currentGroup_ = group.value();
                         // Back in the window before the group was told:
                         // paying now would turn the window's own input
                         // context on under the control that has the focus.
                         // What is owed stays written down, for the
                         // window's next switch, loss of the keyboard or end.
                         if (activations != activations_)
                             return;
                         repayKeepingState(state);
                     });
    }

    // Every call here waits, a bounded time, for its answer. What is owed
    // since another Fcitx 5 in a group that is not current stays written
    // down, for the next program to put back once that group is current.
    void restoreBeforeExit(QDeadlineTimer deadline) override
    {
        ended_ = true;
        if (!controller_ || debts_.isEmpty())
            return;
        // Each call is given what is left of the one deadline.
        const auto within = [this, &deadline] { controller_->setTimeout(waitUntil(deadline)); };
        within();
        // Fcitx 5 may have another program's input context focused by now,
        // which the calls below would turn on.
        QDBusPendingReply<int> state = controller_->State();
        readGroupNow();
        payElsewhere();
        for (qsizetype i = debts_.size() - 1; i >= 0; --i) {
            const Fcitx5Debt debt = debts_.at(i);
            if (debt.group != currentGroup_)
                continue;
            if (debt.instance != controller_->service()) {
                within();
                controller_->Activate().waitForFinished();
                within();
                QDBusPendingReply<QString> shown = controller_->CurrentInputMethod();
                shown.waitForFinished();
                if (!shown.isValid())
                    continue;
                within();
                if (shown.value() == debt.ours)
                    controller_->SetCurrentIM(debt.userDefault).waitForFinished();
            } else {
                within();
                QDBusPendingReply<> set = controller_->SetCurrentIM(debt.userDefault);
                set.waitForFinished();
                if (set.isError())
                    continue;
            }
            debts_.removeAt(i);
        }
        record_.write(debts_);
        state.waitForFinished();
        const bool on = shareAll_ && userActive_ ? *userActive_
                                                 : !(state.isValid() && state.value() == PlainLayoutState);
        within();
        if (on && shareAll_)
            controller_->Activate().waitForFinished();
        else if (!on)
            controller_->Deactivate().waitForFinished();
    }

private:
    // What the framework has in flight for a switch stops where the switch
    // has gone: its continuations run in the request's context.
    using Request = QPointer<InputMethodSwitch>;
    using GroupInfo = QDBusPendingReply<QString, Fcitx5GroupItemList>;

    void ask(const Request& request)
    {
        wanted_ = request;
        if (!controller_) {
            request->finish(InputMethodSwitch::Outcome::NotPossible);
            return;
        }
        if (request->name().isEmpty())
            switchToPlainLayout(request);
        else
            switchToInputMethod(request);
    }

    // The group may have changed since it was read, without a word from
    // Fcitx 5 (a switch of group, the configuration tool): it is read again
    // first. Activate shows the group's default, which is then the one a
    // switch would replace; where it is the preferred one already, that is
    // the switch.
    void switchToInputMethod(const Request& request)
    {
        readGroup(
            [this, request] {
                if (!controller_ || !request)
                    return;
                const QString target = uniqueNames_.value(request->name());
                if (!inGroup(target)) {
                    switchToPlainLayout(request);
                    return;
                }
                // Answered in order: the input method read next is the one
                // that Activate shows.
                controller_->Activate();
                replaceDefault(target, request);
            },
            [request] {
                if (request)
                    request->finish(InputMethodSwitch::Outcome::Failed);
            });
    }

    // The group is read first: the user's default goes back only into the
    // group whose default the switch replaced.
    void switchToPlainLayout(const Request& request)
    {
        readGroup(
            [this, instance = instance_, request] {
                // A read answered late, after a newer request: putting the
                // default back and turning the context off now would undo
                // that request's switch.
                if (instance != instance_ || !request)
                    return;
                putDefaultBack([this, instance, request] {
                    if (instance != instance_ || !request)
                        return;
                    controller_->Deactivate();
                    reportCurrent(request);
                });
            },
            [request] {
                if (request)
                    request->finish(InputMethodSwitch::Outcome::Failed);
            });
    }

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
        readShareInputState();
        if (active_)
            noteUserState();
        // A Fcitx 5 that starts while the window has the keyboard knows
        // nothing of what the window asked for: it is asked again once the
        // new one has the window's input context.
        readGroup([this, instance = instance_] {
            if (instance == instance_ && active_ && wanted_)
                askAgainOnceContextExists(ContextPolls);
        });
    }

    void askAgainOnceContextExists(int polls)
    {
        whenAnswered(controller_->State(), this,
                     [this, instance = instance_, polls](const QDBusPendingReply<int>& state) {
                         if (instance != instance_ || !wanted_)
                             return;
                         if (!state.isValid() || state.value() == 0) {
                             if (polls > 0)
                                 QTimer::singleShot(ContextPollMs, this, [this, instance, polls] {
                                     if (instance == instance_)
                                         askAgainOnceContextExists(polls - 1);
                                 });
                             return;
                         }
                         ask(wanted_);
                     });
    }

    // Behavior/ShareInputState of Fcitx 5's global configuration: with All,
    // every input context is on or off together.
    void readShareInputState()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            controller_->service(), ControllerPath, controller_->interface(),
            QStringLiteral("GetConfig"));
        call.setArguments({QStringLiteral("fcitx://config/global")});
        whenAnswered(QDBusPendingReply<>(bus_.asyncCall(call)), this,
                     [this, instance = instance_](const QDBusPendingReply<>& reply) {
                         if (instance != instance_ || reply.isError())
                             return;
                         const QVariantMap config =
                             unwrapped(reply.reply().arguments().value(0)).toMap();
                         const QVariantMap behavior =
                             unwrapped(config.value(QStringLiteral("Behavior"))).toMap();
                         shareAll_ = unwrapped(behavior.value(QStringLiteral("ShareInputState")))
                                         .toString() == QLatin1String("All");
                     });
    }

    // The state that the window finds as it gets the keyboard, before any
    // switch: with ShareInputState=All, the user's, of every program.
    void noteUserState()
    {
        userActive_.reset();
        whenAnswered(controller_->State(), this,
                     [this, instance = instance_, activations = activations_](
                         const QDBusPendingReply<int>& state) {
                         if (instance == instance_ && activations == activations_ &&
                             state.isValid())
                             userActive_ = state.value() == ActiveState;
                     });
    }

    void pollGroup()
    {
        if (!controller_ || !ready_)
            return;
        whenAnswered(controller_->CurrentInputMethodGroup(), this,
                     [this, instance = instance_](const QDBusPendingReply<QString>& group) {
                         if (instance == instance_ && group.isValid() &&
                             group.value() != currentGroup_)
                             readGroup({});
                     });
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
        shareAll_ = false;
        // What is owed stays owed: the Fcitx 5 that ends saves the default
        // that a switch here made in the user's profile, and the next one
        // starts with it; one that was killed saved nothing. The debt names
        // the instance that took the switch, so that the next one is asked.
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
        // Fcitx 5 answers one connection's calls in order, so the items of
        // the group read last are asked along with which group is current:
        // one round trip where it still is, and asked again where not.
        const QString guess = currentGroup_;
        const QDBusPendingReply<QString> group = controller_->CurrentInputMethodGroup();
        std::optional<GroupInfo> guessed;
        if (!guess.isEmpty())
            guessed = controller_->InputMethodGroupInfo(guess);
        whenAnswered(
            group, this,
            [this, instance = instance_, guess, guessed, then = std::move(then),
             failed = std::move(failed)](const QDBusPendingReply<QString>& group) {
                if (instance != instance_)
                    return;
                if (!group.isValid()) {
                    readFailed(failed);
                    return;
                }
                const GroupInfo info = guessed && group.value() == guess
                                           ? *guessed
                                           : controller_->InputMethodGroupInfo(group.value());
                whenAnswered(info, this,
                             [this, instance, name = group.value(), then, failed](
                                 const GroupInfo& info) {
                                 if (instance == instance_)
                                     groupInfoRead(name, info, then, failed);
                             });
            });
    }

    void groupInfoRead(const QString& name, const GroupInfo& info,
                       const std::function<void()>& then, const std::function<void()>& failed)
    {
        if (!info.isValid()) {
            readFailed(failed);
            return;
        }
        failedReads_ = 0;
        currentGroup_ = name;
        QStringList items;
        for (const Fcitx5GroupItem& item : info.argumentAt<1>())
            items << item.uniqueName;
        groupLayout_ = info.argumentAt<0>();
        const bool named = namesKnown_ && std::all_of(items.cbegin(), items.cend(),
                                                      [this](const QString& item) {
                                                          return knownUniqueNames_.contains(item);
                                                      });
        if (named) {
            groupRead(items);
            if (then)
                then();
            return;
        }
        readNames(items, then, failed);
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
                             readFailed(failed);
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

    // A read that a request made reports its failure, and the request
    // tries again; one made to follow Fcitx 5 is made again here, a few
    // times, so that what Fcitx 5 offers is not left unknown.
    void readFailed(const std::function<void()>& failed)
    {
        if (failed) {
            failed();
            return;
        }
        if (++failedReads_ > ReadRetries)
            return;
        QTimer::singleShot(ReadRetryMs, this, [this, instance = instance_] {
            if (instance == instance_)
                readGroup({});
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

    // The debt is written down before the switch that makes it.
    void replaceDefault(const QString& target, const Request& request)
    {
        whenAnswered(controller_->CurrentInputMethod(), request,
                     [this, instance = instance_, target, request](
                         const QDBusPendingReply<QString>& active) {
                         if (instance != instance_)
                             return;
                         const QString shown = active.isValid() ? active.value() : QString();
                         Fcitx5Debt* debt = debtOf(currentGroup_);
                         if (shown == target) {
                             // Activate shows 嘸蝦米: since a restart, still
                             // the default that the switch made, now this
                             // Fcitx 5's.
                             if (debt && debt->ours == target &&
                                 debt->instance != controller_->service()) {
                                 debt->instance = controller_->service();
                                 record_.write(debts_);
                             }
                             request->finish(InputMethodSwitch::Outcome::Switched);
                             return;
                         }
                         if (inGroup(shown) &&
                             (!debt || debt->instance != controller_->service())) {
                             const Fcitx5Debt owed{currentGroup_, shown, target,
                                                   controller_->service()};
                             if (debt)
                                 *debt = owed;
                             else
                                 debts_ << owed;
                             record_.write(debts_);
                         }
                         controller_->SetCurrentIM(target);
                         reportCurrent(request);
                     });
    }

    Fcitx5Debt* debtOf(const QString& group)
    {
        for (Fcitx5Debt& debt : debts_)
            if (debt.group == group)
                return &debt;
        return nullptr;
    }

    // Owed in the current group by another program, or since another
    // Fcitx 5.
    bool owesFromBefore() const
    {
        return std::any_of(debts_.cbegin(), debts_.cend(), [this](const Fcitx5Debt& debt) {
            return debt.group == currentGroup_ && debt.instance != controller_->service();
        });
    }

    // What this Fcitx 5 took in a group that is not current (the user
    // switched group in the eight): that group's default goes back through
    // a visit to it, the current group current again straight after.
    // At the end alone, where nothing waits for the event loop.
    void readGroupNow()
    {
        QDBusPendingReply<QString> group = controller_->CurrentInputMethodGroup();
        group.waitForFinished();
        if (group.isValid())
            currentGroup_ = group.value();
    }

    void sendPayment(const Fcitx5Debt& debt)
    {
        const auto call = [this](const QString& method, const QString& argument) {
            QDBusMessage message = QDBusMessage::createMethodCall(
                controller_->service(), ControllerPath, controller_->interface(), method);
            message.setArguments({argument});
            bus_.send(message);
        };
        if (debt.group == currentGroup_) {
            call(QStringLiteral("SetCurrentIM"), debt.userDefault);
            return;
        }
        call(QStringLiteral("SwitchInputMethodGroup"), debt.group);
        call(QStringLiteral("SetCurrentIM"), debt.userDefault);
        call(QStringLiteral("SwitchInputMethodGroup"), currentGroup_);
    }

    void payElsewhere()
    {
        for (qsizetype i = debts_.size() - 1; i >= 0; --i) {
            const Fcitx5Debt debt = debts_.at(i);
            if (debt.group == currentGroup_ || debt.instance != controller_->service())
                continue;
            sendPayment(debt);
            debts_.removeAt(i);
        }
        record_.write(debts_);
    }

    // Puts back what is owed in the current group, leaving the input
    // context that Fcitx 5 saw focused last on or off as it was: the
    // putting back turns it on.
    void repayKeepingState() { repayKeepingState(controller_->State()); }

    void repayKeepingState(const QDBusPendingReply<int>& state)
    {
        payElsewhere();
        putDefaultBack([this, state, instance = instance_, activations = activations_] {
            whenAnswered(state, this,
                         [this, instance, activations](const QDBusPendingReply<int>& reply) {
                             if (instance == instance_ && activations == activations_ &&
                                 reply.isValid() && reply.value() == PlainLayoutState)
                                 controller_->Deactivate();
                         });
        });
    }

    // Aimed at the input context that Fcitx 5 saw focused last; then()
    // runs once the calls that put it back are on their way, after them.
    // Only the current group's default goes back: what is owed in another
    // stays owed until that group is current again.
    void putDefaultBack(const std::function<void()>& then)
    {
        Fcitx5Debt* debt = controller_ ? debtOf(currentGroup_) : nullptr;
        if (!debt) {
            then();
            return;
        }
        if (debt->instance == controller_->service()) {
            controller_->SetCurrentIM(debt->userDefault);
            debts_.removeAll(*debt);
            record_.write(debts_);
            then();
            return;
        }
        // Since another Fcitx 5 or another program, nothing here knows
        // whether the user has chosen another default meanwhile: Activate
        // shows the default, which goes back only where it is still the
        // one that the switch made. An error answer leaves it owed.
        controller_->Activate();
        whenAnswered(controller_->CurrentInputMethod(), this,
                     [this, instance = instance_, owed = *debt, then](
                         const QDBusPendingReply<QString>& shown) {
                         if (instance != instance_)
                             return;
                         if (shown.isValid() && debts_.contains(owed)) {
                             if (shown.value() == owed.ours)
                                 controller_->SetCurrentIM(owed.userDefault);
                             debts_.removeAll(owed);
                             record_.write(debts_);
                         }
                         then();
                     });
    }

    // The outcome, as the input method on now says it: another one on, or
    // an error answer, fails the request, which tries again.
    void reportCurrent(const Request& request)
    {
        if (!controller_)
            return;
        whenAnswered(controller_->CurrentInputMethod(), request,
                     [this, instance = instance_,
                      request](const QDBusPendingReply<QString>& active) {
                         if (instance != instance_)
                             return;
                         const QString name = request->name();
                         const bool switched =
                             active.isValid() && active.value() == (name.isEmpty()
                                                                        ? keyboard()
                                                                        : uniqueNames_.value(name));
                         request->finish(switched ? InputMethodSwitch::Outcome::Switched
                                                  : InputMethodSwitch::Outcome::Failed);
                     });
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
    QString currentGroup_;
    int failedReads_ = 0;
    QTimer groupPoll_;
    // Whether the window has the keyboard.
    bool active_ = false;
    // What the window asked for last, asked again of a Fcitx 5 that starts
    // while the request is still there.
    Request wanted_;
    // The program's end has put back what it could.
    bool ended_ = false;
    // ShareInputState=All, and the state that the window found.
    bool shareAll_ = false;
    std::optional<bool> userActive_;
    // What the switches made here owe, at most one debt a group, and its
    // record on disk.
    Fcitx5DebtRecord record_;
    QList<Fcitx5Debt> debts_;
};

}  // namespace

std::unique_ptr<InputMethodFramework> makeFcitx5Framework()
{
    if (!hasSessionBus())
        return nullptr;
    return std::make_unique<Fcitx5Framework>(QDBusConnection::sessionBus());
}
