#pragma once
// What a test would otherwise take from the machine it runs on, fixed for every test process and
// every process it starts (they inherit the environment):
// - the fonts: only those of the packages scripts/setup installs and the tests' own
//   (tests/support/fonts.conf.in), whatever else the machine has installed, so that a layout or
//   a picture comes out the same on any Debian 12 machine.

namespace testsupport {

/// Points FONTCONFIG_FILE at the build's test font set. Call first in main, before anything
/// reads it.
void fixTestEnvironment();

} // namespace testsupport
