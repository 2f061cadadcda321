#include "inputmethod/Fcitx5Framework.h"

#include <QDBusAbstractInterface>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QHash>
#include <QStringList>

#include "inputmethod/DBusCall.h"

namespace {

const QString Fcitx5Service = QStringLiteral("org.fcitx.Fcitx5");
const QString Fcitx5Path = QStringLiteral("/controller");
const QString Fcitx5Interface = QStringLiteral("org.fcitx.Fcitx.Controller1");

// Carries the controller's signal into Qt's: QtDBus connects a D-Bus signal
// to a Qt signal of its name when the latter is connected to. With the
// service named, QtDBus would ask the bus for its owner, blocking, as it is
// made and again as the signal is connected; only Fcitx 5 sends this one.
class Fcitx5Controller : public QDBusAbstractInterface {
    Q_OBJECT

public:
    Fcitx5Controller(const QDBusConnection& bus, QObject* parent)
        : QDBusAbstractInterface(QString(), Fcitx5Path, Fcitx5Interface.toLatin1().constData(),
                                 bus, parent)
    {
    }

Q_SIGNALS:
    void InputMethodGroupsChanged();
};

class Fcitx5Framework final : public InputMethodFramework {
public:
    Fcitx5Framework()
        : bus_(QDBusConnection::sessionBus()),
          watcher_(Fcitx5Service, bus_, QDBusServiceWatcher::WatchForOwnerChange)
    {
        connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& newOwner) {
                    if (newOwner.isEmpty())
                        stopped();
                    else
                        refresh();
                });
        controller_ = new Fcitx5Controller(bus_, this);
        connect(controller_, &Fcitx5Controller::InputMethodGroupsChanged, this,
                &Fcitx5Framework::refresh);
        // The bus itself says whether Fcitx 5 runs: where it does not, no
        // call is ever addressed to it.
        callAsync(bus_, this, QStringLiteral("org.freedesktop.DBus"),
                  QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
                  QStringLiteral("NameHasOwner"), {Fcitx5Service}, [this](const QDBusMessage& m) {
                      if (isAnswer(m) && m.arguments().value(0).toBool())
                          refresh();
                  });
    }

    bool isReady() const override { return ready_; }
    bool hasEnabled(const QString& name) const override
    {
        const auto found = uniqueNames_.constFind(name);
        return ready_ && found != uniqueNames_.cend() && groupItems_.contains(*found);
    }
    bool actsOnFocusedContext() const override { return true; }

    // SetCurrentIM stores its input method as the group's default, the one
    // the user's toggle key turns on, unless it is the group's first. So the
    // preferred one is reached by Activate where it is that default already;
    // otherwise the default it replaces is noted and put back on the way to
    // the plain layout.
    void switchTo(const QString& name, const StillWanted& stillWanted) override
    {
        const QString target = uniqueNames_.value(name);
        call(QStringLiteral("Activate"), {}, [this, target, stillWanted](const QDBusMessage&) {
            if (!stillWanted())
                return;
            call(QStringLiteral("CurrentInputMethod"), {}, [this, target, stillWanted](const QDBusMessage& m) {
                if (!stillWanted())
                    return;
                const QString active = isAnswer(m) ? m.arguments().value(0).toString() : QString();
                if (active == target) {
                    Q_EMIT current(active);
                    return;
                }
                if (replacedDefault_.isEmpty() && !active.isEmpty() && active != keyboard())
                    replacedDefault_ = active;
                call(QStringLiteral("SetCurrentIM"), {target},
                     [this](const QDBusMessage&) { reportCurrent(); });
            });
        });
    }

    void switchToPlainLayout(const StillWanted&) override
    {
        if (!replacedDefault_.isEmpty()) {
            call(QStringLiteral("SetCurrentIM"), {replacedDefault_}, {});
            replacedDefault_.clear();
        }
        call(QStringLiteral("Deactivate"), {}, [this](const QDBusMessage&) { reportCurrent(); });
    }

    bool isSwitchedTo(const QString& active, const QString& name) const override
    {
        return name.isEmpty() ? active == keyboard() : active == uniqueNames_.value(name);
    }

private:
    void call(const QString& method, const QVariantList& arguments, Reply onReply)
    {
        callAsync(bus_, this, Fcitx5Service, Fcitx5Path, Fcitx5Interface, method, arguments,
                  std::move(onReply));
    }

    void reportCurrent()
    {
        call(QStringLiteral("CurrentInputMethod"), {}, [this](const QDBusMessage& m) {
            if (isAnswer(m))
                Q_EMIT current(m.arguments().value(0).toString());
        });
    }

    // The group's first input method is its keyboard layout, the one that
    // Deactivate leaves on.
    QString keyboard() const
    {
        return groupItems_.isEmpty() ? QStringLiteral("keyboard-") + groupLayout_
                                     : groupItems_.front();
    }

    void stopped()
    {
        ++generation_;
        const bool was = ready_;
        ready_ = false;
        uniqueNames_.clear();
        groupItems_.clear();
        replacedDefault_.clear();
        if (was)
            Q_EMIT offerChanged();
    }

    // The list of input methods may be long (hundreds, tens of
    // milliseconds): it is asked for once, and again only when it changes.
    void refresh()
    {
        const int generation = ++generation_;
        call(QStringLiteral("AvailableInputMethods"), {}, [this, generation](const QDBusMessage& m) {
            if (generation != generation_)
                return;
            if (!isAnswer(m)) {
                stopped();
                return;
            }
            QHash<QString, QString> names;
            const QDBusArgument list = m.arguments().value(0).value<QDBusArgument>();
            list.beginArray();
            while (!list.atEnd()) {
                QString unique, name, nativeName, icon, label, language;
                bool configurable = false;
                list.beginStructure();
                list >> unique >> name >> nativeName >> icon >> label >> language >> configurable;
                list.endStructure();
                names.insert(name, unique);
            }
            list.endArray();
            call(QStringLiteral("CurrentInputMethodGroup"), {},
                 [this, generation, names](const QDBusMessage& g) {
                     if (generation != generation_ || !isAnswer(g))
                         return;
                     call(QStringLiteral("InputMethodGroupInfo"), {g.arguments().value(0)},
                          [this, generation, names](const QDBusMessage& info) {
                              if (generation != generation_ || !isAnswer(info))
                                  return;
                              QStringList items;
                              const QDBusArgument entries =
                                  info.arguments().value(1).value<QDBusArgument>();
                              entries.beginArray();
                              while (!entries.atEnd()) {
                                  QString item, layout;
                                  entries.beginStructure();
                                  entries >> item >> layout;
                                  entries.endStructure();
                                  items << item;
                              }
                              entries.endArray();
                              uniqueNames_ = names;
                              groupLayout_ = info.arguments().value(0).toString();
                              groupItems_ = items;
                              ready_ = true;
                              Q_EMIT offerChanged();
                          });
                 });
        });
    }

    QDBusConnection bus_;
    QDBusServiceWatcher watcher_;
    Fcitx5Controller* controller_ = nullptr;
    bool ready_ = false;
    // Answers to an older question are dropped.
    int generation_ = 0;
    // Display name to unique name, for every installed input method.
    QHash<QString, QString> uniqueNames_;
    QString groupLayout_;
    QStringList groupItems_;
    QString replacedDefault_;
};

}  // namespace

std::unique_ptr<InputMethodFramework> makeFcitx5Framework()
{
    if (!hasSessionBus())
        return nullptr;
    return std::make_unique<Fcitx5Framework>();
}

#include "Fcitx5Framework.moc"
