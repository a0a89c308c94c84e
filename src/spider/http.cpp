#include "spider/http.h"

namespace spider {

HttpResponse::HttpResponse() = default;
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

std::optional<std::string_view> HttpResponse::Header(std::string_view) const {
  return std::nullopt;
}
void HttpResponse::ReadBody(std::size_t) {}
void HttpResponse::Close() {}

HttpClient::HttpClient(std::shared_ptr<detail::HttpCore> core) : core_(std::move(core)) {}
HttpClient::~HttpClient() = default;

std::expected<HttpResponse, HttpError> HttpClient::Do(const Context&, const HttpRequest&) {
  return std::unexpected(HttpError{HttpErrorKind::kNetwork, "not implemented"});
}

std::expected<HttpResponse, HttpError> HttpClient::Fetch(const Context& ctx, const HttpRequest& req,
                                                         std::size_t maxBody) {
  auto r = Do(ctx, req);
  if (r) {
    r->ReadBody(maxBody);
    r->Close();
  }
  return r;
}

std::expected<std::unique_ptr<HttpClient>, std::string> NewHTTPClient(const Settings&) {
  return std::unique_ptr<HttpClient>(new HttpClient(nullptr));
}

}  // namespace spider
