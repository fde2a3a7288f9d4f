#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace zorvel {

// The one error type of the platform layer: an unreadable file, an invalid
// bitmap, a JPEG error, an unknown extension, an invalid typecast, a failed
// write. The application-level handler shows what() in a message box.
class PlatformError : public std::runtime_error {
public:
    explicit PlatformError(const std::string& message) : std::runtime_error(message) {}
    // detail explains the message further where the window shows only the
    // message itself: libjpeg's own words for "JPEG error #N".
    PlatformError(const std::string& message, std::string detail)
        : std::runtime_error(message), detail_(std::move(detail))
    {
    }
    const std::string& Detail() const { return detail_; }

private:
    std::string detail_;
};

}  // namespace zorvel
