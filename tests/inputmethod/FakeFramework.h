#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "inputmethod/Clock.h"
#include "inputmethod/InputMethodFramework.h"

// A framework of the test's own, with 嘸蝦米 enabled or not. It writes what
// it is asked into a log that the test keeps: "嘸蝦米" or "plain" for each
// switch asked, "activated", "deactivated" and "restored" for the window's
// keyboard and the exit. Its modes:
// - ready later: not ready until becomeReady();
// - loses the first N switches: those fail, leaving on the input method that
//   was on before, as a framework asked before the window's context took
//   them;
// - answers late: a switch does nothing until answer(), which carries out
//   each one held, in order, whose request is still there ("applied 嘸蝦米"
//   in the log), and drops the others ("dropped 嘸蝦米");
// - plain keys pass: the fields take their keys past it while a switch to
//   the plain layout is on its way;
// - talks as it goes: its destructor says that the offer changed and
//   reports the requests still held, as a careless framework would while it
//   closes.
class FakeFramework final : public InputMethodFramework {
public:
    struct Modes {
        bool hasPreferred = true;
        bool readyLater = false;
        int losesFirst = 0;
        bool answersLate = false;
        bool actsOnFocusedContext = false;
        bool talksAsItGoes = false;
        bool plainKeysPass = false;
    };

    FakeFramework(QStringList* log, Modes modes)
        : log_(log), modes_(modes), ready_(!modes.readyLater)
    {
    }

    ~FakeFramework() override
    {
        if (!modes_.talksAsItGoes)
            return;
        Q_EMIT offerChanged();
        for (const auto& [name, request] : held_)
            if (request)
                request->finish(InputMethodSwitch::Outcome::Failed);
    }

    void becomeReady()
    {
        ready_ = true;
        Q_EMIT offerChanged();
    }

    // The user enables or disables the preferred input method.
    void offer(bool hasPreferred)
    {
        modes_.hasPreferred = hasPreferred;
        Q_EMIT offerChanged();
    }

    void answer()
    {
        const auto held = std::move(held_);
        held_.clear();
        for (const auto& [name, request] : held) {
            if (request) {
                log_->append(QStringLiteral("applied ") + shown(name));
                on_ = name;
                request->finish(InputMethodSwitch::Outcome::Switched);
            } else {
                log_->append(QStringLiteral("dropped ") + shown(name));
            }
        }
    }

    QString on() const { return on_; }

    bool isReady() const override { return ready_; }
    bool hasEnabled(const QString& name) const override
    {
        return modes_.hasPreferred && name == QStringLiteral("嘸蝦米");
    }
    bool actsOnFocusedContext() const override { return modes_.actsOnFocusedContext; }
    bool plainKeysPassWhileSwitching() const override { return modes_.plainKeysPass; }
    std::unique_ptr<InputMethodSwitch> switchTo(const QString& name) override
    {
        auto request = std::make_unique<InputMethodSwitch>(name);
        receive(request.get());
        return request;
    }
    void windowActivated() override { log_->append(QStringLiteral("activated")); }
    void windowDeactivated() override { log_->append(QStringLiteral("deactivated")); }
    void restoreBeforeExit(QDeadlineTimer) override { log_->append(QStringLiteral("restored")); }

private:
    static QString shown(const QString& name)
    {
        return name.isEmpty() ? QStringLiteral("plain") : name;
    }

    void receive(InputMethodSwitch* request)
    {
        const QString name = request->name();
        log_->append(shown(name));
        if (modes_.answersLate) {
            held_.emplace_back(name, request);
            return;
        }
        if (modes_.losesFirst > 0) {
            --modes_.losesFirst;
            request->finish(on_ == name ? InputMethodSwitch::Outcome::Switched
                                        : InputMethodSwitch::Outcome::Failed);
            return;
        }
        on_ = name;
        request->finish(InputMethodSwitch::Outcome::Switched);
    }

    QStringList* log_;
    Modes modes_;
    bool ready_;
    QString on_;
    std::vector<std::pair<QString, QPointer<InputMethodSwitch>>> held_;
};

// A clock that moves only when the test moves it.
class ManualClock final : public Clock {
public:
    std::unique_ptr<Alarm> after(std::chrono::milliseconds delay,
                                 std::function<void()> ring) override
    {
        const int id = nextId_++;
        alarms_->emplace(id, Set{now_ + delay, std::move(ring)});
        return std::make_unique<ManualAlarm>(alarms_, id);
    }

    // Rings, in their order, the alarms that fall due by then, those that
    // the rings set among them.
    void advance(std::chrono::milliseconds by)
    {
        const std::chrono::milliseconds until = now_ + by;
        for (;;) {
            auto due = alarms_->end();
            for (auto it = alarms_->begin(); it != alarms_->end(); ++it)
                if (it->second.at <= until && (due == alarms_->end() || it->second.at < due->second.at))
                    due = it;
            if (due == alarms_->end())
                break;
            now_ = due->second.at;
            auto ring = std::move(due->second.ring);
            alarms_->erase(due);
            ring();
        }
        now_ = until;
    }

    // Whether an alarm is still set.
    bool hasAlarms() const { return !alarms_->empty(); }

private:
    struct Set {
        std::chrono::milliseconds at;
        std::function<void()> ring;
    };
    using Alarms = std::map<int, Set>;

    class ManualAlarm final : public Alarm {
    public:
        ManualAlarm(std::shared_ptr<Alarms> alarms, int id) : alarms_(std::move(alarms)), id_(id) {}
        ~ManualAlarm() override { alarms_->erase(id_); }

    private:
        std::shared_ptr<Alarms> alarms_;
        int id_;
    };

    std::shared_ptr<Alarms> alarms_ = std::make_shared<Alarms>();
    std::chrono::milliseconds now_{0};
    int nextId_ = 0;
};
