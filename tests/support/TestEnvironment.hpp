#pragma once
// What a test would otherwise take from the machine it runs on, fixed for every test process and
// every process it starts (they inherit the environment):
// - the fonts: only those of the packages scripts/setup installs and the tests' own
//   (tests/support/fonts.conf.in), whatever else the machine has installed, so that a layout or
//   a picture comes out the same on any Debian 12 machine;
// - the session bus: none, unless a test starts its own and hands its address on. With none set,
//   the bus library would start one for any program that has an X display (dbus-launch
//   --autolaunch) and leave it running after the test.

namespace testsupport {

/// The session bus address of a test that started no bus: connecting to it fails at once.
inline constexpr const char* noSessionBus = "unix:path=/dev/null/no-session-bus";

/// Points FONTCONFIG_FILE at the build's test font set and DBUS_SESSION_BUS_ADDRESS at no bus.
/// Call first in main, before anything reads either.
void fixTestEnvironment();

} // namespace testsupport
