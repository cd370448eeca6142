#pragma once
#include "Platform/Foundation/URL.hpp"

namespace platform {

// The answer of an HTTP server to a URLSession request (NSHTTPURLResponse): the address that finally answered (after
// any redirects) and the status code, whatever it is. A plain value.
struct HTTPURLResponse {
    URL url;
    long statusCode = 0;
};

} // namespace platform
