#include "panexkit/PanexSocketError.hpp"

#include <cerrno>
#include <cstring>

namespace panex {
namespace {

std::string systemText(int errorNumber) {
    char buffer[256];
    // The GNU strerror_r returns the message, which may or may not live in the buffer.
    return std::string(strerror_r(errorNumber, buffer, sizeof buffer));
}

/// The socket reports an expired receive time-out or deadline as EAGAIN, whose C library text
/// ("Resource temporarily unavailable") reads like a fault of the socket rather than a peer that
/// did not answer in time.
bool timedOut(int errorNumber) {
    return errorNumber == EAGAIN || errorNumber == EWOULDBLOCK;
}

std::string reason(int errorNumber) {
    return timedOut(errorNumber) ? "timed out" : systemText(errorNumber);
}

} // namespace

PanexSocketError::PanexSocketError(Kind kind, std::string path, int errorNumber, std::string text)
    : kind_(kind), path_(std::move(path)), errorNumber_(errorNumber), text_(std::move(text)) {}

PanexSocketError PanexSocketError::pathTooLong(std::string path) {
    std::string text = "socket path too long: " + path;
    return {Kind::pathTooLong, std::move(path), 0, std::move(text)};
}

PanexSocketError PanexSocketError::connect(std::string path, int errorNumber) {
    std::string text = "cannot connect to " + path + ": " + reason(errorNumber);
    return {Kind::connect, std::move(path), errorNumber, std::move(text)};
}

PanexSocketError PanexSocketError::bind(std::string path, int errorNumber) {
    std::string text = "cannot listen on " + path + ": " + systemText(errorNumber);
    return {Kind::bind, std::move(path), errorNumber, std::move(text)};
}

PanexSocketError PanexSocketError::io(int errorNumber) {
    std::string text =
        timedOut(errorNumber) ? "socket timed out" : "socket error: " + systemText(errorNumber);
    return {Kind::io, {}, errorNumber, std::move(text)};
}

PanexSocketError PanexSocketError::closed() {
    return {Kind::closed, {}, 0, "socket closed"};
}

bool PanexSocketError::isTimeout() const {
    return (kind_ == Kind::io || kind_ == Kind::connect) && timedOut(errorNumber_);
}

} // namespace panex
