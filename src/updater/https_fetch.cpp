/*
 * Downloads one https address into memory with a blocking libcurl transfer. https_get sets up the
 * handle and runs it; curl hands each piece of the body to on_data, which reports the length
 * through announce ahead of the first chunk. A Transfer on https_get's stack carries the state
 * between them, so the progress callbacks run on the calling thread, before https_get returns.
 */
#include "updater/https_fetch.h"

#include <curl/curl.h>

#include <mutex>

namespace corvelle::updater {
namespace {

struct Transfer {
  const FetchOptions* options;
  CURL* curl;
  std::string body;
  bool started = false;
  bool too_large = false;
};

void announce(Transfer& t) {
  if (t.started) return;
  t.started = true;
  // curl reports -1 when the server gave no length, which on_start receives as nullopt.
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (t.options->on_start) t.options->on_start(length >= 0 ? std::optional<uint64_t>(length) : std::nullopt);
}

size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  // Returning n tells curl the bytes were taken, so the transfer goes on and https_get can report
  // the HTTP status.
  if (status < 200 || status >= 300) return n;  // an error page: not the download
  announce(t);
  // The cap itself is allowed: with max_bytes 10 and 8 bytes held, a chunk of 2 fits and one of 3
  // stops the transfer. Returning 0 for a nonempty chunk makes curl abort.
  if (t.body.size() + n > t.options->max_bytes) {
    t.too_large = true;
    return 0;
  }
  t.body.append(data, n);
  if (t.options->on_chunk) t.options->on_chunk(n);
  return n;
}

}  // namespace

Result<std::string> https_get(const std::string& url, const FetchOptions& options) {
  if (url.rfind("https://", 0) != 0) return fail("only https addresses are accepted: " + url);
  // curl_global_init has to run once, before the first handle is made, even when several threads
  // download.
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (!curl) return fail("the download could not start");
  Transfer t{&options, curl, {}, false, false};
  char error[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  // The prefix test above sees just the first address; this holds redirect targets to https as
  // well.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options.ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options.connect_timeout_ms);
  if (options.timeout_ms > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.timeout_ms);
  // Less than 1 byte per second for stall_seconds ends the transfer, so a slow download that keeps
  // moving is not cut off.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.stall_seconds);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "corvelle-updater");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  // Tested before the curl code, since the abort from on_data also shows up there as a plain write
  // error.
  if (t.too_large) return fail("the download from " + url + " is larger than allowed");
  if (code != CURLE_OK) {
    return fail("the download from " + url + " failed: " + (error[0] ? error : curl_easy_strerror(code)));
  }
  if (status < 200 || status >= 300) {
    return fail("the download from " + url + " failed with HTTP status " + std::to_string(status));
  }
  // An empty 2xx body may never reach on_data, so the start is reported here with length 0.
  if (!t.started) {
    t.started = true;
    if (options.on_start) options.on_start(uint64_t{0});
  }
  return std::move(t.body);
}

}  // namespace corvelle::updater
