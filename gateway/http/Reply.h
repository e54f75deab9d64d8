#pragma once

#include "http/Compression.h"
#include "http/ReplyStream.h"
#include "targets/MemoryBudget.h"

#include <memory>
#include <string>
#include <vector>

namespace ornavel::gateway {

inline constexpr const char *xmlType = "text/xml; charset=utf-8";
inline constexpr const char *textType = "text/plain; charset=utf-8";

/// What goes back for one request.
struct Reply
{
    unsigned status = 200;
    std::string body;
    std::string contentType = textType;
    ContentEncoding encoding = ContentEncoding::Identity;
    std::vector<std::string> cookies; ///< Set-Cookie values
    bool noStore = false;
    bool close = false; ///< the connection ends after this reply
    const char *allow = nullptr;
    const char *operation = nullptr; ///< the SOAP operation, for the access log
    MemoryHold memory;               ///< the reply's share of the results' memory, held until it is sent
    /// Set for a body written while it is sent (`body` stays empty): it goes out chunked.
    std::shared_ptr<ReplyStream> stream;
};

} // namespace ornavel::gateway
