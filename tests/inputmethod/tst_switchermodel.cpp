// The switcher against a model of what each field, the user's other program
// and the user's own choice must have, on random timelines made from a seed:
// focus moves, two windows and another program taking the keyboard, answers
// that come late, are lost, fail or arrive out of order, a framework that
// stops, stalls, restarts or starts only later, the user's own switches of
// input method and of group, and the program's end in any of those states.
//
// The framework is a fake of the test's own with one input method on for the
// whole session, as IBus has it: what the window's fields show is what the
// user's other program shows once it has the keyboard. Each instance of it
// answers only what was asked of it; one that stops takes its questions with
// it, and the next one starts with the user's own input method. After each
// step every answer that is due is delivered and every retry has run; the
// session is then checked against the model:
// - a field of the eight shows 嘸蝦米 where the user's group has it, else the
//   plain layout, unless the user switched by hand in the eight since the
//   focus came into them;
// - any other control shows the plain layout or the user's own choice, never
//   what the program asked for in the eight;
// - the other program, and the session after the program's end, show the
//   user's own choice: the last one the user made, or the one the user had.
// A divergence is shrunk to the shortest timeline that still shows it, and
// printed one step a line, with the same timeline as a line for the
// regression table below.
//
// INKSTAT_MODEL_TIMELINES sets how many seeded timelines to run (the default
// run takes 5,000), INKSTAT_MODEL_FIRST_SEED the first seed.

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "FakeFramework.h"
#include "ModelTimeline.h"
#include "inputmethod/InputMethodSwitcher.h"
#include "ui/Unit1.h"

using namespace std::chrono_literals;

namespace {

using namespace model;

class Session;

// The framework as one window's program sees it: it asks the session, and
// what the session answers comes back as the outcome of the switch's
// request. Like the
// frameworks' own layers it notes the user's input method that its first
// switch replaced, and puts it back as the window loses the keyboard and as
// the program ends, unless the user has chosen since.
class ModelFramework final : public InputMethodFramework {
public:
    ModelFramework(Session& session, QWidget* window, bool focusedContext)
        : session_(session), window_(window), focusedContext_(focusedContext)
    {
    }

    bool isReady() const override;
    bool hasEnabled(const QString& name) const override;
    bool actsOnFocusedContext() const override { return focusedContext_; }
    std::unique_ptr<InputMethodSwitch> switchTo(const QString& name) override
    {
        auto request = std::make_unique<InputMethodSwitch>(name);
        ask(name.isEmpty() ? Plain : name, request.get());
        return request;
    }
    void windowActivated() override
    {
        owed_.reset();
        set_.clear();
    }
    void windowDeactivated() override { putBack(); }
    void restoreBeforeExit(QDeadlineTimer) override { putBack(); }

    // From the session.
    void offerRead(int instance)
    {
        readyIn_ = instance;
        Q_EMIT offerChanged();
    }
    void stopped()
    {
        owed_.reset();
        set_.clear();
        if (readyIn_ >= 0) {
            readyIn_ = -1;
            Q_EMIT offerChanged();
        }
    }
    void groupSwitched()
    {
        userChose();
        if (isReady())
            Q_EMIT offerChanged();
    }
    void userChose()
    {
        owed_.reset();
        set_.clear();
    }
    void switched(const QString& before, const QString& target)
    {
        if (!owed_ && before != target)
            owed_ = before;
        set_ = target;
    }
private:
    void ask(const QString& target, InputMethodSwitch* request);
    void putBack();

    Session& session_;
    QPointer<QWidget> window_;
    const bool focusedContext_;
    int readyIn_ = -1;
    // The user's input method that the window's switches replaced, and what
    // they set last.
    std::optional<QString> owed_;
    QString set_;
};

struct Call {
    enum Kind { Switch, PutBack, OfferRead } kind = Switch;
    QPointer<ModelFramework> client;
    int instance = 0;
    QString target;
    // For a put-back: what the window set, which it replaces only.
    QString replacing;
    // For a switch: its request, gone once the window no longer asks it.
    QPointer<InputMethodSwitch> request;
    Fate fate = Fate::Answered;
    int madeAt = 0;
    int dueAt = 0;
};

// The framework's side: one input method on for the whole session.
class Session {
public:
    explicit Session(const Start& start) : engine(start.userChoice), offered(start.offered) {}

    void start()
    {
        running = true;
        stalled = false;
        ++instance;
        for (ModelFramework* client : clients)
            calls.push_back({Call::OfferRead, client, instance, {}, {}, {}, Fate::Answered, step,
                             step});
    }

    void stop()
    {
        running = false;
        stalled = false;
        calls.clear();
        // The next one starts with the user's own choice.
        engine = userChoice;
        for (ModelFramework* client : clients)
            if (client)
                client->stopped();
    }

    void pick(const QString& name)
    {
        engine = userChoice = name;
        for (ModelFramework* client : clients)
            if (client)
                client->userChose();
    }

    void switchGroup()
    {
        offered = !offered;
        engine = userChoice = Plain;
        for (ModelFramework* client : clients)
            if (client)
                client->groupSwitched();
    }

    void ask(ModelFramework* client, const QString& target, InputMethodSwitch* request)
    {
        Fate fate = Fate::Answered;
        if (!fates.empty()) {
            fate = fates.front();
            fates.pop_front();
        }
        if (late)
            fate = Fate::Late;
        calls.push_back({Call::Switch, client, instance, target, {}, request, fate, step,
                         fate == Fate::Late ? step + 1 : step});
    }

    void putBack(const QString& user, const QString& replacing, ModelFramework* client)
    {
        if (!running)
            return;
        if (stalled) {
            calls.push_back({Call::PutBack, client, instance, user, replacing, {}, Fate::Answered,
                             step, step});
            return;
        }
        if (engine == replacing)
            engine = user;
    }

    // Delivers one answer that is due: this step's own first, then those
    // held from before.
    bool deliverOne(bool evenHeld = false)
    {
        if (!running || stalled)
            return false;
        auto due = calls.end();
        for (auto it = calls.begin(); it != calls.end(); ++it) {
            if (it->dueAt > step && !evenHeld)
                continue;
            if (it->madeAt == step) {
                due = it;
                break;
            }
            if (due == calls.end())
                due = it;
        }
        if (due == calls.end())
            return false;
        Call call = std::move(*due);
        calls.erase(due);
        deliver(call);
        return true;
    }

    bool holdsAnswers() const { return !calls.empty(); }

    bool running = false;
    bool stalled = false;
    int instance = 0;
    // What the session has on now.
    QString engine;
    QString userChoice = engine;
    bool offered = true;
    std::vector<QPointer<ModelFramework>> clients;
    std::deque<Call> calls;
    std::deque<Fate> fates;
    bool late = false;
    int step = 0;
    QStringList faults;

private:
    void deliver(const Call& call)
    {
        if (call.instance != instance)
            return;
        switch (call.kind) {
        case Call::OfferRead:
            if (call.client)
                call.client->offerRead(instance);
            return;
        case Call::PutBack:
            if (engine == call.replacing)
                engine = call.target;
            return;
        case Call::Switch:
            break;
        }
        // The framework's layer goes on only while the question is still
        // the window's.
        if (!call.client || !call.request)
            return;
        switch (call.fate) {
        case Fate::Lost:
            call.request->finish(engine == call.target ? InputMethodSwitch::Outcome::Switched
                                                       : InputMethodSwitch::Outcome::Failed);
            return;
        case Fate::Failed:
            call.request->finish(InputMethodSwitch::Outcome::Failed);
            return;
        case Fate::Answered:
        case Fate::Late:
            break;
        }
        call.client->switched(engine, call.target);
        engine = call.target;
        call.request->finish(InputMethodSwitch::Outcome::Switched);
    }
};

bool ModelFramework::isReady() const
{
    return session_.running && readyIn_ == session_.instance;
}

bool ModelFramework::hasEnabled(const QString& name) const
{
    return isReady() && name == Boshiamy && session_.offered;
}

void ModelFramework::ask(const QString& target, InputMethodSwitch* request)
{
    if (!window_ || !window_->isActiveWindow())
        session_.faults << QStringLiteral("%1 asked while the window did not have the keyboard")
                               .arg(target);
    session_.ask(this, target, request);
}

void ModelFramework::putBack()
{
    if (owed_)
        session_.putBack(*owed_, set_, this);
    owed_.reset();
    set_.clear();
}

// What the model says must be on, step by step.
struct Model {
    explicit Model(const Start& start) : userChoice(start.userChoice), offered(start.offered)
    {
        focus[0] = start.focus[0];
        focus[1] = start.focus[1];
    }

    QString preferredInEight() const { return offered ? Boshiamy : Plain; }
    void enteredEight(int window) { eight[window] = preferredInEight(); }

    QString userChoice;
    bool offered;
    int active = OtherProgram;
    QString focus[2];
    // What a field of the eight must show in each window while it has the
    // keyboard.
    QString eight[2];
};

// The program's two windows, each with a switcher of its own as two runs of
// the program would have, and the other program.
class Windows {
public:
    Windows()
    {
        other.setWindowTitle(QStringLiteral("another program"));
        other.show();
        for (auto& form : forms)
            form.show();
    }

    static bool activate(QWidget& window)
    {
        window.activateWindow();
        for (int pass = 0; pass < 100 && !window.isActiveWindow(); ++pass)
            QCoreApplication::processEvents();
        return window.isActiveWindow();
    }

    QWidget other;
    TForm1 forms[2];
};

class Run {
public:
    Run(Windows& windows, const Timeline& timeline)
        : windows_(windows), timeline_(timeline), session_(timeline.start), model_(timeline.start)
    {
    }

    ~Run()
    {
        for (auto& switcher : switchers_)
            delete switcher;
    }

    // The divergence, or nothing where the run follows the model.
    QString divergence()
    {
        if (!Windows::activate(windows_.other))
            return QStringLiteral("the other program did not get the keyboard");
        for (int window = 0; window < 2; ++window) {
            windows_.forms[window].findChild<QWidget*>(timeline_.start.focus[window])->setFocus();
            auto framework = std::make_unique<ModelFramework>(session_, &windows_.forms[window],
                                                              timeline_.start.focusedContext);
            session_.clients.push_back(framework.get());
            switchers_[window] = new InputMethodSwitcher(&windows_.forms[window],
                                                         std::move(framework), {&clock_, [] {}});
        }
        session_.step = -1;
        if (timeline_.start.running)
            session_.start();
        settle();
        for (std::size_t i = 0; i < timeline_.steps.size(); ++i) {
            const Step& step = timeline_.steps[i];
            session_.step = static_cast<int>(i);
            if (step.fate == Fate::Lost || step.fate == Fate::Failed)
                session_.fates.assign(step.count, step.fate);
            session_.late = step.fate == Fate::Late;
            if (step.what == Do::Quit)
                return quit();
            if (QString failed = perform(step); !failed.isEmpty())
                return failed;
            settle();
            session_.fates.clear();
            session_.late = false;
            if (!session_.faults.isEmpty())
                return session_.faults.join(QStringLiteral("; "));
            if (QString diverged = check(); !diverged.isEmpty())
                return diverged;
        }
        return {};
    }

private:
    void settle()
    {
        for (int pass = 0; pass < 10000; ++pass) {
            if (session_.deliverOne())
                continue;
            if (!clock_.hasAlarms())
                break;
            clock_.advance(100ms);
        }
    }

    void flush()
    {
        while (session_.deliverOne(true)) {
        }
        settle();
    }

    QString perform(const Step& step)
    {
        const bool reachable = session_.running && !session_.stalled;
        switch (step.what) {
        case Do::Activate: {
            if (model_.active == step.window)
                return {};
            model_.active = step.window;
            QWidget& window =
                step.window == OtherProgram ? windows_.other : windows_.forms[step.window];
            if (step.window != OtherProgram && inEight(model_.focus[step.window]))
                model_.enteredEight(step.window);
            if (!Windows::activate(window))
                return windowName(step.window) + QStringLiteral(" did not get the keyboard");
            return {};
        }
        case Do::Focus: {
            const QString left = model_.focus[step.window];
            model_.focus[step.window] = step.name;
            if (model_.active == step.window && inEight(step.name) && !inEight(left))
                model_.enteredEight(step.window);
            QWidget* control = windows_.forms[step.window].findChild<QWidget*>(step.name);
            control->setFocus(Qt::TabFocusReason);
            if (windows_.forms[step.window].focusWidget() != control)
                return step.name + QStringLiteral(" did not get the focus");
            return {};
        }
        case Do::Pick:
            // The user waits to see what is on, and switches only with a
            // framework that answers.
            if (!reachable)
                return {};
            flush();
            session_.pick(step.name);
            model_.userChoice = step.name;
            if (model_.active != OtherProgram)
                model_.eight[model_.active] = step.name;
            return {};
        case Do::SwitchGroup:
            if (!reachable)
                return {};
            flush();
            session_.switchGroup();
            model_.offered = !model_.offered;
            model_.userChoice = Plain;
            if (model_.active != OtherProgram)
                model_.enteredEight(model_.active);
            return {};
        case Do::Stop:
            if (session_.running)
                session_.stop();
            return {};
        case Do::Restart:
            if (session_.running)
                session_.stop();
            [[fallthrough]];
        case Do::Start:
            if (!session_.running) {
                session_.start();
                if (model_.active != OtherProgram)
                    model_.enteredEight(model_.active);
            }
            return {};
        case Do::Stall:
            if (session_.running)
                session_.stalled = true;
            return {};
        case Do::Continue:
            session_.stalled = false;
            return {};
        case Do::Quit:
            break;
        }
        return {};
    }

    QString check() const
    {
        if (!session_.running || session_.stalled || session_.holdsAnswers())
            return {};
        const QString& on = session_.engine;
        if (model_.active == OtherProgram) {
            if (on != model_.userChoice)
                return QStringLiteral("the other program has %1, the user's own choice is %2")
                    .arg(on, model_.userChoice);
            return {};
        }
        const int window = model_.active;
        const QString& focus = model_.focus[window];
        if (inEight(focus)) {
            if (on != model_.eight[window])
                return QStringLiteral("%1's %2 has %3, the model wants %4")
                    .arg(windowName(window), focus, on, model_.eight[window]);
        } else if (on != Plain && on != model_.userChoice) {
            return QStringLiteral("%1's %2 has %3, the model wants %4 or the user's own %5")
                .arg(windowName(window), focus, on, Plain, model_.userChoice);
        }
        return {};
    }

    QString quit()
    {
        // The application's end, as its event loop ends it.
        QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection);
        for (auto& switcher : switchers_)
            delete switcher;
        if (!session_.faults.isEmpty())
            return session_.faults.join(QStringLiteral("; "));
        // What the program sent before it ended still reaches the framework.
        session_.stalled = false;
        flush();
        if (session_.running && session_.engine != model_.userChoice)
            return QStringLiteral("after the end the session has %1, the user's own choice is %2")
                .arg(session_.engine, model_.userChoice);
        return {};
    }

    Windows& windows_;
    const Timeline& timeline_;
    ManualClock clock_;
    Session session_;
    Model model_;
    QPointer<InputMethodSwitcher> switchers_[2];
};

QString divergence(Windows& windows, const Timeline& timeline)
{
    return Run(windows, timeline).divergence();
}

}  // namespace

class TestSwitcherModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void timelinesFound_data();
    void timelinesFound();
    void randomTimelines();

private:
    std::unique_ptr<Windows> windows_;
};

void TestSwitcherModel::initTestCase()
{
    windows_ = std::make_unique<Windows>();
    QVERIFY(Windows::activate(windows_->other));
}

// The shortest timelines that the model found diverging, each kept.
void TestSwitcherModel::timelinesFound_data()
{
    QTest::addColumn<QString>("timeline");
    QTest::newRow("a restart under Edit1: the new framework is asked again")
        << "user keyboard-us running offered Edit1 Button1 session; activate 1; restart";
    QTest::newRow("a move within the eight while it was stopped: asked as anew")
        << "user chewing running unoffered Edit8 Button1 context; activate 1; stop; "
           "focus 1 Edit3; restart";
}

void TestSwitcherModel::timelinesFound()
{
    QFETCH(QString, timeline);
    const std::optional<Timeline> parsed = parse(timeline);
    QVERIFY(parsed);
    const QString diverged = divergence(*windows_, *parsed);
    if (!diverged.isEmpty())
        QFAIL(qPrintable(report(*parsed, QStringLiteral("diverges:"), diverged)));
}

void TestSwitcherModel::randomTimelines()
{
    const quint64 count = fromEnvironment("INKSTAT_MODEL_TIMELINES", 5000);
    const quint64 first = fromEnvironment("INKSTAT_MODEL_FIRST_SEED", 1);
    for (quint64 seed = first; seed < first + count; ++seed) {
        const Timeline timeline = generate(seed);
        if (divergence(*windows_, timeline).isEmpty())
            continue;
        const Timeline shrunk = shrink(timeline, [this](const Timeline& shorter) {
            return !divergence(*windows_, shorter).isEmpty();
        });
        QFAIL(qPrintable(report(shrunk,
                                QStringLiteral("seed %1 diverges, shrunk from %2 steps to %3:")
                                    .arg(seed)
                                    .arg(timeline.steps.size())
                                    .arg(shrunk.steps.size()),
                                divergence(*windows_, shrunk))));
    }
}

QTEST_MAIN(TestSwitcherModel)
#include "tst_switchermodel.moc"
