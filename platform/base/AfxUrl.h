// Whether a URL belongs to one exact web origin: the one test by which the program decides that
// a page comes from a server of its own. A pure function of its arguments, safe on any thread.
//
// The test is strict where a browser is lenient. The engine hands the program URLs in their
// plain form (scheme and host lower-cased, the default port left out, no "." at the end of the
// host), so a URL that reaches the test in another form names no page the engine shows, and is
// taken for a stranger's rather than read the lenient way.
#pragma once

#include <string_view>

// Whether url is an http URL of the origin http://host:port: the scheme "http" in any case, then
// "//", then exactly host (its letters in any case) and ":" with the port in decimal without
// leading zeros (for port 80 the ":80" may be left out), then the end of the URL or "/", "?" or
// "#". A user name or password, another port, a host that only starts or ends like host, and any
// other scheme (https, file, data, about, blob...) are not the origin.
bool AfxUrlIsHttpOrigin(std::string_view url, std::string_view host, int port);
