/*
 * Reads, writes and watches GSettings keys through GIO loaded at run time, so that without the
 * library open() merely returns null. Calls go through one table of function pointers, filled on
 * first use and shared by the process. The object keeps the schema beside the settings, so that
 * each read can check the key and its type first. Values arrive as owned references and are
 * released here once copied into Qt types.
 */
#include "inputmethod/GioSettings.h"

#include <QByteArray>
#include <QtGlobal>

#include <dlfcn.h>

#include <cstddef>
#include <optional>
#include <type_traits>

namespace {

// The calls of GIO (and of GLib's GVariant and GObject beneath it) in use,
// resolved once for the process.
struct Gio {
    // Typed by hand, with void* for GLib's objects: each signature must match the C function that
    // load() names for it, since dlsym checks nothing.
    void* (*defaultSource)() = nullptr;
    void* (*lookup)(void*, const char*, int) = nullptr;
    int (*hasKey)(void*, const char*) = nullptr;
    void (*schemaUnref)(void*) = nullptr;
    void* (*newFull)(void*, void*, const char*) = nullptr;
    void* (*getValue)(void*, const char*) = nullptr;
    int (*setStrv)(void*, const char*, const char* const*) = nullptr;
    void (*sync)() = nullptr;
    const char* (*typeString)(void*) = nullptr;
    size_t (*nChildren)(void*) = nullptr;
    void* (*childValue)(void*, size_t) = nullptr;
    const char* (*getString)(void*, size_t*) = nullptr;
    int (*getBoolean)(void*) = nullptr;
    void (*variantUnref)(void*) = nullptr;
    unsigned long (*connect)(void*, const char*, void*, void*, void*, int) = nullptr;
    void (*disconnect)(void*, unsigned long) = nullptr;
    void (*unref)(void*) = nullptr;
};

std::optional<Gio> load()
{
    // Never closed: GLib's types and GIO's threads cannot be unloaded.
    void* library = ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library)
        return std::nullopt;
    Gio gio;
    const auto take = [library](auto& function, const char* name) {
        function =
            reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
        return function != nullptr;
    };
    // All or nothing: one symbol not found fails the load, so callers never need to test a single
    // pointer for null.
    const bool all =
        take(gio.defaultSource, "g_settings_schema_source_get_default") &&
        take(gio.lookup, "g_settings_schema_source_lookup") &&
        take(gio.hasKey, "g_settings_schema_has_key") &&
        take(gio.schemaUnref, "g_settings_schema_unref") &&
        take(gio.newFull, "g_settings_new_full") && take(gio.getValue, "g_settings_get_value") &&
        take(gio.setStrv, "g_settings_set_strv") && take(gio.sync, "g_settings_sync") &&
        take(gio.typeString, "g_variant_get_type_string") &&
        take(gio.nChildren, "g_variant_n_children") &&
        take(gio.childValue, "g_variant_get_child_value") &&
        take(gio.getString, "g_variant_get_string") &&
        take(gio.getBoolean, "g_variant_get_boolean") &&
        take(gio.variantUnref, "g_variant_unref") && take(gio.connect, "g_signal_connect_data") &&
        take(gio.disconnect, "g_signal_handler_disconnect") && take(gio.unref, "g_object_unref");
    if (!all)
        return std::nullopt;
    return gio;
}

const Gio* gio()
{
    // Runs load() once, even with several threads calling; a failure is kept too and not tried
    // again.
    static const std::optional<Gio> loaded = load();
    return loaded ? &*loaded : nullptr;
}

QString childString(void* value, size_t index)
{
    // The child is a new reference and owns the string's bytes, so the text is copied before the
    // release.
    void* child = gio()->childValue(value, index);
    const QString text = QString::fromUtf8(gio()->getString(child, nullptr));
    gio()->variantUnref(child);
    return text;
}

}  // namespace

// GLib holds the bare address of a Watch as the handler's data, so each sits on the heap and stays
// put while watches_ grows.
struct GioSettings::Watch {
    static void changed(void*, const char*, void* watch) { static_cast<Watch*>(watch)->call(); }

    std::function<void()> call;
    unsigned long handler = 0;
};

std::unique_ptr<GioSettings> GioSettings::open(const char* schema,
                                               std::initializer_list<const char*> keys)
{
    if (!gio())
        return nullptr;
    void* source = gio()->defaultSource();
    if (!source)
        return nullptr;
    // Looked up first because GLib aborts the program when settings are made for a schema that is
    // not installed. The 1 searches the parent sources too.
    void* found = gio()->lookup(source, schema, 1);
    if (!found)
        return nullptr;
    for (const char* key : keys) {
        if (gio()->hasKey(found, key) == 0) {
            gio()->schemaUnref(found);
            return nullptr;
        }
    }
    void* settings = gio()->newFull(found, nullptr, nullptr);
    if (!settings) {
        gio()->schemaUnref(found);
        return nullptr;
    }
    // Both references pass to the object, whose destructor gives them back; the failing paths
    // above release the schema themselves.
    return std::unique_ptr<GioSettings>(new GioSettings(found, settings));
}

GioSettings::GioSettings(void* schema, void* settings) : schema_(schema), settings_(settings) {}

GioSettings::~GioSettings()
{
    // Handlers go before the settings: GIO may hold a reference of its own, and a later signal
    // would then reach a freed Watch.
    for (const std::unique_ptr<Watch>& watch : watches_)
        gio()->disconnect(settings_, watch->handler);
    gio()->unref(settings_);
    gio()->schemaUnref(schema_);
}

void* GioSettings::value(const char* key, const char* type) const
{
    // GLib aborts on reading a key that the schema lacks, so this covers keys that open() was not
    // asked to check. A value returned from here is the caller's to unref.
    if (gio()->hasKey(schema_, key) == 0)
        return nullptr;
    void* value = gio()->getValue(settings_, key);
    if (value && qstrcmp(gio()->typeString(value), type) != 0) {
        gio()->variantUnref(value);
        return nullptr;
    }
    return value;
}

bool GioSettings::boolean(const char* key) const
{
    void* value = this->value(key, "b");
    // A missing key, or one of another type, reads as false here and as an empty list in the
    // readers below.
    if (!value)
        return false;
    const bool on = gio()->getBoolean(value) != 0;
    gio()->variantUnref(value);
    return on;
}

QStringList GioSettings::strings(const char* key) const
{
    QStringList strings;
    void* value = this->value(key, "as");
    if (!value)
        return strings;
    const size_t count = gio()->nChildren(value);
    for (size_t i = 0; i < count; ++i)
        strings << childString(value, i);
    gio()->variantUnref(value);
    return strings;
}

QList<std::pair<QString, QString>> GioSettings::stringPairs(const char* key) const
{
    QList<std::pair<QString, QString>> pairs;
    void* value = this->value(key, "a(ss)");
    if (!value)
        return pairs;
    // With [('xkb', 'us'), ('ibus', 'anthy')] the count is 2, and each child is itself a tuple
    // whose strings are children 0 and 1.
    const size_t count = gio()->nChildren(value);
    for (size_t i = 0; i < count; ++i) {
        void* pair = gio()->childValue(value, i);
        pairs.append({childString(pair, 0), childString(pair, 1)});
        gio()->variantUnref(pair);
    }
    gio()->variantUnref(value);
    return pairs;
}

void GioSettings::setStrings(const char* key, const QStringList& value)
{
    // GSettings refuses, with a critical warning, a value of another type.
    void* before = this->value(key, "as");
    if (!before)
        return;
    gio()->variantUnref(before);
    QList<QByteArray> names;
    for (const QString& name : value)
        names << name.toUtf8();
    // These point into the byte arrays in names, which must therefore be complete by now and
    // outlive the call.
    std::vector<const char*> pointers;
    for (const QByteArray& name : names)
        pointers.push_back(name.constData());
    // The null ends the array for GLib; an empty list leaves just this null and stores an empty
    // array.
    pointers.push_back(nullptr);
    gio()->setStrv(settings_, key, pointers.data());
    // Writes are otherwise handed on asynchronously; this blocks until they are through, so that
    // they survive an exit right after.
    gio()->sync();
}

void GioSettings::watch(const char* key, std::function<void()> changed)
{
    auto watch = std::make_unique<Watch>();
    watch->call = std::move(changed);
    // The detail after "::" limits the signal to one key, as in "changed::sources".
    const QByteArray signal = QByteArrayLiteral("changed::") + key;
    watch->handler =
        gio()->connect(settings_, signal.constData(), reinterpret_cast<void*>(&Watch::changed),
                       watch.get(), nullptr, 0);
    watches_.push_back(std::move(watch));
}
