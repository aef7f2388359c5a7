/*
 * Runs HTTP requests for the page through libcurl on one worker thread. A fetch call checks the
 * arguments and answers a request id; fetch_send hands that request to the worker and is answered
 * with the response head and a body id; repeated fetch_read_body calls then take the body as
 * base64 until null marks its end. The command side and the worker share the id tables, the work
 * queue and the transfers' buffers under one mutex, while the libcurl transfer handles belong to
 * the worker, which the commands reach by queueing work and waking it. Redirects are followed
 * here, hop by hop, so that a target is checked against the scope before it is contacted.
 */
#include "plugins/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <webview/application.hpp>
#include <webview/command.hpp>
#include <webview/json.hpp>

#include "url.hpp"

namespace plugins {

namespace {

using webview::Json;
using Header = std::pair<std::string, std::string>;

constexpr std::size_t kChunk = 64 * 1024;         // the most one fetch_read_body answers
constexpr std::size_t kPauseAt = 1024 * 1024;     // buffered bytes that pause the transfer
constexpr std::size_t kResumeBelow = 256 * 1024;  // ... and let it go on again
constexpr int kMaxRedirects = 10;

std::string refused(std::string_view url) { return "url not allowed on the configured scope: " + std::string(url); }

// Headers that say who the caller is; they never go to another origin.
bool is_credential_header(const std::string& lowered) {
  // Compares exactly, so the name must already have gone through lower().
  return lowered == "authorization" || lowered == "x-store-id" || lowered == "cookie";
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 may be.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// ---- base64 -------------------------------------------------------------------------------

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Three bytes become four digits, and a shorter rest is padded with '='. For "Hi" v is 0x486900,
// whose first three groups of six bits are 18, 6 and 36, which gives "SGk=".
std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap round for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[(v >> shift) & 63];
  }
  if (const std::size_t left = bytes.size() - i; left > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (left == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += left == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Strict: the length must be a multiple of four, '=' may stand only in the last two places, and
// line breaks or spaces are refused. Empty text gives an empty string, not nullopt. For "SGk=" the
// digits 18, 6 and 36 yield 72 ('H') after the second digit and 105 ('i') after the third; the two
// bits left over are dropped unchecked.
std::optional<std::string> base64_decode(std::string_view text) {
  // Maps a byte to its digit value, or to -1 outside the alphabet. '=' is not in it, so padding
  // anywhere but at the end fails the lookup below.
  static const auto table = [] {
    std::array<int, 256> t;
    t.fill(-1);
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
    return t;
  }();
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  unsigned v = 0;
  int bits = 0;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    const int d = table[static_cast<unsigned char>(text[i])];
    if (d < 0) return std::nullopt;
    // The mask keeps v from growing with the input. At most 14 of its bits are still needed at any
    // time.
    v = (v << 6 | static_cast<unsigned>(d)) & 0xffffff;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((v >> bits) & 0xff);
    }
  }
  return out;
}

// ---- arguments ----------------------------------------------------------------------------

[[noreturn]] void invalid(const webview::CommandCall& call, std::string_view key, const std::string& reason) {
  // Leaves the command by an exception, which handle() turns into a rejected reply. It must
  // therefore be called before the reply is moved away or the lock's tables are changed.
  throw webview::Error("invalid args `" + std::string(key) + "` for command `" + call.name + "`: " + reason);
}

// Used for methods and header names alike. Excluding spaces, control characters and ':' keeps a
// name from running into the next part of the request line or header.
bool is_token(std::string_view text) {
  static constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={} \t";
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return c > 32 && c < 127 && kSeparators.find(static_cast<char>(c)) == std::string_view::npos;
  });
}

// A line break would end the header and let the rest of the value pass as another one; a zero byte
// would cut the value short where it is handed to libcurl as a C string.
bool is_field_value(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Headers libcurl frames the message with; a page does not set them.
bool is_framing_header(const std::string& lowered) {
  for (const char* name : {"content-length", "transfer-encoding", "host", "connection", "keep-alive", "upgrade", "te",
                           "trailer", "expect"}) {
    if (lowered == name) return true;
  }
  return false;
}

// A missing or null argument means no headers. Order and duplicates are kept. Anything malformed
// fails the whole call, while a well-formed framing header is left out without an error.
std::vector<Header> read_headers(const webview::CommandCall& call) {
  std::vector<Header> headers;
  const auto it = call.args.find("headers");
  if (it == call.args.end() || it->is_null()) return headers;
  if (!it->is_array()) invalid(call, "headers", "expected a list of [name, value] pairs");
  for (const Json& pair : *it) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      invalid(call, "headers", "expected a list of [name, value] pairs");
    }
    std::string name = pair[0].get<std::string>();
    std::string value = pair[1].get<std::string>();
    if (!is_token(name) || !is_field_value(value)) invalid(call, "headers", "malformed header " + name);
    if (!is_framing_header(lower(name))) headers.emplace_back(std::move(name), std::move(value));
  }
  return headers;
}

// Cuts line breaks only at the end, where libcurl's header lines have them, so the blank line that
// ends a head becomes empty.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// As the web does: a redirect by 303 turns the request into a GET, and so does
// a POST sent on by 301 or 302.
bool turns_into_get(int status, const std::string& method) {
  // The method is compared case-sensitively. A 307 or 308 never matches, so those repeat the
  // request with its method and body.
  return (status == 303 && method != "GET" && method != "HEAD") ||
         ((status == 301 || status == 302) && method == "POST");
}

// libcurl sends a request once more, on a new connection, when a connection
// it reused ends before any answer (and on a few other signs that the server
// did not act on it). Only these methods may go out twice: the server may
// have acted on anything else before the connection went.
bool may_send_twice(const std::string& method) { return method == "GET" || method == "HEAD"; }

// As the web does: POST and PUT always carry a body, an empty one if need be.
bool sends_body(const std::string& method, bool has_body) {
  // A body given with HEAD is ignored; one given with GET is sent.
  return method != "HEAD" && (has_body || method == "POST" || method == "PUT");
}

// Replies are answered once the client's lock is released.
class Outbox {
 public:
  Outbox() = default;
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;
  // Runs when the Outbox leaves scope. Locals are destroyed in reverse order, so an Outbox has to
  // be declared before the lock_guard; the other way round the replies would be answered with the
  // mutex still held.
  ~Outbox() {
    for (auto& answer : answers_) {
      if (answer.ok) {
        answer.reply.resolve(answer.value);
      } else {
        answer.reply.reject(std::move(answer.error));
      }
    }
  }
  // Takes the reply out of its owner and leaves a default one, which this code relies on counting
  // as answered. A second resolve or reject of the same field therefore does nothing, and callers
  // need not check whether anyone is waiting.
  void resolve(webview::Reply& reply, Json value) {
    if (!reply.answered()) answers_.push_back({std::exchange(reply, webview::Reply()), true, std::move(value), {}});
  }
  void reject(webview::Reply& reply, std::string error) {
    if (!reply.answered())
      answers_.push_back({std::exchange(reply, webview::Reply()), false, nullptr, std::move(error)});
  }

 private:
  struct Answer {
    webview::Reply reply;
    bool ok;
    Json value;
    std::string error;
  };
  std::vector<Answer> answers_;
};

}  // namespace

// ---- the client ---------------------------------------------------------------------------

class HttpPlugin::Client {
 public:
  Client(UrlScope scope, HttpTimeouts timeouts) : scope_(std::move(scope)), timeouts_(timeouts) {
    // A static local, so libcurl's global set-up happens once per process however many clients are
    // made. If it failed, every later construction throws as well.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised) throw webview::Error("the HTTP library could not start");
    multi_ = curl_multi_init();
  }

  ~Client() {
    // The worker has to be gone first: on its way out it removes its transfers from multi_, which
    // may be cleaned up only after that.
    stop();
    curl_multi_cleanup(multi_);
  }

  // Takes no lock, and the worker reads scope_ without one in follow(), so this has to come before
  // the first fetch_send.
  void set_scope(UrlScope scope) { scope_ = std::move(scope); }

  void fetch(webview::CommandCall& call);
  void send(webview::CommandCall& call);
  void read_body(webview::CommandCall& call);
  void cancel(webview::CommandCall& call);
  void cancel_body(webview::CommandCall& call);
  void stop();

 private:
  struct Transfer;
  using TransferPtr = std::shared_ptr<Transfer>;
  // What the command side may ask of the worker. These are queued rather than done on the spot
  // because a libcurl handle must not be used by two threads at once; curl_multi_wakeup is the
  // call meant for other threads.
  enum class Work { start, abort, resume };

  // The callbacks get the Transfer as a raw pointer. It stays valid because active_ holds a shared
  // pointer for as long as the handle is in use.
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user);
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user);
  static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent);
  static int on_request(void* user, char*, char*, int, int);

  // Worker side.
  void run();
  void configure(Transfer& t);
  void start(const TransferPtr& t);
  void release(TransferPtr t);
  void finished(CURL* easy, CURLcode result);
  std::chrono::milliseconds expire();
  bool head_complete(Transfer& t);
  bool follow(Transfer& t);
  bool deliver_head(Transfer& t);

  // Under mutex_.
  void queue(Work work, TransferPtr t);
  void answer_read(Transfer& t, Outbox& outbox);

  UrlScope scope_;
  HttpTimeouts timeouts_;
  CURLM* multi_ = nullptr;

  std::mutex mutex_;
  // Counts request ids and body ids together, so one transfer has a different id in each of its
  // two phases.
  std::uint32_t next_id_ = 1;
  std::map<std::uint32_t, TransferPtr> requests_;  // by request id, until the head arrives
  std::map<std::uint32_t, TransferPtr> bodies_;    // by body id, until the body is read or dropped
  // Taken in order, which matters for a request cancelled right after it was sent: its start comes
  // before its abort.
  std::vector<std::pair<Work, TransferPtr>> work_;
  // Goes from false to true once and never back; fetch and send refuse from then on.
  bool stopped_ = false;
  std::thread worker_;

  std::map<CURL*, TransferPtr> active_;  // the worker's alone
};

// One exchange from fetch to the end of its body, redirects included. It is shared by the id
// tables, the work queue and active_, and lives until the last of them lets go. The fields fall
// into groups by who may touch them, and a field of the worker's group must not be read from a
// command.
struct HttpPlugin::Client::Transfer {
  Client* client = nullptr;
  std::uint32_t id = 0;

  // The request; the worker changes it only between redirect hops.
  std::string method;
  http_url::Url url;
  std::vector<Header> headers;
  std::optional<std::string> body;

  // Guarded by the client's mutex.
  enum class Stage { prepared, sending, receiving, done } stage = Stage::prepared;
  bool dropped = false;  // cancelled: the worker lets go of it
  webview::Reply head_reply;
  webview::Reply read_reply;
  std::string buffer;
  std::size_t consumed = 0;  // bytes of `buffer` already answered
  bool ended = false;
  std::optional<std::string> failure;
  bool paused = false;
  std::uint32_t body_id = 0;
  std::chrono::steady_clock::time_point deadline;  // of the whole exchange, set when it is sent

  // The worker's alone.
  CURL* easy = nullptr;
  // Time of the last sign of life in either direction, from which expire() measures inactivity.
  std::chrono::steady_clock::time_point last_activity;
  curl_off_t sent = 0;
  int requests = 0;  // of this hop that libcurl began to send
  bool held = false;  // paused for the reader: not idle, however long it takes
  curl_slist* header_list = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  int hops = 0;
  int status = 0;
  std::string status_text;
  std::vector<Header> response_headers;
  bool head_done = false;
  http_url::Url next;               // the redirect being followed
  std::optional<std::string> stop;  // why the worker aborted the transfer itself

  // Relies on consumed never passing buffer.size(), so whoever clears the buffer must set consumed
  // to zero too.
  std::size_t buffered() const { return buffer.size() - consumed; }
};

// Only prepares the request; nothing goes out before send(). The entry stays in requests_ until it
// is sent and answered, cancelled, or the client stops.
void HttpPlugin::Client::fetch(webview::CommandCall& call) {
  auto t = std::make_shared<Transfer>();
  t->client = this;
  t->method = call.arg<std::string>("method");
  if (!is_token(t->method)) invalid(call, "method", "not an HTTP method");
  const std::string url = call.arg<std::string>("url");
  t->headers = read_headers(call);
  if (const auto body = call.args.find("body"); body != call.args.end() && !body->is_null()) {
    if (!body->is_string()) invalid(call, "body", "expected base64 text or null");
    t->body = base64_decode(body->get<std::string>());
    if (!t->body) invalid(call, "body", "not base64");
  }
  t->url = http_url::parse(url);
  // A URL that does not parse gets the same refusal as one outside the scope.
  if (!t->url || !scope_.admits(t->url.get())) return call.reply.reject(refused(url));

  Outbox outbox;
  std::lock_guard lock(mutex_);
  if (stopped_) return outbox.reject(call.reply, "the HTTP client has shut down");
  t->id = next_id_++;
  requests_[t->id] = t;
  outbox.resolve(call.reply, t->id);
}

// Starts a prepared request, once: the stage check turns a second send of the same id away. The
// reply is kept in the transfer and answered by deliver_head(), or with an error.
void HttpPlugin::Client::send(webview::CommandCall& call) {
  const auto rid = call.arg<std::uint32_t>("rid");
  Outbox outbox;
  std::lock_guard lock(mutex_);
  if (stopped_) return outbox.reject(call.reply, "the HTTP client has shut down");
  const auto it = requests_.find(rid);
  if (it == requests_.end()) return outbox.reject(call.reply, "no request with id " + std::to_string(rid));
  Transfer& t = *it->second;
  if (t.stage != Transfer::Stage::prepared) {
    return outbox.reject(call.reply, "request " + std::to_string(rid) + " was already sent");
  }
  t.stage = Transfer::Stage::sending;
  // Set once here and not per hop, so redirects and the reading of the body all count against the
  // same total.
  t.deadline = std::chrono::steady_clock::now() + timeouts_.total;
  t.head_reply = std::move(call.reply);
  // The thread is made on the first send, and before queue(), which discards work while there is
  // no worker.
  if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
  queue(Work::start, it->second);
}

// Answers at once if bytes, a failure or the end are already there; otherwise the reply waits in
// the transfer for on_body(), finished() or expire(). One read may wait at a time.
void HttpPlugin::Client::read_body(webview::CommandCall& call) {
  const auto rid = call.arg<std::uint32_t>("rid");
  Outbox outbox;
  std::lock_guard lock(mutex_);
  const auto it = bodies_.find(rid);
  if (it == bodies_.end()) return outbox.reject(call.reply, "no response body with id " + std::to_string(rid));
  Transfer& t = *it->second;
  if (!t.read_reply.answered()) return outbox.reject(call.reply, "a read of this body is already waiting");
  t.read_reply = std::move(call.reply);
  answer_read(t, outbox);
}

// Works only until the head is delivered, as the entry then moves to bodies_. An unknown or
// finished id is no error: the call still resolves.
void HttpPlugin::Client::cancel(webview::CommandCall& call) {
  const auto rid = call.arg<std::uint32_t>("rid");
  Outbox outbox;
  std::lock_guard lock(mutex_);
  if (const auto it = requests_.find(rid); it != requests_.end()) {
    // A copy, since erasing the entry drops the table's own pointer.
    TransferPtr t = it->second;
    requests_.erase(it);
    t->dropped = true;
    t->stage = Transfer::Stage::done;
    outbox.reject(t->head_reply, "request cancelled");
    queue(Work::abort, t);
  }
  outbox.resolve(call.reply, nullptr);
}

// Counterpart of cancel() for the time after the head. The buffer is freed here at once, while the
// connection is closed when the worker gets to the abort.
void HttpPlugin::Client::cancel_body(webview::CommandCall& call) {
  const auto rid = call.arg<std::uint32_t>("rid");
  Outbox outbox;
  std::lock_guard lock(mutex_);
  if (const auto it = bodies_.find(rid); it != bodies_.end()) {
    TransferPtr t = it->second;
    bodies_.erase(it);
    t->dropped = true;
    t->stage = Transfer::Stage::done;
    t->buffer.clear();
    t->consumed = 0;
    outbox.reject(t->read_reply, "response body dropped");  // never read as the end of it
    queue(Work::abort, t);
  }
  outbox.resolve(call.reply, nullptr);
}

// Rejects whatever still waits, then ends and joins the worker, so it must not run on the worker's
// own thread. Later calls return early, which lets the destructor repeat it after shutdown().
void HttpPlugin::Client::stop() {
  {
    Outbox outbox;
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    for (auto* table : {&requests_, &bodies_}) {
      for (auto& [id, t] : *table) {
        t->dropped = true;
        outbox.reject(t->head_reply, "the HTTP client has shut down");
        outbox.reject(t->read_reply, "the HTTP client has shut down");
      }
      table->clear();
    }
  }
  // Called with the lock released, since the worker needs it to see stopped_ before it can be
  // joined.
  curl_multi_wakeup(multi_);
  if (worker_.joinable()) worker_.join();
}

// Under mutex_: hands the worker something to do.
void HttpPlugin::Client::queue(Work work, TransferPtr t) {
  // Without a worker no transfer has a libcurl handle, so there is nothing to abort or resume.
  if (!worker_.joinable()) return;  // nothing was ever started
  work_.emplace_back(work, std::move(t));
  curl_multi_wakeup(multi_);
}

// Under mutex_: answers a waiting read from what has arrived, if anything can be said yet.
void HttpPlugin::Client::answer_read(Transfer& t, Outbox& outbox) {
  if (t.read_reply.answered()) return;
  // Buffered bytes go first, so a reader gets everything that arrived before it is told of a
  // failure or the end.
  if (t.buffered() > 0) {
    const std::size_t n = std::min(kChunk, t.buffered());
    outbox.resolve(t.read_reply, base64_encode(std::string_view(t.buffer).substr(t.consumed, n)));
    t.consumed += n;
    // Erasing the front moves the rest, so it waits until more than half is used up. With 1 MiB
    // buffered and nothing arriving, eight reads of 64 KiB only advance consumed; the ninth, at
    // 576 KiB, erases and leaves 448 KiB.
    if (t.consumed == t.buffer.size()) {
      t.buffer.clear();
      t.consumed = 0;
    } else if (t.consumed > t.buffer.size() / 2) {
      t.buffer.erase(0, t.consumed);
      t.consumed = 0;
    }
    // Resuming well below the pause mark avoids a pause after every read. From exactly 1 MiB,
    // twelve reads leave 256 KiB, which is not yet below the limit; the thirteenth leaves 192 KiB
    // and resumes. The table is searched because the queue needs the shared pointer.
    if (const auto owner = bodies_.find(t.body_id); t.paused && t.buffered() < kResumeBelow && owner != bodies_.end()) {
      t.paused = false;
      queue(Work::resume, owner->second);
    }
  } else if (t.failure) {
    outbox.reject(t.read_reply, *t.failure);
    bodies_.erase(t.body_id);
  } else if (t.ended) {
    outbox.resolve(t.read_reply, nullptr);
    bodies_.erase(t.body_id);
  }
}

// ---- the worker ---------------------------------------------------------------------------

void HttpPlugin::Client::run() {
  for (;;) {
    std::vector<std::pair<Work, TransferPtr>> work;
    {
      std::lock_guard lock(mutex_);
      if (stopped_) break;
      // Swapped out so that the work is done without the lock: libcurl may call on_body() from
      // inside these calls, and that takes the same non-recursive mutex.
      work.swap(work_);
    }
    for (auto& [kind, t] : work) {
      switch (kind) {
        case Work::start:
          start(t);
          break;
        case Work::abort:
          // The transfer may have ended before its work was reached; release() has then cleared
          // easy.
          if (t->easy && active_.count(t->easy)) release(t);
          break;
        case Work::resume:
          if (t->easy && active_.count(t->easy)) {
            // Cleared before curl_easy_pause, which can deliver data at once; on_body() may then
            // pause again and set it anew. The idle clock restarts too, or the time spent waiting
            // for the reader would count as silence.
            t->held = false;
            t->last_activity = std::chrono::steady_clock::now();
            curl_easy_pause(t->easy, CURLPAUSE_CONT);
          }
          break;
      }
    }
    int running = 0;
    curl_multi_perform(multi_, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      // The message is not valid once the handle leaves multi_, which finished() does, so both
      // values are passed on and message is not used again.
      if (message->msg == CURLMSG_DONE) finished(message->easy_handle, message->data.result);
    }
    // A wake-up sent before this call is not lost: it makes the next poll return at once.
    curl_multi_poll(multi_, nullptr, 0, static_cast<int>(expire().count()), nullptr);
  }
  while (!active_.empty()) release(active_.begin()->second);
}

// Cancelled before its turn, a transfer never gets a handle. If it is cancelled after this check,
// the abort is queued behind and releases it in a later round.
void HttpPlugin::Client::start(const TransferPtr& t) {
  {
    std::lock_guard lock(mutex_);
    if (t->dropped) return;
  }
  configure(*t);
  active_[t->easy] = t;
  curl_multi_add_handle(multi_, t->easy);
}

// One hop of the request: everything is set afresh, as a redirect may change the method.
void HttpPlugin::Client::configure(Transfer& t) {
  // A reset clears the options but keeps the handle, and its reference to the old header list goes
  // with them. libcurl does not copy that list, so it may be freed only afterwards.
  if (t.easy) {
    curl_easy_reset(t.easy);
  } else {
    t.easy = curl_easy_init();
  }
  curl_slist_free_all(t.header_list);
  t.header_list = nullptr;
  t.error[0] = '\0';
  t.status = 0;
  t.status_text.clear();
  t.response_headers.clear();
  t.head_done = false;
  t.last_activity = std::chrono::steady_clock::now();
  t.sent = 0;
  t.requests = 0;
  t.held = false;

  CURL* easy = t.easy;
  curl_easy_setopt(easy, CURLOPT_CURLU, t.url.get());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed here, each hop checked
  // Keeps libcurl from using signals for timeouts, which do not suit a process with several
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROXY, "");  // no proxy from the environment
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  // Only connecting is timed by libcurl. The inactivity and total limits are kept by expire(),
  // which can leave out transfers paused for their reader.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts_.connect.count()));
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Client::on_progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Client::on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Client::on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Client::on_request);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t);

  const bool payload = sends_body(t.method, t.body.has_value());
  if (t.method == "HEAD") {
    // Besides setting the method, this tells libcurl not to wait for a body, whatever length the
    // head announces.
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (payload) {
    // The size has to be set before the copy: COPYPOSTFIELDS then takes that many bytes, whereas
    // otherwise it would stop at the first zero byte of a binary body.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body ? t.body->size() : 0));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, t.body ? t.body->data() : "");
    // Giving a body makes libcurl send POST; this replaces only the method's name, for PUT or
    // PATCH for instance.
    if (t.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, t.method.c_str());
  } else if (t.method != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, t.method.c_str());
  }

  bool content_type = false;
  for (const auto& [name, value] : t.headers) {
    content_type = content_type || lower(name) == "content-type";
    // "Name;" is how libcurl sends a header with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    t.header_list = curl_slist_append(t.header_list, line.c_str());
  }
  // libcurl would add its own.
  if (payload && !content_type) t.header_list = curl_slist_append(t.header_list, "Content-Type:");
  // A name with nothing after the colon removes a header, here the "Expect: 100-continue" that
  // libcurl may add to larger uploads and then wait on.
  t.header_list = curl_slist_append(t.header_list, "Expect:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.header_list);
}

// Takes the pointer by value, as callers may pass the very entry of active_ that is erased here; a
// reference would dangle from that line on. The handle goes before the header list it refers to.
void HttpPlugin::Client::release(TransferPtr t) {
  curl_multi_remove_handle(multi_, t->easy);
  active_.erase(t->easy);
  curl_easy_cleanup(t->easy);
  t->easy = nullptr;
  curl_slist_free_all(t->header_list);
  t->header_list = nullptr;
}

// Called once per header line. Returning anything but the length makes libcurl abort, which is how
// a redirect, a refused one or a dropped request ends here; finished() then sorts out which it
// was.
std::size_t HttpPlugin::Client::on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const std::string_view line = trim(std::string_view(data, length));
  t.last_activity = std::chrono::steady_clock::now();

  if (std::string_view(data, length).starts_with("HTTP/")) {  // a status line: a new response begins
    const auto space = line.find(' ');
    // In "HTTP/1.1 404 Not Found" the space is at 8, so the code is read from 9 to 11 and the text
    // from 12 on, trimmed. "HTTP/2 200" has nothing after the code and gets an empty text.
    t.status = space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
    t.status_text = space == std::string_view::npos || line.size() <= space + 4 ? "" : trim(line.substr(space + 4));
    // Drops the headers of an interim response, so that they do not show up in the final one.
    t.response_headers.clear();
    return length;
  }
  if (t.head_done) return length;  // trailers
  if (line.empty()) {
    if (t.status >= 100 && t.status < 200) return length;  // an interim response
    // A redirect's body is never waited for: the hop ends with its head.
    return t.client->head_complete(t) && !t.next ? length : 0;
  }
  if ((data[0] == ' ' || data[0] == '\t') && !t.response_headers.empty()) {  // a folded line
    // Continues the value of the header before it, joined by one space.
    t.response_headers.back().second += " " + std::string(line);
    return length;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  t.response_headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  return length;
}

// Stores what arrives and hands it to a waiting read. Runs on the worker without the lock, which
// it takes only after the head is dealt with, as deliver_head() locks for itself.
std::size_t HttpPlugin::Client::on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  t.last_activity = std::chrono::steady_clock::now();
  if (!t.head_done && !t.client->head_complete(t)) return 0;
  if (t.next) return 0;  // the hop is over

  Outbox outbox;
  std::lock_guard lock(t.client->mutex_);
  if (t.dropped) return 0;
  // Checked before appending, so the buffer can exceed the limit by one delivery. Nothing may be
  // stored when pausing, or those bytes would appear twice.
  if (t.buffered() >= kPauseAt) {
    t.paused = true;
    t.held = true;
    return CURL_WRITEFUNC_PAUSE;  // the same bytes come again once resumed
  }
  t.buffer.append(data, length);
  t.client->answer_read(t, outbox);
  return length;
}

// Watches only the bytes sent, so that a long upload is not taken for idle; what is received is
// noted by on_header() and on_body().
int HttpPlugin::Client::on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
  auto& t = *static_cast<Transfer*>(user);
  if (sent != t.sent) {
    t.sent = sent;
    t.last_activity = std::chrono::steady_clock::now();
  }
  return 0;
}

// Called each time libcurl is about to send the hop's request over a connection,
// a repeat included: connections stay shared, and the repeat is what is refused.
int HttpPlugin::Client::on_request(void* user, char*, char*, int, int) {
  auto& t = *static_cast<Transfer*>(user);
  // A POST passes at its first attempt and is stopped at the second; a GET is allowed one repeat.
  // The count starts afresh with each hop.
  if (++t.requests <= (may_send_twice(t.method) ? 2 : 1)) return CURL_PREREQFUNC_OK;
  t.stop = "the connection ended before an answer came; the request was not sent again";
  return CURL_PREREQFUNC_ABORT;
}

// Fails the transfers that have been idle too long or have run out of time, and
// the bodies left unread past their deadline; answers how long the worker may sleep.
std::chrono::milliseconds HttpPlugin::Client::expire() {
  using namespace std::chrono;
  const auto now = steady_clock::now();
  const std::string overdue = "timed out: no whole answer within " + std::to_string(timeouts_.total.count()) + " ms";
  milliseconds sleep{1000};
  const auto wake_at = [&](steady_clock::time_point when) {
    // The cast rounds down, so 0.4 ms would become 0 and the worker would spin until the time
    // came; the extra millisecond makes it wake just after.
    sleep = std::min(sleep, duration_cast<milliseconds>(when - now) + milliseconds(1));
  };

  // Collected first and ended afterwards, because finished() removes entries from active_ while
  // the loop above is still walking it.
  std::vector<std::pair<CURL*, std::string>> expired;
  for (const auto& [easy, t] : active_) {
    if (now >= t->deadline) {
      expired.emplace_back(easy, overdue);
      continue;
    }
    wake_at(t->deadline);
    // Waiting for the reader is no inactivity, but the deadline checked above applies all the
    // same.
    if (t->held) continue;
    const auto idle_until = t->last_activity + timeouts_.inactivity;
    if (now >= idle_until) {
      expired.emplace_back(easy, "timed out: nothing received for " + std::to_string(timeouts_.inactivity.count()) +
                                     " ms");
    } else {
      wake_at(idle_until);
    }
  }
  for (auto& [easy, why] : expired) {
    // With stop set, finished() neither follows a pending redirect nor reports libcurl's own text.
    active_.at(easy)->stop = std::move(why);
    finished(easy, CURLE_OPERATION_TIMEDOUT);
  }

  // Bodies whose transfer is over but that were not read in time: their bytes go.
  Outbox outbox;
  // Taken only now, since finished() above locks the same mutex.
  std::lock_guard lock(mutex_);
  std::vector<TransferPtr> unread;
  for (const auto& [id, t] : bodies_) {
    if (t->stage != Transfer::Stage::done || t->buffered() == 0) continue;
    if (now >= t->deadline) {
      unread.push_back(t);
    } else {
      wake_at(t->deadline);
    }
  }
  for (const auto& t : unread) {
    // The entry stays in bodies_ with its failure, so a later read is told that the body timed out
    // instead of finding an unknown id. A failure already recorded is kept.
    if (!t->failure) t->failure = overdue;
    t->buffer.clear();
    t->consumed = 0;
    answer_read(*t, outbox);
  }
  // After ending a transfer the worker goes round again without sleeping.
  return expired.empty() ? sleep : milliseconds::zero();
}

// The head of a response is complete: a redirect to follow, or the answer to fetch_send.
bool HttpPlugin::Client::head_complete(Transfer& t) {
  t.head_done = true;
  if (t.status == 301 || t.status == 302 || t.status == 303 || t.status == 307 || t.status == 308) {
    const auto location = std::find_if(t.response_headers.begin(), t.response_headers.end(),
                                       [](const Header& h) { return lower(h.first) == "location"; });
    if (location != t.response_headers.end()) return follow(t);
  }
  return deliver_head(t);
}

// Decides on a redirect; the hop itself starts once this response has ended.
bool HttpPlugin::Client::follow(Transfer& t) {
  const auto location = std::find_if(t.response_headers.begin(), t.response_headers.end(),
                                     [](const Header& h) { return lower(h.first) == "location"; });
  // Resolved against the current hop's URL, so a relative Location works.
  http_url::Url next = http_url::resolve(t.url.get(), location->second);
  if (!next) {
    t.stop = "invalid redirect location";
  } else if (!scope_.admits(next.get())) {
    // Setting stop and returning false makes the callback abort, and finished() then gives this
    // reason instead of libcurl's write error.
    t.stop = refused(http_url::text(next.get()));
  } else if (t.hops >= kMaxRedirects) {
    t.stop = "too many redirects";
  } else if (!http_url::same_origin(t.url.get(), next.get()) &&
             !turns_into_get(t.status, t.method) && sends_body(t.method, t.body.has_value())) {
    t.stop = refused(http_url::text(next.get()));  // the body stays with the origin it was meant for
  } else {
    t.next = std::move(next);
    return true;
  }
  return false;
}

// Answers fetch_send and moves the transfer from requests_ to bodies_ under one lock, so a cancel
// finds it in exactly one of the two. It fails if the request was cancelled meanwhile, which ends
// the transfer.
bool HttpPlugin::Client::deliver_head(Transfer& t) {
  Json headers = Json::array();
  for (const auto& [name, value] : t.response_headers) headers.push_back(Json::array({name, value}));
  Outbox outbox;
  std::lock_guard lock(mutex_);
  if (t.dropped) return false;
  const auto owner = requests_.find(t.id);
  if (owner == requests_.end()) return false;
  t.body_id = next_id_++;
  bodies_[t.body_id] = owner->second;
  requests_.erase(owner);
  t.stage = Transfer::Stage::receiving;
  outbox.resolve(t.head_reply, Json{{"status", t.status},
                                    {"statusText", t.status_text},
                                    {"url", http_url::text(t.url.get())},
                                    {"headers", std::move(headers)},
                                    {"rid", t.body_id}});
  return true;
}

// Reached both from libcurl's messages and from expire(). Either starts the next hop on the same
// handle, or releases it and settles what the page is still waiting for.
void HttpPlugin::Client::finished(CURL* easy, CURLcode result) {
  const auto it = active_.find(easy);
  if (it == active_.end()) return;
  // A copy that keeps the transfer alive once release() has taken it out of active_.
  const TransferPtr t = it->second;

  if (t->next && !t->stop) {  // the next hop (the last one was ended once its head was in)
    // The handle has to leave multi_ before its URL and options change; it is added again after
    // configure().
    curl_multi_remove_handle(multi_, easy);
    const int status = t->status;
    const bool cross_origin = !http_url::same_origin(t->url.get(), t->next.get());
    t->url = std::move(t->next);
    ++t->hops;
    if (turns_into_get(status, t->method)) {
      t->method = "GET";
      t->body.reset();
      // These describe the body that has just been dropped.
      std::erase_if(t->headers, [](const Header& h) {
        const std::string name = lower(h.first);
        return name == "content-type" || name == "content-encoding" || name == "content-language" ||
               name == "content-location";
      });
    }
    // Erased from the transfer itself, so they stay away even if a later hop leads back to the
    // first origin.
    if (cross_origin) std::erase_if(t->headers, [](const Header& h) { return is_credential_header(lower(h.first)); });
    configure(*t);
    curl_multi_add_handle(multi_, easy);
    return;
  }
  if (result == CURLE_OK && !t->head_done) head_complete(*t);  // a response without a body

  std::optional<std::string> failure = t->stop;
  if (!failure && result != CURLE_OK) failure = t->error[0] ? std::string(t->error) : curl_easy_strerror(result);
  release(t);

  Outbox outbox;
  std::lock_guard lock(mutex_);
  if (t->dropped) return;
  // Still sending means no head was delivered, so the failure belongs to fetch_send. After the
  // head it is stored and goes to a read instead, once the buffered bytes are used up.
  if (t->stage == Transfer::Stage::sending) {
    outbox.reject(t->head_reply, failure.value_or("the response ended without a head"));
    requests_.erase(t->id);
    t->stage = Transfer::Stage::done;
    return;
  }
  t->stage = Transfer::Stage::done;
  if (failure) {
    t->failure = failure;
  } else {
    t->ended = true;
  }
  answer_read(*t, outbox);
}

// ---- the plugin ---------------------------------------------------------------------------

HttpPlugin::HttpPlugin() : HttpPlugin(UrlScope()) {}

HttpPlugin::HttpPlugin(UrlScope scope, HttpTimeouts timeouts)
    : client_(std::make_unique<Client>(std::move(scope), timeouts)) {}

// Defaulted here, where Client is a complete type, as the unique_ptr needs that to delete it.
HttpPlugin::~HttpPlugin() = default;

// Replaces the scope given to the constructor only if the settings have one for "http"; otherwise
// that one stays.
void HttpPlugin::setup(webview::Application& app) {
  const auto& settings = app.context().plugins;
  if (settings.contains("http") && settings["http"].contains("scope")) {
    client_->set_scope(UrlScope::from_settings(settings["http"]["scope"]));
  }
}

// False means the command is not one of these. A command that fails is still handled: its
// exception becomes the rejection, and the answer is true.
bool HttpPlugin::handle(webview::CommandCall& call) {
  using Command = void (Client::*)(webview::CommandCall&);
  static const std::map<std::string, Command, std::less<>> commands = {
      {"fetch", &Client::fetch},
      {"fetch_send", &Client::send},
      {"fetch_read_body", &Client::read_body},
      {"fetch_cancel", &Client::cancel},
      {"fetch_cancel_body", &Client::cancel_body},
  };
  const auto it = commands.find(call.name);
  if (it == commands.end()) return false;
  try {
    // The page's options, refused before anything reads them when nested too deeply
    // (the arguments object itself is the first level).
    for (const auto& [key, value] : call.args.items()) {
      if (webview::json_depth(value) >= webview::kMaxJsonDepth) {
        invalid(call, key, "nested deeper than " + std::to_string(webview::kMaxJsonDepth) + " levels");
      }
    }
    (client_.get()->*it->second)(call);
  } catch (const std::exception& error) {
    call.reply.reject(error.what());
  }
  return true;
}

// Afterwards fetch and fetch_send are rejected and reads find no body, while the two cancel
// commands still resolve.
void HttpPlugin::shutdown() { client_->stop(); }

std::unique_ptr<webview::Plugin> make_http_plugin(HttpTimeouts timeouts) {
  return std::make_unique<HttpPlugin>(UrlScope(), timeouts);
}

}  // namespace plugins
