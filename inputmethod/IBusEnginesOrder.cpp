#include "inputmethod/IBusEnginesOrder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <utility>
#include <vector>

#include <dlfcn.h>

namespace {

const char* const Schema = "org.freedesktop.ibus.general";
const char* const OrderKey = "engines-order";
// The panel writes its order a moment after the daemon announces the engine.
constexpr int ExitWaitMs = 500;

QStringList movedToFront(QStringList order, const QString& engine)
{
    const qsizetype at = order.indexOf(engine);
    if (at > 0)
        order.move(at, 0);
    return order;
}

}  // namespace

// GIO's GSettings, taken from the library that GLib installs beside itself
// (GLib's stable C interface), as GnomeInputSources does. The handler runs
// on the thread that made the settings, in GLib's default main context: Qt's
// event loop.
class IBusEnginesOrder::Settings {
public:
    static std::unique_ptr<Settings> open(IBusEnginesOrder* owner)
    {
        auto settings = std::unique_ptr<Settings>(new Settings(owner));
        if (!settings->settings_)
            return nullptr;
        return settings;
    }

    ~Settings()
    {
        disconnect_(settings_, handler_);
        unref_(settings_);
    }

    QStringList read() const
    {
        QStringList order;
        char** names = getStrv_(settings_, OrderKey);
        if (!names)
            return order;
        for (char** name = names; *name; ++name)
            order << QString::fromUtf8(*name);
        strfreev_(names);
        return order;
    }

    void write(const QStringList& order)
    {
        QList<QByteArray> names;
        for (const QString& name : order)
            names << name.toUtf8();
        std::vector<const char*> pointers;
        for (const QByteArray& name : names)
            pointers.push_back(name.constData());
        pointers.push_back(nullptr);
        setStrv_(settings_, OrderKey, pointers.data());
        // Written through before the program may end.
        sync_();
    }

private:
    explicit Settings(IBusEnginesOrder* owner)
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
        if (hasKey_(schema, OrderKey) != 0)
            settings_ = newFull_(schema, nullptr, nullptr);
        schemaUnref_(schema);
        if (!settings_)
            return;
        handler_ = connect_(settings_, "changed::engines-order",
                            reinterpret_cast<void*>(&Settings::changed), owner, nullptr, 0);
    }

    static void changed(void*, const char*, void* owner)
    {
        static_cast<IBusEnginesOrder*>(owner)->check();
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
               take(newFull_, "g_settings_new_full") && take(getStrv_, "g_settings_get_strv") &&
               take(setStrv_, "g_settings_set_strv") && take(sync_, "g_settings_sync") &&
               take(strfreev_, "g_strfreev") && take(connect_, "g_signal_connect_data") &&
               take(disconnect_, "g_signal_handler_disconnect") && take(unref_, "g_object_unref");
    }

    void* library_ = nullptr;
    void* settings_ = nullptr;
    unsigned long handler_ = 0;

    void* (*defaultSource_)() = nullptr;
    void* (*lookup_)(void*, const char*, int) = nullptr;
    int (*hasKey_)(void*, const char*) = nullptr;
    void (*schemaUnref_)(void*) = nullptr;
    void* (*newFull_)(void*, void*, const char*) = nullptr;
    char** (*getStrv_)(void*, const char*) = nullptr;
    int (*setStrv_)(void*, const char*, const char* const*) = nullptr;
    void (*sync_)() = nullptr;
    void (*strfreev_)(char**) = nullptr;
    unsigned long (*connect_)(void*, const char*, void*, void*, void*, int) = nullptr;
    void (*disconnect_)(void*, unsigned long) = nullptr;
    void (*unref_)(void*) = nullptr;
};

IBusEnginesOrder::IBusEnginesOrder() : settings_(Settings::open(this)) {}

IBusEnginesOrder::~IBusEnginesOrder() = default;

void IBusEnginesOrder::visitBegins()
{
    if (!settings_)
        return;
    ended_ = false;
    const QStringList now = settings_->read();
    // Changed by the user since: theirs is the order now.
    if (before_ && now != moved_)
        before_.reset();
    if (!before_ && !now.isEmpty()) {
        before_ = now;
        moved_ = now;
    }
}

void IBusEnginesOrder::announced(const QString& engine)
{
    if (before_)
        moved_ = movedToFront(moved_, engine);
}

void IBusEnginesOrder::visitEnds(const QString& user)
{
    if (!before_)
        return;
    user_ = user;
    ended_ = true;
    check();
}

void IBusEnginesOrder::check()
{
    if (!settings_ || !before_ || !ended_)
        return;
    const QStringList now = settings_->read();
    if (now == *before_) {
        before_.reset();
        return;
    }
    // Only once the panel has moved the user's engine back to the front:
    // written before that, the order would be moved again from the panel's
    // own copy of it.
    if (now != moved_ || now.value(0) != user_)
        return;
    const QStringList order = *std::exchange(before_, std::nullopt);
    settings_->write(order);
}

void IBusEnginesOrder::restoreBeforeExit(bool mayRunEvents)
{
    if (!settings_ || !before_ || !ended_)
        return;
    const QStringList expected = movedToFront(moved_, user_);
    if (mayRunEvents) {
        QElapsedTimer clock;
        clock.start();
        while (before_ && settings_->read() != expected && clock.elapsed() < ExitWaitMs) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
            QThread::msleep(5);
        }
    }
    if (!before_)
        return;
    moved_ = expected;
    check();
}

std::optional<QStringList> IBusEnginesOrder::now() const
{
    if (!settings_)
        return std::nullopt;
    return settings_->read();
}

QStringList IBusEnginesOrder::owedBack() const
{
    return before_.value_or(QStringList());
}

QStringList IBusEnginesOrder::movedWith(const QString& engine) const
{
    return before_ ? movedToFront(moved_, engine) : QStringList();
}

void IBusEnginesOrder::takeOver(const QStringList& before, const QString& user)
{
    if (!settings_ || before.isEmpty())
        return;
    // Before the first visit, or between visits, the order now is what the
    // earlier run's switches made; during one, the visit noted it as it
    // began.
    if (!before_ || ended_) {
        moved_ = settings_->read();
        user_ = user;
        ended_ = true;
    }
    before_ = before;
    check();
}
