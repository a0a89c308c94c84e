#include "spider/site/sitemap.h"

#include <expat.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <unordered_set>
#include <utility>

#include "apperr/codes.h"
#include "spider/base/ascii.h"
#include "spider/base/context.h"
#include "spider/base/types.h"
#include "spider/net/http.h"
#include "spider/url/normalize.h"

namespace spider {

namespace {

constexpr std::string_view kNotRecognized = "not a recognized sitemap";

// A sitemap that could not be fetched or read, with what went wrong.
apperr::Error sitemapError(std::string detail) {
  return apperr::Error{std::string(apperr::kSitemapXML), std::move(detail)};
}

// Inflates a gzip stream (concatenated members included), keeping at most
// kMaxSitemapBytes of output; a damaged or truncated stream is an error.
std::expected<std::string, apperr::Error> gunzip(std::string_view in) {
  z_stream zs{};
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK)
    return std::unexpected(sitemapError("gzip: init failed"));
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, inflateEnd);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());

  std::string out;
  constexpr std::size_t kChunk = 64 * 1024;
  while (out.size() < kMaxSitemapBytes) {
    const std::size_t have = out.size();
    const std::size_t room = std::min(kChunk, kMaxSitemapBytes - have);
    out.resize(have + room);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + have);
    zs.avail_out = static_cast<uInt>(room);
    const int rc = inflate(&zs, Z_NO_FLUSH);
    out.resize(have + room - zs.avail_out);
    if (rc == Z_STREAM_END) {
      if (zs.avail_in == 0) return out;
      // Another member follows.
      if (inflateReset(&zs) != Z_OK) return std::unexpected(sitemapError("gzip: reset failed"));
      continue;
    }
    if (rc == Z_BUF_ERROR && zs.avail_in == 0)
      return std::unexpected(sitemapError("gzip: unexpected EOF"));
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      return std::unexpected(sitemapError(std::string("gzip: ") + (zs.msg ? zs.msg : zError(rc))));
    }
  }
  return out;
}

// Which entries a document is read for: "sitemap" children of the root of an index,
// "url" children of the root of a URL set; each takes the text of its "loc" child.
struct xmlReader {
  XML_Parser parser = nullptr;
  std::string_view entryName;
  std::vector<std::string> locs;
  std::string customError;
  int depth = 0;  // 1 inside the root element
  bool inEntry = false;
  bool inLoc = false;
  std::optional<std::string> entryLoc;
  std::string text;

  void fail(std::string msg) {
    if (customError.empty()) customError = std::move(msg);
    XML_StopParser(parser, XML_FALSE);
  }
};

// The local part of a possibly prefixed element name.
std::string_view localName(const XML_Char* name) {
  std::string_view n(name);
  const std::size_t colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

void XMLCALL onStart(void* ud, const XML_Char* name, const XML_Char**) {
  auto* r = static_cast<xmlReader*>(ud);
  ++r->depth;
  if (r->depth == 2 && localName(name) == r->entryName) {
    r->inEntry = true;
    r->entryLoc.reset();
  } else if (r->depth == 3 && r->inEntry && localName(name) == "loc") {
    r->inLoc = true;
    r->text.clear();
  }
}

void XMLCALL onEnd(void* ud, const XML_Char*) {
  auto* r = static_cast<xmlReader*>(ud);
  if (r->depth == 3 && r->inLoc) {
    // A later "loc" of the same entry replaces an earlier one.
    r->inLoc = false;
    r->entryLoc = std::move(r->text);
  } else if (r->depth == 2 && r->inEntry) {
    r->inEntry = false;
    if (r->entryLoc) r->locs.push_back(std::move(*r->entryLoc));
  }
  --r->depth;
}

void XMLCALL onText(void* ud, const XML_Char* s, int len) {
  auto* r = static_cast<xmlReader*>(ud);
  // Only text directly inside "loc" counts, CDATA sections included.
  if (r->inLoc && r->depth == 3) r->text.append(s, static_cast<std::size_t>(len));
}

void XMLCALL onXMLDecl(void* ud, const XML_Char*, const XML_Char* encoding, int) {
  auto* r = static_cast<xmlReader*>(ud);
  if (encoding == nullptr) return;
  std::string e(encoding);
  for (char& c : e) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (e != "UTF-8") r->fail("xml: encoding \"" + std::string(encoding) + "\" not supported");
}

void XMLCALL onEntityDecl(void* ud, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                          const XML_Char*, const XML_Char*, const XML_Char*) {
  static_cast<xmlReader*>(ud)->fail("xml: entity declarations are not allowed");
}

void XMLCALL onSkippedEntity(void* ud, const XML_Char* name, int) {
  static_cast<xmlReader*>(ud)->fail("xml: undefined entity &" + std::string(name) + ";");
}

// Reads data as strict XML and returns the "loc" texts of its entries, in order.
// Parsed as UTF-8 whatever the document says; a declaration of another encoding, an
// entity declaration or a reference to an unknown entity stops the parse. No external
// entity or DTD is ever loaded: the parser has no loader and skips parameter entities.
std::expected<std::vector<std::string>, apperr::Error> readEntries(std::string_view data,
                                                                   std::string_view entryName) {
  std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> p(XML_ParserCreate("UTF-8"),
                                                            XML_ParserFree);
  if (!p) return std::unexpected(sitemapError("xml: out of memory"));
  xmlReader r;
  r.parser = p.get();
  r.entryName = entryName;
  XML_SetUserData(p.get(), &r);
  XML_SetElementHandler(p.get(), onStart, onEnd);
  XML_SetCharacterDataHandler(p.get(), onText);
  XML_SetXmlDeclHandler(p.get(), onXMLDecl);
  XML_SetEntityDeclHandler(p.get(), onEntityDecl);
  XML_SetSkippedEntityHandler(p.get(), onSkippedEntity);
  XML_SetParamEntityParsing(p.get(), XML_PARAM_ENTITY_PARSING_NEVER);

  if (XML_Parse(p.get(), data.data(), static_cast<int>(data.size()), XML_TRUE) != XML_STATUS_OK) {
    if (!r.customError.empty()) return std::unexpected(sitemapError(r.customError));
    return std::unexpected(
        sitemapError("xml: " + std::string(XML_ErrorString(XML_GetErrorCode(p.get()))) +
                     " at line " + std::to_string(XML_GetCurrentLineNumber(p.get()))));
  }
  return r.locs;
}

std::vector<std::string> normalizeAll(const std::vector<std::string>& locs) {
  std::vector<std::string> out;
  for (const std::string& loc : locs) {
    if (std::optional<std::string> u = NormalizeURL(loc)) out.push_back(std::move(*u));
  }
  return out;
}

// The failure a failed request leaves: the client's sentence when it has one.
apperr::Error requestError(const HTTPError& e) {
  return sitemapError(e.Reason.empty() ? e.Text : e.Reason);
}

// One call of FetchSitemapRecursive: the sets and the result live as long as the call
// and are touched only by the calling thread; fetching threads only download and parse.
struct sitemapWalk {
  const Context& ctx;
  HTTPClient& client;
  std::string_view userAgent;
  std::size_t limit;  // 0: none
  std::size_t atOnce;
  SitemapFileBudget& files;
  std::unordered_set<std::string> visited;
  std::unordered_set<std::string> seen;
  std::vector<std::string> result;
  std::vector<std::string> sources;

  bool full() const { return limit > 0 && result.size() >= limit; }

  // The normalised address when it is still to be requested and a file is left for it.
  std::optional<std::string> claim(std::string_view address) {
    std::optional<std::string> url = NormalizeURL(address);
    if (!url || !visited.insert(*url).second) return std::nullopt;
    if (!files.Take()) return std::nullopt;
    return url;
  }

  // Downloads and reads one sitemap. A missing or redirected one fails with the status
  // it answered; its body is not read. Safe to run on several threads at once.
  std::expected<ParsedSitemap, apperr::Error> fetch(const std::string& url) const {
    if (ctx.Done()) return std::unexpected(sitemapError(std::string(ContextErrorText(ctx.Err()))));
    HTTPRequest req;
    req.URL = url;
    req.Headers = {{"User-Agent", std::string(userAgent)},
                   {"Accept", "application/xml,text/xml,application/gzip,*/*;q=0.5"}};
    std::expected<HTTPResponse, HTTPError> resp = client.Do(ctx, req);
    if (!resp) return std::unexpected(requestError(resp.error()));
    if (!IsSuccessStatus(resp->StatusCode)) {
      return std::unexpected(
          sitemapError(url + " answered HTTP " + std::to_string(resp->StatusCode)));
    }
    resp->ReadBody(kMaxSitemapBytes);
    if (resp->BodyError) return std::unexpected(requestError(*resp->BodyError));
    resp->Close();
    return ParseSitemapXML(resp->Body);
  }

  // Takes the pages of the document read from `address` at `depth`, then its children:
  // a window of them is fetched together, then each is taken in order before the next
  // window.
  void take(ParsedSitemap& doc, const std::string& address, int depth) {
    for (std::string& page : doc.URLs) {
      if (seen.insert(page).second) {
        result.push_back(std::move(page));
        sources.push_back(address);
      }
      if (full()) return;
    }
    if (depth + 1 > kMaxSitemapDepth) return;
    std::size_t next = 0;
    while (next < doc.Sitemaps.size() && !full() && !files.Reached()) {
      std::vector<std::string> window;
      while (next < doc.Sitemaps.size() && window.size() < atOnce && !files.Reached()) {
        if (std::optional<std::string> url = claim(doc.Sitemaps[next])) window.push_back(*url);
        ++next;
      }
      std::vector<std::expected<ParsedSitemap, apperr::Error>> docs(window.size());
      {
        std::vector<std::jthread> fetchers;
        for (std::size_t i = 1; i < window.size(); ++i) {
          fetchers.emplace_back([this, &docs, &window, i] { docs[i] = fetch(window[i]); });
        }
        if (!window.empty()) docs[0] = fetch(window[0]);
      }
      // A failing child never stops its siblings or its parent.
      for (std::size_t i = 0; i < docs.size(); ++i) {
        if (full()) return;
        if (docs[i]) take(*docs[i], window[i], depth + 1);
      }
    }
  }

  // Visits the top sitemap; fails with the error that ended the visit.
  std::expected<void, apperr::Error> visitTop(std::string_view address) {
    if (ctx.Done()) return std::unexpected(sitemapError(std::string(ContextErrorText(ctx.Err()))));
    std::optional<std::string> url = claim(address);
    if (!url) return {};
    std::expected<ParsedSitemap, apperr::Error> doc = fetch(*url);
    if (!doc) return std::unexpected(std::move(doc.error()));
    take(*doc, *url, 0);
    return {};
  }
};

}  // namespace

std::expected<ParsedSitemap, apperr::Error> ParseSitemapXML(std::string_view data) {
  std::string inflated;
  if (data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0x1F &&
      static_cast<unsigned char>(data[1]) == 0x8B) {
    std::expected<std::string, apperr::Error> z = gunzip(data);
    if (!z) return std::unexpected(std::move(z.error()));
    inflated = std::move(*z);
    data = inflated;
  }
  // White space may sit on either side of the byte-order mark.
  data = TrimASCIISpace(data);
  if (data.starts_with("\xEF\xBB\xBF")) data = TrimASCIISpace(data.substr(3));

  const std::string head = LowerASCII(data.substr(0, kSitemapHeadBytes));
  ParsedSitemap out;
  if (head.find("<sitemapindex") != std::string::npos) {
    auto locs = readEntries(data, "sitemap");
    if (!locs) return std::unexpected(std::move(locs.error()));
    out.Sitemaps = normalizeAll(*locs);
    return out;
  }
  if (head.find("<urlset") != std::string::npos) {
    auto locs = readEntries(data, "url");
    if (!locs) return std::unexpected(std::move(locs.error()));
    out.URLs = normalizeAll(*locs);
    return out;
  }
  if (!head.empty() && head.front() == '<') {
    return std::unexpected(sitemapError(std::string(kNotRecognized)));
  }
  out.URLs = ParseInputURLs(data);
  if (out.URLs.empty()) return std::unexpected(sitemapError(std::string(kNotRecognized)));
  return out;
}

bool SitemapFileBudget::Take() {
  if (left_.fetch_sub(1, std::memory_order_acq_rel) > 0) return true;
  left_.fetch_add(1, std::memory_order_acq_rel);
  reached_.store(true, std::memory_order_release);
  return false;
}

SitemapCollection FetchSitemapRecursive(const Context& ctx, HTTPClient& client,
                                        std::string_view address, std::string_view userAgent,
                                        int limit, SitemapFetchLimits limits) {
  const auto atOnce =
      static_cast<std::size_t>(std::clamp<int64_t>(limits.Workers, 1, kMaxSitemapFetchesAtOnce));
  sitemapWalk walk{ctx,       client,
                   userAgent, limit > 0 ? static_cast<std::size_t>(limit) : 0u,
                   atOnce,    limits.Files,
                   {},        {},
                   {},        {}};
  SitemapCollection out;
  if (auto visited = walk.visitTop(address); !visited) out.Error = std::move(visited.error());
  out.URLs = std::move(walk.result);
  out.FileLimitReached = limits.Files.Reached();
  out.Sources = std::move(walk.sources);
  return out;
}

}  // namespace spider
