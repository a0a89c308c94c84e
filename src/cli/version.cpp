#include "cli/version.h"

#include <curl/curl.h>

#include "spider/base/version.h"

namespace cli {

std::string VersionText() {
  std::string text = "linkloom-cli " + std::string(spider::kProgramVersion) + "\n";
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  text += "libcurl ";
  text += info != nullptr && info->version != nullptr ? info->version : "(unknown)";
  text += ", TLS: ";
  text += info != nullptr && info->ssl_version != nullptr ? info->ssl_version : "none";
  return text + "\n";
}

}  // namespace cli
