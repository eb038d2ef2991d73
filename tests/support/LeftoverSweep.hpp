#pragma once
// Every process a test starts ends with the test executable, whether the executable returns,
// crashes, is ended by a test's time limit or is killed: tests start servers (the stand-in
// multiplexer and its agents, tolvand, dbus-daemon, Xvfb) that would otherwise run on for hours
// after a crash, holding sockets and CPU on a shared machine.

namespace testsupport {

/// The environment variable that marks every process this executable starts (inherited through
/// exec); its value is unique to this run of the executable.
inline constexpr const char* leftoverMark = "TOLVAN_TEST_PROCESS";

/// Sets the mark in this process's environment and forks a sweeper that waits for this process
/// to end, however it ends, then kills every process still carrying the mark and names each on
/// standard error. Call first in main, while the process has one thread; when the sweeper cannot
/// be started the tests run without it (and say so).
void sweepLeftoversAtExit();

} // namespace testsupport
