#pragma once
// One HTTP GET for the album lookups, done in the calling thread (a worker's, or the main
// thread of the command line program) with its own event loop: bounded in time and size,
// cancellable between network events, through the lookups' proxy.

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tb::renamer {

struct TLookupProxy {
  std::string Host;  // empty: no proxy
  uint16_t Port = 80;
  std::string User;
  std::string Password;
};

struct THttpRequest {
  std::string Url;
  std::vector<std::pair<std::string, std::string>> Headers;
  TLookupProxy Proxy;
  int TimeoutMs = 20000;       // the whole exchange
  size_t MaxBytes = 8u << 20;  // a longer reply is an error
};

struct THttpReply {
  bool Ok = false;  // a complete 2xx reply
  bool Cancelled = false;
  int HttpStatus = 0;  // 0 without a reply
  std::string Body;
  std::string Error;  // what went wrong, for messages
};

// cancel: polled while waiting (nullptr: never).
THttpReply HttpGet(const THttpRequest& request, const std::atomic<bool>* cancel);

// ASCII letters and digits stay, a space becomes "+", every other byte "%XX".
std::string FormEncode(std::string_view text);

}  // namespace tb::renamer
