// The Netfetch extension: urldownload(url) fetches the whole resource at url
// (http, https or ftp) through libcurl and answers its bytes as a 1 x n char
// row, one character per byte.
//
// The bytes go straight into a char array reserved over all the free data
// space; a resource that does not fit fails with 3 (no room) instead of being
// cut at the space's end, and a length announced beforehand that exceeds the
// space fails before anything is read. What the server refuses is an error,
// not data: an HTTP status of 400 or more answers 200 like an address that
// cannot be resolved or a port that refuses the connection; a transfer that
// breaks after data came answers 202. Redirects are followed up to a limit,
// certificates are always verified (curl's default, never changed here), the
// connection must be made within a time limit, and the engine's break poll,
// asked from curl's progress callback, stops a download with 221. The proxy
// comes from the environment, as curl takes it.
#include <curl/curl.h>

#include <cstdint>
#include <cstring>

#include "orv_extension.h"

namespace {

constexpr long kMaxRedirects = 20;
constexpr long kConnectSeconds = 30;

struct Download {
  EngineContext* ctx;
  char* buffer;
  int64_t capacity;
  int64_t total;
  bool overflow;  // more bytes came than the buffer holds
  bool halted;    // the break poll asked to stop
};

size_t appendBytes(char* bytes, size_t size, size_t n, void* user) {
  Download* d = static_cast<Download*>(user);
  const size_t length = size * n;
  if (int64_t(length) > d->capacity - d->total) {
    d->overflow = true;
    return 0;  // curl stops the transfer with a write error
  }
  if (length > 0) std::memcpy(d->buffer + d->total, bytes, length);
  d->total += int64_t(length);
  return length;
}

int pollBreak(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  Download* d = static_cast<Download*>(user);
  if (orv_pollInterrupt(d->ctx)) d->halted = true;
  return d->halted ? 1 : 0;
}

bool configure(CURL* curl, const char* url, Download* d) {
  const char* protocols = "http,https,ftp";
  return curl_easy_setopt(curl, CURLOPT_URL, url) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_USERAGENT, "Quorvel ORV") == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectSeconds) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendBytes) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_WRITEDATA, d) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &pollBreak) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_XFERINFODATA, d) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
}

// The status of a finished transfer.
int32_t transferStatus(CURL* curl, CURLcode r, const Download& d) {
  if (r == CURLE_OK) {
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    return code >= 400 ? ORV_ST_FILE_NOT_FOUND : ORV_ST_OK;
  }
  if (d.halted) return ORV_ST_HALTED;
  if (d.overflow || r == CURLE_FILESIZE_EXCEEDED) return ORV_ST_DATA_OVERFLOW;
  if (r == CURLE_OUT_OF_MEMORY) return ORV_ST_DATA_OVERFLOW;
  return d.total > 0 ? ORV_ST_IO_ERR : ORV_ST_FILE_NOT_FOUND;
}

int32_t urldownloadBuiltin(EngineContext* ctx, int32_t nargin, int32_t, EntryData) {
  if (nargin > 1) return ORV_ST_NOT_SUPPORTED;
  char* url = nullptr;
  int32_t length = 0;
  int32_t st = orv_toCString(ctx, nargin - 1, &url, &length);
  if (st != ORV_ST_OK) return st;
  if (length == 0) return ORV_ST_BAD_SIZE;
  // A NUL inside the text would leave curl a shorter address than the one given.
  if (std::strlen(url) != size_t(length)) return ORV_ST_BAD_ARG;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return ORV_ST_FILE_NOT_FOUND;
  Download d{ctx, nullptr, 0, 0, false, false};
  // curl keeps its own copy of the address: the argument's storage is free
  // for the result from here on.
  if (!configure(curl, url, &d)) {
    curl_easy_cleanup(curl);
    return ORV_ST_FILE_NOT_FOUND;
  }
  orv_dropValues(ctx, 0, 1);
  int32_t capacity = -1;
  if ((st = orv_reserveCharArray(ctx, &capacity, &d.buffer)) != ORV_ST_OK) {
    curl_easy_cleanup(curl);
    return st;
  }
  d.capacity = capacity > 0 ? capacity : 0;
  (void)curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(d.capacity));
  const CURLcode r = curl_easy_perform(curl);
  st = transferStatus(curl, r, d);
  curl_easy_cleanup(curl);
  if (st != ORV_ST_OK) {
    orv_dropValues(ctx, 0, 1);
    return st;
  }
  return orv_finishCharArray(ctx, int32_t(d.total));
}

const BuiltinEntry kTable[] = {
    ORV_BUILTIN_ROW("urldownload", &urldownloadBuiltin, 0, 0, 1, 3, 1, 1),
    ORV_END_ROW,
};

}  // namespace

int32_t GetORVExtensionsVersion() { return ORV_EXTENSION_INTERFACE_VERSION; }

int32_t InstallORVExtensions(EngineContext* ctx, int32_t, const BuiltinEntry** table) {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
  *table = kTable;
  return orvPrintBannerLine(ctx, "Netfetch extension: urldownload");
}
