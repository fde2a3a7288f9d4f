#pragma once

#include <stdexcept>
#include <string>

namespace zorvel {

// The one error type of the platform layer: an unreadable file, an invalid
// bitmap, a JPEG error, an unknown extension, an invalid typecast, a failed
// write. The application-level handler shows what() in a message box.
class PlatformError : public std::runtime_error {
public:
    explicit PlatformError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace zorvel
