#include "platform/base/AfxUrl.h"

#include "platform/base/AfxAscii.h"

#include <string>

bool AfxUrlIsHttpOrigin(std::string_view url, std::string_view host, int port) {
    constexpr std::string_view kScheme = "http://";
    if (host.empty() || port <= 0 || port > 65535 || url.size() < kScheme.size() ||
        !AfxAsciiEqualNoCase(url.substr(0, kScheme.size()), kScheme))
        return false;
    // The authority runs to the path, the query, the fragment or the end; whatever it holds
    // besides host and port (a user name before "@", a "\" the browser would read as "/",
    // spaces or control characters) makes it another one.
    std::string_view rest = url.substr(kScheme.size());
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    const std::string withPort = std::string(host) + ":" + std::to_string(port);
    return AfxAsciiEqualNoCase(authority, withPort) || (port == 80 && AfxAsciiEqualNoCase(authority, host));
}
