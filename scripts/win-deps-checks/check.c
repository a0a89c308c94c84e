// The static libraries of the Windows build link and work: curl (HTTP/2, Schannel, zlib,
// IDN, IPv6, HTTP and HTTPS only), nghttp2, expat, pcre2 (Unicode, JIT), utf8proc, zlib.
#include <curl/curl.h>
#include <expat.h>
#include <nghttp2/nghttp2.h>
#include <pcre2.h>
#include <stdio.h>
#include <string.h>
#include <utf8proc.h>
#include <zlib.h>

static int failures;
static void expect(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "check failed: %s\n", what);
    failures++;
  }
}

int main(void) {
  expect(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK, "curl_global_init");
  const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
  expect((v->features & CURL_VERSION_HTTP2) != 0, "curl has HTTP/2");
  expect((v->features & CURL_VERSION_SSL) != 0, "curl has TLS");
  expect((v->features & CURL_VERSION_LIBZ) != 0, "curl has zlib");
  expect((v->features & CURL_VERSION_IDN) != 0, "curl has IDN");
  expect((v->features & CURL_VERSION_IPV6) != 0, "curl has IPv6");
  expect((v->features & CURL_VERSION_ASYNCHDNS) != 0, "curl resolves names asynchronously");
  expect(v->ssl_version && strstr(v->ssl_version, "Schannel"), "curl's TLS backend is Schannel");
  int protocols = 0;
  for (const char* const* p = v->protocols; *p; p++) {
    if (strcmp(*p, "http") && strcmp(*p, "https")) fprintf(stderr, "extra protocol: %s\n", *p);
    protocols++;
  }
  expect(protocols == 2, "curl speaks HTTP and HTTPS");
  CURL* h = curl_easy_init();
  expect(h != NULL, "curl_easy_init");
  curl_easy_cleanup(h);

  expect(nghttp2_version(0) != NULL, "nghttp2");

  XML_Parser xp = XML_ParserCreate(NULL);
  const char doc[] = "<urlset><url><loc>a</loc></url></urlset>";
  expect(XML_Parse(xp, doc, (int)strlen(doc), 1) == XML_STATUS_OK, "expat parses");
  XML_ParserFree(xp);

  int err;
  PCRE2_SIZE off;
  pcre2_code* re = pcre2_compile((PCRE2_SPTR) "^\\p{L}+$", PCRE2_ZERO_TERMINATED,
                                 PCRE2_UTF | PCRE2_UCP, &err, &off, NULL);
  expect(re != NULL, "pcre2 compiles a Unicode pattern");
  if (re) {
    expect(pcre2_jit_compile(re, PCRE2_JIT_COMPLETE) == 0, "pcre2 JIT");
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(re, NULL);
    const char word[] = "na\xc3\xafve";
    expect(pcre2_match(re, (PCRE2_SPTR)word, strlen(word), 0, 0, md, NULL) > 0,
           "pcre2 matches a Unicode letter");
    pcre2_match_data_free(md);
    pcre2_code_free(re);
  }

  expect(utf8proc_category(0x00E9) == UTF8PROC_CATEGORY_LL, "utf8proc categories");
  expect(zlibVersion() != NULL, "zlib");

  printf("%s, nghttp2 %s, %s, zlib %s\n", curl_version(), nghttp2_version(0)->version_str,
         XML_ExpatVersion(), zlibVersion());
  curl_global_cleanup();
  return failures ? 1 : 0;
}
