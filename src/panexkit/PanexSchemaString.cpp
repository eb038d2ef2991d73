/*
 * Throws the std::out_of_range behind PanexStringMap::at, naming the missing key.
 */
#include "panexkit/PanexSchemaString.hpp"

#include <stdexcept>

namespace panex {

void throwMissingMapKey(std::string_view key) {
    throw std::out_of_range("no member " + std::string(key));
}

} // namespace panex
