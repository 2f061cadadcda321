/*
 * Makes, writes down, reads back and cuts short scripted sequences of window, input method and
 * framework events. A Timeline is a Start followed by its Steps: generate() draws one from a seed,
 * and parse() reads one from a row. The caller plays and judges a timeline itself, handing
 * shrink() a function that tells whether a given one diverges. report() then shows the result in
 * words through describe() and as a row through encode(), which parse() can read again. Nothing is
 * kept between calls, so a row or a seed is all that a timeline needs to be made again.
 */
#pragma once

// The timelines of the switcher's model tests, shared by every level: what
// happens in them, the form of a timeline as one line (a row of a
// regression table), the seeded generator, and the shrinker that cuts a
// diverging timeline down to its shortest.

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <random>
#include <vector>

namespace model {

// These names stand as bare words in a row, so none may hold a space: parse() splits on it.
inline const QString Boshiamy = QStringLiteral("嘸蝦米");
inline const QString Plain = QStringLiteral("keyboard-us");
inline const QString Chewing = QStringLiteral("chewing");

// The order counts: inEight() goes by the index, and generate() draws by it, so a control moved or
// added changes what a seed yields.
inline const QStringList Controls{"Edit1", "Edit2", "Edit3", "Edit4",  "Edit5",  "Edit6",
                                  "Edit7", "Edit8", "Edit9", "Edit10", "Edit11", "Button1"};

inline bool inEight(const QString& control)
{
    // Edit8, at index 7, is in; Edit9, at index 8, is not.
    return Controls.indexOf(control) < 8;
}

// What happens to the answers of the switches that a step asks for.
enum class Fate {
    Answered,
    // Not taken (the window's context not yet made): the answer names what
    // was on before.
    Lost,
    // An error answer: the framework reports nothing on.
    Failed,
    // Held until the step after, and delivered after that step's own.
    Late,
};

// A new kind needs its words in describe(), its verb in both encode() and parse(), and a share of
// the roll in generate(). The two switches over it have no default, so a compiler that warns of
// unhandled enumerators points at those.
enum class Do {
    Activate,
    Focus,
    Pick,
    SwitchGroup,
    Stop,
    Start,
    Restart,
    Stall,
    Continue,
    Quit,
};

// Comes right after windows 0 and 1, so that one draw of 0 to 2 in generate() covers both windows
// and the other program.
inline constexpr int OtherProgram = 2;

// Filled by position in generate(), so the order of the members matters. Members that a kind
// doesn't use keep their defaults, and encode() leaves them out of the row.
struct Step {
    Do what = Do::Focus;
    // Window 0 or 1, or the other program for Activate.
    int window = 0;
    // The control for Focus, the input method for Pick.
    QString name;
    Fate fate = Fate::Answered;
    // How many answers the fate takes, for Lost and Failed.
    int count = 0;
};

// What holds before the first step. The scoped enum keeps Do::Start, the step, apart from this
// type.
struct Start {
    QString userChoice = Plain;
    bool running = true;
    bool offered = true;
    bool focusedContext = false;
    // Indexed by window, 0 and 1, as Step::window is for a Focus step.
    QString focus[2] = {QStringLiteral("Edit1"), QStringLiteral("Button1")};
};

struct Timeline {
    Start start;
    std::vector<Step> steps;
};

inline QString windowName(int window)
{
    // Windows count from 0 in the code and from 1 in text: window 0 reads "window 1".
    return window == OtherProgram ? QStringLiteral("the other program")
                                  : QStringLiteral("window %1").arg(window + 1);
}

inline QString describe(const Step& step)
{
    QString text;
    switch (step.what) {
        case Do::Activate:
            text = windowName(step.window) + QStringLiteral(" gets the keyboard");
            break;
        case Do::Focus:
            text = windowName(step.window) + QStringLiteral("'s focus goes to ") + step.name;
            break;
        case Do::Pick:
            text = QStringLiteral("the user switches to ") + step.name + QStringLiteral(" by hand");
            break;
        case Do::SwitchGroup:
            text = QStringLiteral("the user switches group");
            break;
        case Do::Stop:
            text = QStringLiteral("the framework stops");
            break;
        case Do::Start:
            text = QStringLiteral("the framework starts");
            break;
        case Do::Restart:
            text = QStringLiteral("the framework restarts");
            break;
        case Do::Stall:
            text = QStringLiteral("the framework stalls");
            break;
        case Do::Continue:
            text = QStringLiteral("the framework answers again");
            break;
        case Do::Quit:
            text = QStringLiteral("the program ends");
            break;
    }
    // Added after the step's own words, whatever its kind; an answered step gets no addition,
    // being the ordinary case.
    switch (step.fate) {
        case Fate::Answered:
            break;
        case Fate::Lost:
            text += QStringLiteral(", the first %1 switch(es) asked lost").arg(step.count);
            break;
        case Fate::Failed:
            text += QStringLiteral(", the first %1 switch(es) asked failing").arg(step.count);
            break;
        case Fate::Late:
            text += QStringLiteral(", its answers coming after the next step's");
            break;
    }
    return text;
}

inline QString describe(const Start& start)
{
    // One arg() call with all six strings fills the places in a single pass, so a "%" within a
    // name is not taken for a place.
    return QStringLiteral(
               "the user's own input method %1; the framework %2; 嘸蝦米 %3 the "
               "user's group; window 1 on %4, window 2 on %5; switches act on %6")
        .arg(start.userChoice,
             start.running ? QStringLiteral("running") : QStringLiteral("not started yet"),
             start.offered ? QStringLiteral("in") : QStringLiteral("not in"), start.focus[0],
             start.focus[1],
             start.focusedContext ? QStringLiteral("the focused context")
                                  : QStringLiteral("the session"));
}

// The timeline as one line, in the form that parse() reads.
inline QString encode(const Timeline& timeline)
{
    const Start& s = timeline.start;
    // Seven words, the count that parse() checks. The default Start gives "user keyboard-us
    // running offered Edit1 Button1 session".
    QStringList parts{QStringLiteral("user %1 %2 %3 %4 %5 %6")
                          .arg(s.userChoice, s.running ? "running" : "later",
                               s.offered ? "offered" : "unoffered", s.focus[0], s.focus[1],
                               s.focusedContext ? "context" : "session")};
    for (const Step& step : timeline.steps) {
        QString text;
        switch (step.what) {
            case Do::Activate:
                text = step.window == OtherProgram
                           ? QStringLiteral("activate other")
                           : QStringLiteral("activate %1").arg(step.window + 1);
                break;
            case Do::Focus:
                text = QStringLiteral("focus %1 %2").arg(step.window + 1).arg(step.name);
                break;
            case Do::Pick:
                text = QStringLiteral("pick ") + step.name;
                break;
            case Do::SwitchGroup:
                text = QStringLiteral("group");
                break;
            case Do::Stop:
                text = QStringLiteral("stop");
                break;
            case Do::Start:
                text = QStringLiteral("start");
                break;
            case Do::Restart:
                text = QStringLiteral("restart");
                break;
            case Do::Stall:
                text = QStringLiteral("stall");
                break;
            case Do::Continue:
                text = QStringLiteral("continue");
                break;
            case Do::Quit:
                text = QStringLiteral("quit");
                break;
        }
        // The fate comes last, so parse() can take it off the end before it looks at the verb.
        // Window 0 focusing Edit3 with two switches lost gives "focus 1 Edit3 lost 2".
        if (step.fate == Fate::Lost)
            text += QStringLiteral(" lost %1").arg(step.count);
        else if (step.fate == Fate::Failed)
            text += QStringLiteral(" failed %1").arg(step.count);
        else if (step.fate == Fate::Late)
            text += QStringLiteral(" late");
        parts << text;
    }
    return parts.join(QStringLiteral("; "));
}

inline std::optional<Timeline> parse(const QString& line)
{
    const QStringList parts = line.split(QStringLiteral("; "));
    // An empty line splits into one empty word, fails the count below and gives nullopt.
    const QStringList first = parts.value(0).split(' ');
    if (first.size() != 7 || first[0] != QLatin1String("user"))
        return std::nullopt;
    Timeline timeline;
    timeline.start.userChoice = first[1];
    // Only the exact word sets each flag; another word in its place reads as false and does not
    // refuse the row.
    timeline.start.running = first[2] == QLatin1String("running");
    timeline.start.offered = first[3] == QLatin1String("offered");
    timeline.start.focus[0] = first[4];
    timeline.start.focus[1] = first[5];
    timeline.start.focusedContext = first[6] == QLatin1String("context");
    // The verbs that stand alone, with no window or name after them.
    const QHash<QString, Do> plain{{"group", Do::SwitchGroup}, {"stop", Do::Stop},
                                   {"start", Do::Start},       {"restart", Do::Restart},
                                   {"stall", Do::Stall},       {"continue", Do::Continue},
                                   {"quit", Do::Quit}};
    for (qsizetype i = 1; i < parts.size(); ++i) {
        QStringList words = parts[i].split(' ');
        Step step;
        // The fate's words are taken off first, since the branches below tell the verbs by the
        // exact number of words. "focus 1 Edit3 lost 2" has five words and leaves the three that
        // focus needs.
        if (words.size() >= 2 && words[words.size() - 2] == QLatin1String("lost")) {
            step.fate = Fate::Lost;
            step.count = words.last().toInt();
            words = words.mid(0, words.size() - 2);
        } else if (words.size() >= 2 && words[words.size() - 2] == QLatin1String("failed")) {
            step.fate = Fate::Failed;
            step.count = words.last().toInt();
            words = words.mid(0, words.size() - 2);
        } else if (words.last() == QLatin1String("late")) {
            step.fate = Fate::Late;
            words.removeLast();
        }
        if (words[0] == QLatin1String("activate") && words.size() == 2) {
            step.what = Do::Activate;
            // Back to counting from 0: "activate 2" is window 1, and "other" is OtherProgram.
            step.window = words[1] == QLatin1String("other") ? OtherProgram : words[1].toInt() - 1;
        } else if (words[0] == QLatin1String("focus") && words.size() == 3) {
            // The kind is not set here: a new Step is already Do::Focus, so that default must
            // stay.
            step.window = words[1].toInt() - 1;
            step.name = words[2];
        } else if (words[0] == QLatin1String("pick") && words.size() == 2) {
            step.what = Do::Pick;
            step.name = words[1];
        } else if (plain.contains(words[0]) && words.size() == 1) {
            step.what = plain.value(words[0]);
        } else {
            // One step that can't be read refuses the whole row, so no timeline comes back with
            // steps missing.
            return std::nullopt;
        }
        timeline.steps.push_back(step);
    }
    return timeline;
}

inline Timeline generate(quint64 seed)
{
    // All choices come from this one generator in a fixed order, so a draw added, removed or moved
    // changes the timelines of the seeds. The standard leaves the distribution's method open, so a
    // seed may also give another timeline with another standard library.
    std::mt19937_64 random(seed);
    // Gives 0 to n - 1, so n must be at least 1. A test such as below(6) != 0 holds five times in
    // six.
    const auto below = [&random](int n) {
        return static_cast<int>(std::uniform_int_distribution<int>(0, n - 1)(random));
    };
    const QStringList engines{Plain, Chewing, Boshiamy};
    Timeline timeline;
    Start& start = timeline.start;
    // 嘸蝦米 is never the user's own choice at the start; a Pick step can still turn it on later.
    start.userChoice = below(2) ? Plain : Chewing;
    start.running = below(6) != 0;
    start.offered = below(7) != 0;
    start.focusedContext = below(2) != 0;
    start.focus[0] = Controls[below(Controls.size())];
    start.focus[1] = Controls[below(Controls.size())];
    // From 1 to 24 steps, the opening Activate counted among them. The closing Quit comes on top,
    // so a timeline has at most 25.
    const int length = 1 + below(24);
    // Mostly the first window first, as the program comes up.
    if (below(4) != 0)
        timeline.steps.push_back({Do::Activate, 0, {}, Fate::Answered, 0});
    while (static_cast<int>(timeline.steps.size()) < length) {
        Step step;
        // Each bound is the sum of the shares so far: focus 40 in 100, activate 15, pick 6, group
        // 6, stop 4, start 5, restart 6, stall 6, and continue the remaining 12.
        const int roll = below(100);
        if (roll < 40) {
            step.what = Do::Focus;
            // The second window gets one focus step in five.
            step.window = below(5) == 0 ? 1 : 0;
            step.name = Controls[below(Controls.size())];
        } else if (roll < 55) {
            step.what = Do::Activate;
            step.window = below(3);
        } else if (roll < 61) {
            step.what = Do::Pick;
            step.name = engines[below(engines.size())];
        } else if (roll < 67) {
            step.what = Do::SwitchGroup;
        } else if (roll < 71) {
            step.what = Do::Stop;
        } else if (roll < 76) {
            step.what = Do::Start;
        } else if (roll < 82) {
            step.what = Do::Restart;
        } else if (roll < 88) {
            step.what = Do::Stall;
        } else {
            step.what = Do::Continue;
        }
        // Three steps in ten get a fate other than Answered, each of the three equally often. Late
        // takes no count, as it holds all the answers of its step.
        if (below(10) < 3) {
            const int fate = below(3);
            step.fate = fate == 0 ? Fate::Lost : fate == 1 ? Fate::Failed : Fate::Late;
            if (step.fate != Fate::Late)
                step.count = 1 + below(3);
        }
        timeline.steps.push_back(step);
    }
    // Quit is drawn only here, after the loop, so in a generated timeline no step follows it.
    if (below(10) < 7)
        timeline.steps.push_back({Do::Quit, 0, {}, Fate::Answered, 0});
    return timeline;
}

// Drops steps, then what steps make of their answers, while the timeline
// still diverges; the start is kept.
inline Timeline shrink(Timeline timeline, const std::function<bool(const Timeline&)>& diverges)
{
    // Goes round until a whole pass drops nothing, since a step that was needed may become
    // needless once another is gone. Only shorter timelines that diverge are kept, so a timeline
    // that diverged on entry still does at the end. The function must answer alike for equal
    // timelines, or the result means little.
    for (bool dropped = true; dropped;) {
        dropped = false;
        // From the end backwards, so that erasing step i leaves the indexes still to try
        // unchanged. The test comes before the decrement: with three steps i is 2, 1, 0, and the
        // unsigned index doesn't wrap inside the loop.
        for (std::size_t i = timeline.steps.size(); i-- > 0;) {
            Timeline shorter = timeline;
            shorter.steps.erase(shorter.steps.begin() + static_cast<std::ptrdiff_t>(i));
            if (diverges(shorter)) {
                timeline = std::move(shorter);
                dropped = true;
            }
        }
    }
    for (Step& step : timeline.steps) {
        // The step is changed in place, so diverges() sees the timeline with this one fate
        // cleared. Fate and count go back together if the divergence needs them.
        const Step kept = step;
        step.fate = Fate::Answered;
        step.count = 0;
        if (!diverges(timeline))
            step = kept;
    }
    return timeline;
}

// The timeline one step a line, with what it ended in and the same timeline
// as a row.
inline QString report(const Timeline& timeline, const QString& heading, const QString& diverged)
{
    QStringList lines{heading, QStringLiteral("  at the start: ") + describe(timeline.start)};
    for (std::size_t i = 0; i < timeline.steps.size(); ++i)
        lines << QStringLiteral("  %1. %2").arg(i + 1).arg(describe(timeline.steps[i]));
    // What follows "as a row: " can be given to parse() as it stands.
    lines << QStringLiteral("  diverges: ") + diverged
          << QStringLiteral("  as a row: ") + encode(timeline);
    return lines.join('\n');
}

inline quint64 fromEnvironment(const char* name, quint64 fallback)
{
    bool ok = false;
    const quint64 value = qEnvironmentVariable(name).toULongLong(&ok);
    // A variable that is unset, empty or not a number gives the fallback; "0" is a number and is
    // returned as 0.
    return ok ? value : fallback;
}

}  // namespace model
