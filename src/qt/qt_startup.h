#pragma once

// What can stop the program before its first window shows, judged around the
// toolkit's start so that each ends in one line for the user rather than in
// the toolkit's abort. Names no Qt type.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace forms::qt {

// getenv, or a test's stand-in: null for a variable that is not set.
using EnvironmentLookup = std::function<char const*(char const*)>;

// The platform the toolkit is to start on, judged before it starts.
struct PlatformChoice {
    // What QT_QPA_PLATFORM is to be set to; empty when the user set it.
    std::string platform;
    // Why it cannot be reached, naming what is missing; nothing when it can
    // be, or when the user chose a platform with no display (offscreen, say).
    std::optional<std::string> problem;
};

// The user's QT_QPA_PLATFORM as it stands; else the session's Wayland
// display, when it answers and `wayland_plugin_found` says the toolkit can
// draw on it; else the X display.
PlatformChoice choose_platform(EnvironmentLookup const& environment, std::function<bool()> const& wayland_plugin_found);

// Lets go of what choose_platform() holds on to: the X display it found,
// kept open until the toolkit has connected to it too.
void release_display_check();

// The X display the toolkit connects to.
std::string x_display_name(EnvironmentLookup const& environment);

// The reason to give when the toolkit found no platform it could start,
// from the messages it wrote on the way and its last one.
std::string platform_failure(std::vector<std::string> const& messages, std::string const& fatal);

// The one line a refused start ends with.
std::string startup_line(std::string const& reason);

}
