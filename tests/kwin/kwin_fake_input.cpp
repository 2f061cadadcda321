// Presses keys and clicks in a KWin of the test's own through KWin's
// fake-input protocol, which KWin takes from any client only where
// KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 was set as it started. The commands
// are the part of xdotool's that the input-method tests use, so that a test
// drives KWin as it drives an X server:
//
//   kwin_fake_input key [--delay MS] NAME...   NAME: Tab, space, shift+Tab, ctrl+space, a...
//   kwin_fake_input type [--delay MS] TEXT      letters, digits and spaces
//   kwin_fake_input keydown NAME | keyup NAME | sleep SECONDS
//   kwin_fake_input mousemove X Y click 1       X, Y in the compositor's space
//
// Several commands may follow one another, as with xdotool. It returns once
// KWin has taken every event (a round trip after the last).

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fake-input-client-protocol.h"

namespace {

org_kde_kwin_fake_input* fakeInput = nullptr;

void global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        fakeInput = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}

void globalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener{global, globalRemove};

const std::map<std::string, uint32_t>& keyCodes()
{
    static const std::map<std::string, uint32_t> codes{
        {"a", KEY_A}, {"b", KEY_B}, {"c", KEY_C}, {"d", KEY_D}, {"e", KEY_E}, {"f", KEY_F},
        {"g", KEY_G}, {"h", KEY_H}, {"i", KEY_I}, {"j", KEY_J}, {"k", KEY_K}, {"l", KEY_L},
        {"m", KEY_M}, {"n", KEY_N}, {"o", KEY_O}, {"p", KEY_P}, {"q", KEY_Q}, {"r", KEY_R},
        {"s", KEY_S}, {"t", KEY_T}, {"u", KEY_U}, {"v", KEY_V}, {"w", KEY_W}, {"x", KEY_X},
        {"y", KEY_Y}, {"z", KEY_Z}, {"0", KEY_0}, {"1", KEY_1}, {"2", KEY_2}, {"3", KEY_3},
        {"4", KEY_4}, {"5", KEY_5}, {"6", KEY_6}, {"7", KEY_7}, {"8", KEY_8}, {"9", KEY_9},
        {"space", KEY_SPACE}, {" ", KEY_SPACE}, {"Tab", KEY_TAB}, {"Return", KEY_ENTER},
        {"BackSpace", KEY_BACKSPACE}, {"Escape", KEY_ESC},
        {"Shift_L", KEY_LEFTSHIFT}, {"shift", KEY_LEFTSHIFT},
        {"Control_L", KEY_LEFTCTRL}, {"ctrl", KEY_LEFTCTRL},
        {"Alt_L", KEY_LEFTALT}, {"alt", KEY_LEFTALT},
        {"Super_L", KEY_LEFTMETA}, {"super", KEY_LEFTMETA},
    };
    return codes;
}

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "kwin_fake_input: %s\n", what.c_str());
    std::exit(2);
}

uint32_t code(const std::string& name)
{
    const auto found = keyCodes().find(name);
    if (found == keyCodes().end())
        fail("no key named " + name);
    return found->second;
}

void keyEvent(uint32_t key, bool pressed)
{
    org_kde_kwin_fake_input_keyboard_key(
        fakeInput, key, pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

void pause(wl_display* display, int milliseconds)
{
    wl_display_roundtrip(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// A combination such as shift+Tab: the modifiers down in order, the key, and
// up again in reverse.
void combination(wl_display* display, const std::string& names, int delay)
{
    std::vector<uint32_t> keys;
    std::string::size_type start = 0;
    for (;;) {
        const auto plus = names.find('+', start);
        keys.push_back(code(names.substr(start, plus - start)));
        if (plus == std::string::npos)
            break;
        start = plus + 1;
    }
    // One event at a time, as a hand presses them: through the input method,
    // a modifier and its key sent at once may reach the window apart.
    for (const uint32_t key : keys) {
        keyEvent(key, true);
        pause(display, keys.size() > 1 ? delay : 0);
    }
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
        keyEvent(*key, false);
        pause(display, keys.size() > 1 ? delay : 0);
    }
    pause(display, delay);
}

}  // namespace

int main(int argc, char** argv)
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        fail("cannot reach the compositor of WAYLAND_DISPLAY");
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    wl_display_roundtrip(display);
    if (!fakeInput)
        fail("the compositor offers no fake input of version 4 (is it KWin, started with "
             "KWIN_WAYLAND_NO_PERMISSION_CHECKS=1?)");
    org_kde_kwin_fake_input_authenticate(fakeInput, "Inkstat's tests", "typing in a test");

    std::vector<std::string> words(argv + 1, argv + argc);
    std::size_t at = 0;
    const auto next = [&]() -> std::string {
        if (at >= words.size())
            fail("a command lacks its argument");
        return words[at++];
    };
    const auto delayOption = [&]() {
        if (at < words.size() && words[at] == "--delay") {
            ++at;
            return std::atoi(next().c_str());
        }
        return 12;
    };
    int x = 0, y = 0;
    while (at < words.size()) {
        const std::string command = next();
        if (command == "key") {
            const int delay = delayOption();
            while (at < words.size() && keyCodes().count(words[at].substr(0, words[at].find('+'))))
                combination(display, next(), delay);
        } else if (command == "type") {
            const int delay = delayOption();
            for (const char c : next()) {
                const bool upper = std::isupper(static_cast<unsigned char>(c));
                const std::string name(1, static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
                combination(display, upper ? "shift+" + name : name, delay);
            }
        } else if (command == "keydown" || command == "keyup") {
            keyEvent(code(next()), command == "keydown");
            wl_display_roundtrip(display);
        } else if (command == "sleep") {
            pause(display, static_cast<int>(std::atof(next().c_str()) * 1000));
        } else if (command == "mousemove") {
            x = std::atoi(next().c_str());
            y = std::atoi(next().c_str());
            org_kde_kwin_fake_input_pointer_motion_absolute(fakeInput, wl_fixed_from_int(x),
                                                            wl_fixed_from_int(y));
            pause(display, 12);
        } else if (command == "click") {
            if (next() != "1")
                fail("only button 1 is clicked");
            org_kde_kwin_fake_input_button(fakeInput, BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
            org_kde_kwin_fake_input_button(fakeInput, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
            pause(display, 12);
        } else {
            fail("no command " + command);
        }
    }
    wl_display_roundtrip(display);
    wl_proxy_destroy(reinterpret_cast<wl_proxy*>(fakeInput));
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
