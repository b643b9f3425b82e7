// The "HTTPDownloader" library: one HTTP GET or POST at a time on a worker thread,
// polled by the script, plus UTF-8 <-> Shift-JIS and a letter encoding of bytes.
//
// "https://" is fetched over TLS with the certificate and host name checked, and a
// redirect never leads from https to http; "http://" or no scheme is plain HTTP. Only
// the host, the port and the path with its query come from the script: bytes that
// could change the request line (controls, spaces, non-ASCII, '#') are %-escaped.
// The worker's failures become lines of its error text, printed to the debug log by
// the main thread as "HTTPDownloader error\n%s\n"; they never name a password.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/threads.h"
#include "vm/program/hll.h"
#include "vm/program/hll_library.h"

namespace httpdownloader {

// A response longer than this ends the transfer with an error; the first bytes stay.
inline constexpr size_t kResponseLimit = size_t{64} << 20;

class CHTTPDownloader {
 public:
  CHTTPDownloader() = default;
  ~CHTTPDownloader();  // finishes the request
  CHTTPDownloader(const CHTTPDownloader&) = delete;
  CHTTPDownloader& operator=(const CHTTPDownloader&) = delete;

  // Finishes the previous request and starts this one; false only when no worker
  // could be started (shown in a message box).
  bool Start(std::string_view url, std::string_view verb, std::string_view body);
  // True while the worker runs; otherwise finishes the request.
  bool IsRun();
  // Asks the worker to stop, waits for it and reports its errors; nothing without one.
  void Finish();
  // Reports a pending error; the bytes received so far, also while the worker runs.
  int32_t GetReadSize();
  // False while the worker runs; otherwise finishes and gives the body up to its
  // first NUL.
  bool ReadString(std::string& text);

  // The certificates to trust in place of the system's (a PEM file); tests only.
  void SetTrustedCertificates(std::string pemFile) { trustedCertificates_ = std::move(pemFile); }

 private:
  friend struct TransferContext;

  void ReportError();
  void Work();
  std::string Transfer();

  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  common::CAutoResetEvent ended_;  // set as the worker ends

  // Written by the main thread only before the worker starts.
  bool secure_ = false;
  std::string host_;        // as the URL gave it, port and user included
  std::string objectName_;  // without the leading "/"
  std::string body_;
  std::string verb_;
  std::string trustedCertificates_;

  std::mutex lock_;  // guards the two fields below while the worker runs
  std::vector<uint8_t> received_;
  std::string errorText_;
};

extern CHTTPDownloader* g_httpDownloader;

// The component: the create function first destroys the previous object.
bool CreateHTTPDownloader();
void DestroyHTTPDownloader();

// The text conversions of the library, in place. UTF8ToSJIS puts a space for each
// character without a Shift-JIS form; both answer false for text that is not in
// their input encoding and leave it as it was. Both also give up, false, the text as
// it was, once the process is ending and the VM stops for it
// (trov3vm::StopScriptCallIfEnding).
bool UTF8ToSJIS(std::string& text);
bool SJISToUTF8(std::string& text);
// Each byte b becomes 'A' + b / 26 and 'A' + b % 26.
bool EncodeString(std::string& text);
// False for an odd length; a decoded NUL ends the text.
bool DecodeString(std::string& text);
// Both also give up, false, the text as it was, when the VM stops for the end, as the
// conversions do.

// The library's functions by dispatcher number (libs/http_downloader.inc).
enum class HTTPDownloaderFunction : uint32_t {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_ENUM_ROW
#include "libs/http_downloader.inc"
#undef ZORNA_HLL_FUNCTION
};
inline constexpr size_t kHTTPDownloaderFunctionCount = 10;

// The function names in dispatcher order, and the dispatcher.
std::span<const char* const> HTTPDownloaderFunctionNames();
bool DispatchHTTPDownloader(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result);

}  // namespace httpdownloader
