#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class GioSettings;

// One of GNOME's input sources (org.gnome.desktop.input-sources sources):
// type "xkb" with a keyboard layout ("us", "de+neo"), or "ibus" with an IBus
// engine ("table:boshiamy").
struct GnomeInputSource {
    QString type;
    QString id;
};

// The user's IBus engines on GNOME, where the shell drives IBus and leaves
// IBus's own list empty: the engine the shell sets for a keyboard layout,
// then the engines of GNOME's ibus sources in their order, then those of
// IBus's own list (preload-engines) that are not among them. The shell sets
// xkb:us::eng for every xkb source and has mutter apply the layout itself;
// with no source at all it has a keyboard layout too.
QStringList gnomeUserEngines(const QList<GnomeInputSource>& sources,
                             const QStringList& preloadEngines);

// The IBus engine that the shell sets for a source: its own for an ibus
// source, xkb:us::eng for every layout; empty for a type it does not know.
QString gnomeSourceEngine(const GnomeInputSource& source);

// The engine of the shell's current source as GNOME's settings tell any
// client: the shell makes current the first of the sources used last
// (mru-sources, which it writes as the user picks one) that is still among
// the sources, else the first source, as it starts, as its daemon starts
// again and as the sources are edited. (The key `current` is there on
// GNOME 43 and 48 alike, but ignored and never written.) Empty where there
// is no source.
QString gnomeCurrentEngine(const QList<GnomeInputSource>& sources,
                           const QList<GnomeInputSource>& recent);

// GNOME's input sources as the user edits them, for as long as GNOME Shell
// runs on the session bus: the shell alone reads them and drives IBus from
// them. Read through GSettings (GioSettings: GIO, loaded where it is
// installed); its changes arrive through GLib's main loop, which is Qt's
// event loop on Linux.
class GnomeInputSources final : public QObject {
    Q_OBJECT

public:
    GnomeInputSources();
    ~GnomeInputSources() override;

    // Whether the shell runs and the sources can be read.
    bool active() const { return active_; }
    // The sources now; what it gives is what offers() compares with.
    QList<GnomeInputSource> sources();
    // Whether the engine of one of the ibus sources that sources() gave
    // last is still among the sources: GSettings reads the settings as they
    // are now, while the signal of an edit comes through the main loop and
    // the engines that it offers are read from IBus only after it, so that a
    // switch made meanwhile would turn on an engine that the user has just
    // taken away. Any other engine (a layout's, one of IBus's own list) is
    // left to the next read of the engines.
    bool offers(const QString& engine) const;
    // The user's engine where the daemon names `named` as the one on:
    // `named`, or, where the daemon has none (the shell's set of its source
    // failed, as it can while the daemon starts again) and the shell runs,
    // the engine of the shell's current source, which its top bar shows.
    QString usersEngine(const QString& named) const;
    // Whether the shell keeps one source for each window (per-window): it
    // then sets the engine of a window's source each time a window gets the
    // keyboard.
    bool perWindow() const;

Q_SIGNALS:
    // The shell started or stopped, or the user edited the sources.
    void changed();
    // The user picked a source (Super+Space, the top bar's menu): the IBus
    // engine that the shell sets for it. The shell then moves it to the
    // front of mru-sources, even where its engine was on already.
    void userChose(const QString& engine);

private:
    void shellFound(bool runs);
    void recentChanged();

    bool active_ = false;
    std::unique_ptr<GioSettings> settings_;
    QList<GnomeInputSource> given_;
};
