/*
 * Gives each URLError code its fixed English text; unknown, and any value the switch does not
 * name, reaches the generic message after it.
 */
#include "Platform/Foundation/URLError.hpp"

namespace platform {

std::string URLError::localizedDescription() const {
    switch (code_) {
    case cancelled:
        return "cancelled";
    case badURL:
        return "bad URL";
    case timedOut:
        return "The request timed out.";
    case unsupportedURL:
        return "unsupported URL";
    case cannotFindHost:
        return "A server with the specified hostname could not be found.";
    case cannotConnectToHost:
        return "Could not connect to the server.";
    case networkConnectionLost:
        return "The network connection was lost.";
    case httpTooManyRedirects:
        return "too many HTTP redirects";
    case badServerResponse:
        return "bad server response";
    case dataLengthExceedsMaximum:
        return "resource exceeds maximum size";
    case secureConnectionFailed:
        return "An SSL error has occurred and a secure connection to the server cannot be made.";
    // unknown breaks rather than returns, so it shares the fallback text with codes outside the
    // enum.
    case unknown:
        break;
    }
    return "An unknown error occurred.";
}

} // namespace platform
