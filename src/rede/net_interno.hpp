// Inside the network module: the upgrade request and the address order, shared by net.cpp
// and its tests. Includes Asio's address types, so only those two include it.
#pragma once
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace net {

// What the client sends to upgrade a URL: GET target, Host as written, and the two
// identification headers; the RFC 6455 headers are added by the WebSocket layer.
struct Request {
    std::string scheme;        // lower case, checked when the socket opens
    std::string host;          // without IPv6 brackets: resolved, SNI and certificate name
    std::string host_header;   // host and port as written in the URL
    std::uint16_t port = 0;    // explicit, else 443 for wss and 80 otherwise
    std::string target;        // path and query
    std::string user_agent;
    std::string origin;
};

std::expected<Request, std::string> handshake_request(std::string_view url);
// IPv4 addresses first, resolver order kept within each family.
void order_addresses(std::vector<boost::asio::ip::tcp::endpoint>& eps);

}  // namespace net
