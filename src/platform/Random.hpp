#pragma once
// Random values from the operating system's generator (through OpenSSL).

#include <cstddef>
#include <string>

namespace tolvan {

/// `count` cryptographically random bytes. Throws std::runtime_error if the generator fails.
std::string randomBytes(std::size_t count);

/// A random (version 4) UUID in its standard upper-case text form,
/// "XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX".
std::string randomUUID();

} // namespace tolvan
