// HTTP requests through libcurl: one easy handle per agent, so its connection is reused.

#include <curl/curl.h>

#include <mutex>

#include "wrenharbor_core/i18n.hpp"
#include "wrenharbor_core/rclone.hpp"

namespace wrenharbor_core::rclone {

namespace {

// Building an agent calls this first, since curl_global_init has to finish before an easy handle
// is made. call_once lets one thread do the work while others that build an agent at the same
// moment wait for it.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl calls this once for each piece of the body, so the reply grows by appending. The data
// has no closing NUL, so its length comes from size * count. Returning another number would make
// libcurl stop the transfer with a write error.
size_t collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

}  // namespace

struct HttpAgent::Impl {
  // Null when curl_easy_init failed; request() then reports an error.
  CURL* handle = nullptr;
  std::chrono::milliseconds timeout{0};
  bool no_proxy = false;
};

HttpAgent::HttpAgent(std::chrono::milliseconds timeout) : impl_(std::make_unique<Impl>()) {
  global_init();
  impl_->handle = curl_easy_init();
  impl_->timeout = timeout;
}

HttpAgent::~HttpAgent() {
  if (impl_ && impl_->handle) curl_easy_cleanup(impl_->handle);
}

// The source is left without an Impl, which is why the destructor and request() test impl_ before
// they look at the handle.
HttpAgent::HttpAgent(HttpAgent&&) noexcept = default;
// Impl does not free its handle itself, so the old one is cleaned up before its Impl is replaced.
// Without the self test, an agent assigned to itself would lose the handle it goes on using.
HttpAgent& HttpAgent::operator=(HttpAgent&& other) noexcept {
  if (this != &other) {
    if (impl_ && impl_->handle) curl_easy_cleanup(impl_->handle);
    impl_ = std::move(other.impl_);
  }
  return *this;
}

// Only a flag is set here: request() resets the handle's options each time, so the choice has to
// be applied again for each request.
void HttpAgent::bypass_proxies() { impl_->no_proxy = true; }

Result<HttpAgent::Reply> HttpAgent::request(std::string_view method, const std::string& url,
                                            const std::vector<std::string>& headers,
                                            const std::optional<std::string>& body,
                                            std::optional<std::chrono::milliseconds> timeout) {
  if (!impl_ || !impl_->handle) return fail("the HTTP library does not work");
  CURL* curl = impl_->handle;
  // Options are set anew for each request; the handle keeps its connection cache.
  curl_easy_reset(curl);
  Reply reply;
  char error_buffer[CURL_ERROR_SIZE] = {0};
  std::string method_text(method);
  curl_slist* list = nullptr;
  // curl_slist_append copies the text, but libcurl does not copy the list, so it is freed only
  // after the transfer.
  for (const auto& header : headers) list = curl_slist_append(list, header.c_str());

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  // The limit covers the whole transfer, connecting included. A value given for this call goes
  // before the agent's own; libcurl takes 0 as no limit.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.value_or(impl_->timeout).count()));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (impl_->no_proxy) curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  if (method_text == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (method_text == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
  } else {
    // This replaces only the verb. A PUT with a body still sends it, through the POSTFIELDS
    // options below.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method_text.c_str());
  }
  if (body) {
    // With the size given, a body that holds NUL bytes is sent whole. libcurl keeps only a pointer
    // to the data, so the caller's string must live until the transfer ends.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
  } else if (method_text == "POST") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, 0L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
  }

  CURLcode code = curl_easy_perform(curl);
  curl_slist_free_all(list);
  // The handle must not keep pointers into this call's locals.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  // CURLE_OK means only that a reply arrived: a 404 or 500 is returned as a Reply, and the caller
  // judges its status.
  if (code != CURLE_OK) {
    std::string text = error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
    return fail(text);
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

HttpAgent http_agent(std::chrono::seconds timeout) { return HttpAgent(timeout); }

Client::Client(std::uint16_t port, const std::string& password, std::chrono::seconds timeout)
    : base_("http://127.0.0.1:" + std::to_string(port)),
      authorization_(basic_authorization(rc_user, password)),
      timeout_(timeout),
      agent_(timeout) {
  agent_.bypass_proxies();
}

Result<Json> Client::call(std::string_view method, const Json& params) { return call(method, params, timeout_); }

Result<Json> Client::call(std::string_view method, const Json& params, std::chrono::milliseconds timeout) {
  // rclone reads the parameters only from a JSON body sent with the JSON content type.
  std::string body = "{}";
  if (!params.is_null()) {
    try {
      body = params.dump();
    } catch (const Json::type_error&) {
      // A name that is not UTF-8 (a file name of this computer): it is never sent changed,
      // since it would name another file.
      return fail(i18n::tf("{method}: the request holds a name that is not valid UTF-8",
                           {{"method", std::string(method)}}));
    }
  }
  std::vector<std::string> headers = {"Authorization: " + authorization_, "Content-Type: application/json",
                                      "Accept: application/json"};
  auto reply = agent_.request("POST", base_ + "/" + std::string(method), headers, body, timeout);
  std::string method_text(method);
  if (!reply) {
    return fail(std::move(reply.error())
                    .context(i18n::tf("{method}: no connection to rclone", {{"method", method_text}})));
  }
  Json value = Json::parse(reply->body, nullptr, false);
  // A body that is not JSON becomes null, so a 200 with an empty body is a success that holds
  // null.
  if (value.is_discarded()) value = nullptr;
  if (reply->status == 200) return value;
  std::string text = "unknown error";
  // Status 500 with {"error": "directory not found"} for the method "operations/list" gives
  // "operations/list: directory not found"; without such a string the text stays "unknown error".
  if (value.is_object()) {
    auto it = value.find("error");
    if (it != value.end() && it->is_string()) text = it->get<std::string>();
  }
  return fail(method_text + ": " + text);
}

}  // namespace wrenharbor_core::rclone
