#include "monitor/input/snapshot_link.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>
#include <vector>

#include "common/heap_settings.h"
#include "common/image_codec.h"
#include "common/image_file.h"

namespace {

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

struct answer {
  std::string body;
  bool too_large = false;
};

std::size_t keep_body(char* data, std::size_t size, std::size_t count, void* into) {
  answer& a = *static_cast<answer*>(into);
  const std::size_t bytes = size * count;
  if (a.body.size() + bytes > static_cast<std::size_t>(snapshot_link::largest_bytes)) {
    a.too_large = true;
    return 0;  // ends the transfer
  }
  a.body.append(data, bytes);
  return bytes;
}

int go_on(void* cancelled, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return (*static_cast<std::function<bool()>*>(cancelled))() ? 1 : 0;
}

// The library is set up once for the process, before any thread uses it.
void global_init() {
  static const CURLcode started = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (started != CURLE_OK) throw std::runtime_error("cannot start libcurl");
}

std::string status_reason(long status) {
  switch (status) {
    case 401:
      return "the camera refused the sign-in (401)";
    case 403:
      return "the camera forbids this user the picture (403)";
    case 404:
      return "no such picture on the camera (404)";
    default:
      return "the camera answered HTTP " + std::to_string(status) + " instead of a picture";
  }
}

}  // namespace

bool is_polled_source(const std::string& source, bool asked) {
  const std::string url = lower(source);
  if (!starts_with(url, "http://") && !starts_with(url, "https://")) return false;
  if (asked) return true;
  const std::string path = url.substr(0, url.find_first_of("?#"));
  for (const char* ending : {".jpg", ".jpeg", ".png"}) {
    const std::size_t n = std::char_traits<char>::length(ending);
    if (path.size() > n && path.compare(path.size() - n, n, ending) == 0) return true;
  }
  return false;
}

struct snapshot_link::curl_handle {
  CURL* handle;
  curl_handle() : handle(curl_easy_init()) {
    if (!handle) throw std::runtime_error("cannot start a libcurl session");
  }
  ~curl_handle() { curl_easy_cleanup(handle); }
};

snapshot_link::snapshot_link(std::string url, std::optional<source_credentials> credentials,
                             std::function<bool()> cancelled)
    : url_(std::move(url)), credentials_(std::move(credentials)), cancelled_(std::move(cancelled)) {
  global_init();
  curl_ = std::make_unique<curl_handle>();
}

snapshot_link::~snapshot_link() = default;

bool snapshot_link::fetch(cv::Mat& image) {
  failure_ = {};
  // A failed fetch may have taken far more than a picture (an answer of
  // 50 MB refused at the end, a decoder's working memory): the heap keeps
  // large blocks for the next frame, so it is handed back once the body is
  // gone, or a camera that misbehaved once would hold it for ever.
  struct given_back_on_failure {
    bool fetched = false;
    ~given_back_on_failure() {
      if (!fetched) give_back_free_pages();
    }
  } failure_memory;
  CURL* curl = curl_->handle;
  curl_easy_reset(curl);
  answer got;
  curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
  // The URL is the camera's address and nothing more: no file://, no other
  // protocol, here or in a redirect.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 3L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, fetch_timeout_ms);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stalled_s);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(largest_bytes));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &got);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, go_on);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &cancelled_);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "parking_monitor");
  if (credentials_) {
    // Basic or digest, whichever the camera asks for; never sent to
    // another host a redirect leads to.
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC | CURLAUTH_DIGEST);
    curl_easy_setopt(curl, CURLOPT_USERNAME, credentials_->user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, credentials_->password.c_str());
  }
  const CURLcode done = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (done != CURLE_OK) {
    switch (done) {
      case CURLE_OPERATION_TIMEDOUT:
        failure_.reason = "timed out";
        break;
      case CURLE_COULDNT_CONNECT:
        failure_.reason = "connection refused";
        break;
      case CURLE_COULDNT_RESOLVE_HOST:
        failure_.reason = "name not resolved";
        break;
      case CURLE_FILESIZE_EXCEEDED:
      case CURLE_WRITE_ERROR:
        failure_.reason = got.too_large || done == CURLE_FILESIZE_EXCEEDED
                              ? "the answer is larger than a picture can be"
                              : curl_easy_strerror(done);
        break;
      case CURLE_PEER_FAILED_VERIFICATION:
        failure_.reason = "the camera's TLS certificate cannot be trusted";
        break;
      default:
        failure_.reason = curl_easy_strerror(done);
    }
    return false;
  }
  if (status != 200) {
    failure_.reason = status_reason(status);
    failure_.refused_sign_in = status == 401;
    return false;
  }
  const char* type = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
  // A JPEG or PNG is read whatever the camera calls it; other bytes that
  // the camera itself calls a page (a login form, an error) are refused
  // without loading OpenCV's module for the formats it reads.
  const bool page =
      format_of(got.body) == image_format::other && type && starts_with(lower(type), "text/");
  if (format_of(got.body) == image_format::jpeg && !jpeg_ends(got.body)) {
    // Read, its missing part would be gray, and the spaces there free.
    image.release();
    failure_.reason = "the camera's JPEG is cut short (" + std::to_string(got.body.size()) +
                      " bytes, no end of picture)";
    return false;
  }
  if (!got.body.empty() && !page) {
    try {
      image = decode_image(got.body, cv::IMREAD_COLOR);
    } catch (const std::exception& e) {
      // On the reader's thread: the module that cannot be loaded is this
      // camera's failure, told as such.
      failure_.reason = e.what();
      return false;
    }
  } else {
    image.release();
  }
  if (image.empty()) {
    failure_.reason = "the camera's answer is not a picture (" +
                      std::string(type ? type : "no content type") + ", " +
                      std::to_string(got.body.size()) + " bytes)";
    return false;
  }
  failure_memory.fetched = true;
  return true;
}
