/*
 * Posts a form to an http or https URL and reports the outcome as a PostResult. postForm splits
 * the URL, builds the body and runs one request at a time under useMutex_. The separate
 * currentMutex_ covers the pointer to the running client, so cutOff can stop a request without
 * waiting for useMutex_.
 */
#include "outside/OutsideClient.h"

#include <httplib.h>


namespace parlo::outside {

namespace {

struct UrlParts {
  std::string origin;  // scheme://host[:port]
  std::string path;    // from the first "/" after the host, query included
};

bool splitUrl(const std::string& url, UrlParts& out, std::string& error) {
  size_t scheme = url.find("://");
  if (scheme == std::string::npos) {
    error = "Invalid URL " + url;
    return false;
  }
  std::string name = url.substr(0, scheme);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name != "http" && name != "https") {
    error = "Unknown protocol " + name;
    return false;
  }
  size_t pathStart = url.find_first_of("/?", scheme + 3);
  out.origin = name + url.substr(scheme, (pathStart == std::string::npos ? url.size() : pathStart) - scheme);
  out.path = pathStart == std::string::npos ? "/" : url.substr(pathStart);
  if (out.path.front() == '?') out.path.insert(0, "/");
  if (out.origin.size() <= name.size() + 3) {
    error = "Invalid URL " + url;
    return false;
  }
  return true;
}

}  // namespace

PostResult OutsideClient::postForm(const std::string& url, const FormFields& fields, ClientTimeouts timeouts) {
  PostResult result;
  UrlParts parts;
  if (!splitUrl(url, parts, result.error)) return result;
  MultipartBody form = buildMultipartForm(fields);
  std::lock_guard serial(useMutex_);
  try {
    httplib::Client client(parts.origin);
    if (!client.is_valid()) {
      result.error = "Invalid URL " + url;
      return result;
    }
    client.set_connection_timeout(timeouts.connect);
    client.set_read_timeout(timeouts.answer);
    client.set_write_timeout(timeouts.answer);
    client.set_keep_alive(false);
    // A redirect is not followed, so a 302 ends as a failure in the status check below.
    client.set_follow_location(false);
    httplib::Headers headers{{"Accept", "text/html, */*"}, {"User-Agent", "Mozilla/3.0 (compatible; Parlo)"}};
    // cutOff() can reach the client while the request is under way.
    struct UnderWay {
      OutsideClient& self;
      UnderWay(OutsideClient& s, httplib::Client& c) : self(s) {
        LockGuard lock(self.currentMutex_);
        self.current_ = &c;
      }
      // underWay is declared after client and so destroyed before it, on exceptions too: current_
      // is null again before the client goes away.
      ~UnderWay() {
        LockGuard lock(self.currentMutex_);
        self.current_ = nullptr;
      }
    } underWay(*this, client);
    auto answer = client.Post(parts.path.c_str(), headers, form.body, form.contentType.c_str());
    // No answer at all, such as a failed connection or a time-out; an HTTP error status is handled
    // after this.
    if (!answer) {
      result.error = "HTTP request failed: " + httplib::to_string(answer.error());
      return result;
    }
    if (answer->status < 200 || answer->status > 299) {
      result.error = "HTTP/1.1 " + std::to_string(answer->status) + " " + answer->reason;
      return result;
    }
    result.ok = true;
    result.body = answer->body;
  } catch (const std::exception& e) {
    result.error = e.what();
  }
  return result;
}

void OutsideClient::cutOff() {
  // Held during stop() so that the client cannot be destroyed meanwhile. A post still waiting for
  // useMutex_ is not affected.
  LockGuard lock(currentMutex_);
  if (current_) current_->stop();
}

}  // namespace parlo::outside
