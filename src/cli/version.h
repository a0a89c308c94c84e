// What --version prints.
#pragma once

#include <string>

namespace cli {

// "linkloom-cli" and the program version, then a line with the libcurl version and its TLS
// library as the linked libcurl reports them, e.g. "libcurl 7.88.1, TLS: OpenSSL/3.0.15".
std::string VersionText();

}  // namespace cli
