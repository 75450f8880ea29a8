// fake_browser URL: plays the browser of a sign-in for end-to-end runs without a desktop
// (name it in ZORVANE_TEST_OPENER). It asks for URL (the platform double's authorization
// page, which redirects at once) and then follows the redirect once, to the program's
// loopback listener, printing the status of each answer on standard error (its standard
// output is the program's). http only.
#include <cstdio>
#include <optional>
#include <string>

#include <httplib.h>

namespace {

struct Address {
    std::string host;
    int port = 80;
    std::string target;
};

std::optional<Address> split(const std::string& url) {
    const std::string scheme = "http://";
    if (url.rfind(scheme, 0) != 0) {
        return std::nullopt;
    }
    const auto slash = url.find('/', scheme.size());
    const std::string authority = url.substr(scheme.size(), slash - scheme.size());
    Address address;
    const auto colon = authority.rfind(':');
    address.host = authority.substr(0, colon);
    if (colon != std::string::npos) {
        address.port = std::stoi(authority.substr(colon + 1));
    }
    address.target = slash == std::string::npos ? "/" : url.substr(slash);
    return address;
}

std::optional<httplib::Result> get(const std::string& url) {
    const auto address = split(url);
    if (!address) {
        return std::nullopt;
    }
    httplib::Client client(address->host, address->port);
    return client.Get(address->target);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fake_browser URL\n");
        return 2;
    }
    auto page = get(argv[1]);
    if (!page || !*page) {
        std::fprintf(stderr, "fake_browser: cannot reach %s\n", argv[1]);
        return 1;
    }
    std::fprintf(stderr, "fake_browser: %d %s\n", (*page)->status, argv[1]);
    const std::string location = (*page)->get_header_value("Location");
    if (location.empty()) {
        return 1;
    }
    auto landing = get(location);
    if (!landing || !*landing) {
        std::fprintf(stderr, "fake_browser: cannot reach %s\n", location.c_str());
        return 1;
    }
    std::fprintf(stderr, "fake_browser: %d %s\n", (*landing)->status, location.c_str());
    return 0;
}
