// The IBus framework against a small stand-in for the daemon, on a private
// message bus that the test starts: the daemon's answers that fail, as they
// do while it is busy or starting again, which the real daemon gives no way
// to arrange. The stand-in holds the one engine of the session and answers
// the calls that the framework makes; a call fails as long as the test asks
// it to.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

#include "Emulated.h"
#include "PrivateBus.h"
#include "inputmethod/IBusFramework.h"
#include "inputmethod/IBusTypes.h"

namespace {

const QString Wubaxiami = QStringLiteral("嘸蝦米");
const QString Table = QStringLiteral("table:wubaxiami");
const QString User = QStringLiteral("xkb:gb::eng");

IBusEngineDesc engine(const QString& name, const QString& longName)
{
    IBusEngineDesc desc;
    desc.name = name;
    desc.longName = longName;
    return desc;
}

class FakeIBus final : public QDBusVirtualObject {
public:
    explicit FakeIBus(const QDBusConnection& bus) : bus_(bus) {}

    QString engine = User;
    QStringList preload{User, Table};
    // How many of the calls still to come fail.
    int failingReads = 0;
    int failingSets = 0;
    QStringList sets;

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override
    {
        const QString member = message.member();
        if (member == QLatin1String("GetValue")) {
            if (failingReads-- > 0)
                return fail(message, bus);
            bus.send(message.createReply(QVariant::fromValue(QDBusVariant(preload))));
        } else if (member == QLatin1String("GetEnginesByNames")) {
            IBusEngineList list;
            for (const QString& name : message.arguments().value(0).toStringList())
                if (known().contains(name))
                    list.engines.append(known().value(name));
            bus.send(message.createReply(QVariant::fromValue(list)));
        } else if (member == QLatin1String("Get")) {
            const QVariant desc = QVariant::fromValue(known().value(engine));
            bus.send(message.createReply(
                QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(desc))))));
        } else if (member == QLatin1String("SetGlobalEngine")) {
            if (failingSets-- > 0)
                return fail(message, bus);
            engine = message.arguments().value(0).toString();
            sets.append(engine);
            bus.send(message.createReply());
            QDBusMessage changed = QDBusMessage::createSignal(
                QStringLiteral("/org/freedesktop/IBus"), QStringLiteral("org.freedesktop.IBus"),
                QStringLiteral("GlobalEngineChanged"));
            changed.setArguments({engine});
            bus_.send(changed);
        } else {
            return false;
        }
        return true;
    }

private:
    static QHash<QString, IBusEngineDesc> known()
    {
        return {{User, ::engine(User, QStringLiteral("English (UK)"))},
                {Table, ::engine(Table, Wubaxiami)},
                {QStringLiteral("xkb:us::eng"),
                 ::engine(QStringLiteral("xkb:us::eng"), QStringLiteral("English (US)"))}};
    }

    static bool fail(const QDBusMessage& message, const QDBusConnection& bus)
    {
        bus.send(message.createErrorReply(QDBusError::Failed, QStringLiteral("busy")));
        return true;
    }

    QDBusConnection bus_;
};

using Outcome = InputMethodSwitch::Outcome;

// The request's outcome once it comes; nothing where none came in time.
std::optional<Outcome> outcomeOf(const InputMethodSwitch& request, int ms = 5000)
{
    return QTest::qWaitFor([&request] { return request.outcome().has_value(); }, ms)
               ? request.outcome()
               : std::nullopt;
}

}  // namespace

class TestIBusFailures : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void usersEnginesReadAgainAfterAFailure();
    void putBackTriedAgainAfterAFailure();

private:
    PrivateBus bus_;
    QString address_;
    std::unique_ptr<FakeIBus> fake_;
    std::unique_ptr<InputMethodFramework> framework_;
};

void TestIBusFailures::initTestCase()
{
    registerIBusTypes();
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        QSKIP("needs dbus-daemon for a private bus");
    const bool started = bus_.start();
    if (!started && inkstat::test::RunsEmulated)
        QSKIP(inkstat::test::EmulatedStartSkip);
    QVERIFY(started);
    address_ = bus_.address();
}

void TestIBusFailures::init()
{
    QDBusConnection bus = QDBusConnection::connectToBus(address_, QStringLiteral("fake-ibus"));
    QVERIFY(bus.isConnected());
    fake_ = std::make_unique<FakeIBus>(bus);
    QVERIFY(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/IBus"), fake_.get(),
                                      QDBusConnection::SubPath));
    QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.IBus")));
    QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.IBus.Config")));
}

void TestIBusFailures::cleanup()
{
    framework_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-ibus"));
    fake_.reset();
}

// The configuration service busy as the program starts: English (US) alone
// meanwhile, as IBus's panel shows where nothing is chosen, then the
// user's engines once a read succeeds.
void TestIBusFailures::usersEnginesReadAgainAfterAFailure()
{
    fake_->failingReads = 2;
    framework_ = makeIBusFramework({{}, address_}, IBusTyping::ThroughCompositor);
    QTRY_VERIFY(framework_->isReady());
    QTRY_VERIFY(framework_->hasEnabled(Wubaxiami));
    // The plain layout among them.
    const auto request = framework_->switchTo(QString());
    QCOMPARE(outcomeOf(*request), Outcome::Switched);
    QCOMPARE(fake_->engine, User);
}

// The put-back of the user's engine fails as the window loses the keyboard:
// it is tried again until it lands.
void TestIBusFailures::putBackTriedAgainAfterAFailure()
{
    framework_ = makeIBusFramework({{}, address_}, IBusTyping::ThroughCompositor);
    QTRY_VERIFY(framework_->hasEnabled(Wubaxiami));
    framework_->windowActivated();
    const auto request = framework_->switchTo(Wubaxiami);
    QCOMPARE(outcomeOf(*request), Outcome::Switched);
    QCOMPARE(fake_->engine, Table);
    fake_->failingSets = 2;
    framework_->windowDeactivated();
    QTRY_COMPARE(fake_->engine, User);
    QCOMPARE(fake_->sets, (QStringList{Table, User}));
}

QTEST_MAIN(TestIBusFailures)
#include "tst_ibusfailures.moc"
