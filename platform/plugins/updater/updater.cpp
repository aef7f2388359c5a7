/*
 * Finds, fetches and starts application updates over https with libcurl. The plugin turns the
 * application's settings into a stored builder; a caller takes a copy, gives it endpoints and
 * calls build, which checks the settings and makes an Updater. From there the order is check,
 * which returns a release newer than the running version, download, which returns the installer
 * once its signature and version checks have passed, and install, which writes it out and launches
 * it. Both requests run through Get, which hands body pieces to a callback and carries the
 * callback's exceptions past libcurl's C code.
 */
#include <curl/curl.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include <webview/application.hpp>
#include <webview/json.hpp>

#include "installer_file.hpp"
#include "plugins/updater.hpp"

namespace plugins::updater {

using webview::Error;
using Json = nlohmann::json;

namespace {

constexpr auto kInsecureEndpoint = "The configured updater endpoint must use a secure protocol like `https`.";
constexpr auto kNoReleaseJson = "Could not fetch a valid release JSON from the remote";
constexpr auto kInsecureDownload = "the release's download address must use https";
constexpr auto kInsecureRedirect = "the update server redirected to an address that is not https";
constexpr auto kInstallerName = "setup";
constexpr InstallerKind kRunnable[] = {InstallerKind::elf};

// The library's global set-up comes before its first handle.
CURL* new_easy() {
  // Handles can be asked for from several threads at once; call_once lets one run the set-up while
  // the others wait for it to finish.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return curl_easy_init();
}

std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t mib = 1ull << 20;
  // Whole multiples read as MiB, the rest as exact bytes: 2097152 gives "2 MiB", 1500000 gives
  // "1500000 bytes".
  return bytes % mib == 0 ? std::to_string(bytes / mib) + " MiB" : std::to_string(bytes) + " bytes";
}

// Fails when the announced length or what arrived so far (with `piece`) is
// above `limit`.
void check_size(const std::optional<std::string>& announced, std::uint64_t received, std::size_t piece,
                std::uint64_t limit, const char* what) {
  const auto length = announced ? plain_content_length(*announced) : std::nullopt;
  // Reaching the limit exactly is allowed. With a limit of 100, 90 bytes received and a piece of
  // 20, 110 is above it and the piece is refused before the caller stores it. The running count is
  // needed because a length may be missing or not match what arrives.
  if ((length && *length > limit) || received + piece > limit) {
    throw Error(std::string(what) + " is larger than " + size_text(limit));
  }
}

struct EasyCloser {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListCloser {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One GET: the answer's status, its Content-Length, and the body handed to
// `on_body` piece by piece once the status is known.
class Get {
 public:
  // Return false from on_body to stop the transfer.
  using OnBody = std::function<bool(long status, std::string_view piece)>;

  Get(const std::string& url, const char* accept, const Transfer& transfer) : easy_(new_easy()) {
    if (!easy_) throw Error("the HTTP client could not be created");
    // libcurl keeps a pointer to this list instead of copying it, so headers_ must live until the
    // transfer is over.
    headers_.reset(curl_slist_append(nullptr, (std::string("Accept: ") + accept).c_str()));
    CURL* e = easy_.get();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers_.get());
    curl_easy_setopt(e, CURLOPT_USERAGENT, transfer.user_agent.c_str());
    // Plain http would let anyone on the way serve an older signed release.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROXY, "");  // no proxy from the environment
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(transfer.connect_timeout.count()));
    // Less than one byte a second for the whole period: nothing arrived.
    const auto inactivity = std::chrono::ceil<std::chrono::seconds>(transfer.inactivity).count();
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // libcurl takes whole seconds here, and zero would turn the check off. Rounding up makes 1.5
    // seconds 2, and the lower bound of 1 keeps a zero period from disabling it.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max<decltype(inactivity)>(1, inactivity)));
    if (!transfer.ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, transfer.ca_file.c_str());
    // From here on libcurl holds the address of error_, and below that of this object, so a Get
    // must stay where it was built until its transfer ends.
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Get::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Get::on_write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  }

  // Runs the transfer; a transport failure throws the client's message. A
  // stop asked by on_body is not a failure.
  void perform(OnBody on_body) {
    on_body_ = std::move(on_body);
    const CURLcode result = curl_easy_perform(easy_.get());
    // An exception from on_body comes first: libcurl itself reports just a write error for it,
    // which would hide the real cause. Neither failure_ nor stopped_ is reset, so one Get serves
    // one perform.
    if (failure_) std::rethrow_exception(failure_);
    // Every address given here is https, so only a redirect can lead elsewhere.
    if (result == CURLE_UNSUPPORTED_PROTOCOL) throw Error(kInsecureRedirect);
    // A stop asked by on_body also ends in a write error, hence the test of stopped_. The buffer
    // can stay empty after a failure; the general text for the code is used then.
    if (result != CURLE_OK && !stopped_) throw Error(error_[0] ? std::string(error_) : curl_easy_strerror(result));
  }

  long status() const {
    long code = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &code);
    return code;
  }
  // The last answer's Content-Length, as sent.
  const std::optional<std::string>& content_length() const { return content_length_; }

 private:
  static size_t on_header(char* data, size_t size, size_t count, void* self_pointer) {
    auto& self = *static_cast<Get*>(self_pointer);
    std::string_view line(data, size * count);
    // Without the reset, a redirect's length would be taken for that of the final answer when the
    // latter sends none.
    if (line.starts_with("HTTP/")) self.content_length_.reset();  // a new answer (after a redirect)
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string name(line.substr(0, colon));
      // Header names may come in any case, and HTTP/2 sends them in lower case.
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      if (name == "content-length") {
        // The line still has its line break: "Content-Length: 512\r\n" leaves " 512\r\n" after the
        // colon, and trimming both ends gives "512".
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.remove_suffix(1);
        self.content_length_ = std::string(value);
      }
    }
    return size * count;
  }

  static size_t on_write(char* data, size_t size, size_t count, void* self_pointer) {
    auto& self = *static_cast<Get*>(self_pointer);
    // An exception must not unwind through libcurl's C frames, so it is kept in failure_ and
    // perform throws it again. Both a stop and an exception fall through to the error return,
    // which ends the transfer.
    try {
      if (self.on_body_(self.status(), std::string_view(data, size * count))) return size * count;
      self.stopped_ = true;
    } catch (...) {
      self.failure_ = std::current_exception();
    }
    return CURL_WRITEFUNC_ERROR;
  }

  std::unique_ptr<CURL, EasyCloser> easy_;
  std::unique_ptr<curl_slist, ListCloser> headers_;
  char error_[CURL_ERROR_SIZE] = {};
  OnBody on_body_;
  std::optional<std::string> content_length_;
  bool stopped_ = false;
  std::exception_ptr failure_;
};

bool success(long status) { return status >= 200 && status <= 299; }

}  // namespace

// ---- Updater ---------------------------------------------------------------

std::optional<Release> Updater::check() const {
  Get get(endpoint_, "application/json", transfer_);
  std::string body;
  get.perform([&](long status, std::string_view piece) {
    // Stopping here leaves the body of an error answer unread; perform returns normally and the
    // status is judged below.
    if (!success(status)) return false;
    check_size(get.content_length(), body.size(), piece.size(), transfer_.max_manifest_bytes, "the release manifest");
    body.append(piece);
    return true;
  });
  const long status = get.status();
  // Has to come before the success test: 204 lies within 200 to 299 but brings no body, so the
  // JSON parser would be given empty text.
  if (status == 204) return std::nullopt;
  if (!success(status)) throw Error(kNoReleaseJson);

  const Json document = webview::parse_json_limited(body);
  const Manifest manifest = read_manifest(document);
  const PlatformEntry entry =
      platform_entry(manifest, key_, installation_kind_ ? std::optional<std::string_view>(*installation_kind_)
                                                        : std::nullopt);
  // An equal version is no update either. Build parts count in the comparison, so "0.1.1+5" is
  // offered to a running "0.1.1".
  if (!(manifest.version > running_)) {
    spdlog::info("update check: {} is not newer than the running version", manifest.version_text);
    return std::nullopt;
  }
  return Release{manifest.version_text, manifest.notes, manifest.pub_date, entry.url, entry.signature};
}

Bytes Updater::download(const Release& release, const OnChunk& on_chunk) const {
  if (Url::parse(release.download_url).scheme() != "https") throw Error(kInsecureDownload);
  Get get(release.download_url, "application/octet-stream", transfer_);
  Bytes file;
  // The outer optional tells whether the length was looked at yet, the inner one whether there is
  // a usable length. on_chunk gets the inner one, so it must cope with an unknown total.
  std::optional<std::optional<std::uint64_t>> total;  // read once, at the first piece
  get.perform([&](long status, std::string_view piece) {
    if (!success(status)) return false;
    check_size(get.content_length(), file.size(), piece.size(), transfer_.max_download_bytes, "the installer");
    if (!total) {
      const auto& length = get.content_length();
      total = length ? plain_content_length(*length) : std::nullopt;
    }
    on_chunk(piece.size(), *total);
    file.insert(file.end(), piece.begin(), piece.end());
    return true;
  });
  // perform does not throw for an error status, since the callback merely asked for a stop, so it
  // has to be tested before the file is used.
  if (const long status = get.status(); !success(status)) {
    std::string text = "Download request failed with status: " + std::to_string(status);
    if (const auto phrase = reason_phrase(status); !phrase.empty()) text += " " + std::string(phrase);
    throw Error(text);
  }
  // Runs on the complete file, after on_chunk has seen every piece. If either call throws, the
  // caller gets no bytes, even though progress had reached the end.
  check_signed_version(verify_signature(file, release.signature, pubkey_), release.version);
  return file;
}

void Updater::install(Bytes package) const {
  // The package is taken by value and moved on, so a caller that moves it in avoids a second copy
  // of a large file.
  const Installer installer = take_installer(std::move(package), kRunnable);
  const auto path = write_installer(installer_dir_, kInstallerName, installer.bytes);
  spdlog::info("starting the installer {}", path.string());
  launcher_(linux_launch(path.string()));
}

// ---- UpdaterBuilder ----------------------------------------------------------

UpdaterBuilder& UpdaterBuilder::endpoints(const std::vector<Url>& addresses) {
  // All addresses are checked before the old list is cleared, so a refused one leaves the builder
  // as it was. A successful call replaces the list and does not add to it.
  for (const Url& address : addresses) {
    if (address.scheme() != "https") throw Error(kInsecureEndpoint);
  }
  endpoints_.clear();
  for (const Url& address : addresses) endpoints_.push_back(address.text());
  return *this;
}

Updater UpdaterBuilder::build() const {
  if (endpoints_.empty()) throw Error("the updater has no endpoint");
  const auto running = parse_version(running_version_);
  if (!running) throw Error("the application version `" + running_version_ + "` is not a semantic version");
  if (install_mode_ != "passive") throw Error("the install mode `" + install_mode_ + "` is not supported");
  if (installer_dir_.empty()) throw Error("the updater has no installer directory: the plugin was not set up");
  Updater updater;
  updater.endpoint_ = endpoints_.front();
  updater.running_ = *running;
  updater.key_ = key_;
  updater.installation_kind_ = installation_kind_;
  updater.pubkey_ = pubkey_;
  updater.transfer_ = transfer_;
  updater.installer_dir_ = installer_dir_;
  // An Updater always gets a launcher to call: the one from the options, or start_detached when
  // none was given.
  updater.launcher_ = launcher_ ? launcher_ : Launcher(start_detached);
  return updater;
}

// ---- UpdaterPlugin -----------------------------------------------------------

UpdaterPlugin::UpdaterPlugin() = default;

UpdaterPlugin::UpdaterPlugin(UpdaterOptions options) : options_(std::move(options)) {}

void UpdaterPlugin::setup(webview::Application& app) {
  const Json& all = app.context().plugins;
  // An application without an "updater" entry still gets configured, with an empty object in its
  // place.
  const auto it = all.find("updater");
  configure(it != all.end() ? *it : Json::object(), app.context().identity.version, app.data_dir());
}

void UpdaterPlugin::configure(const Json& given, std::string running_version,
                              const std::filesystem::path& data_dir) {
  const Json settings = given.is_object() ? given : Json::object();
  UpdaterBuilder builder;
  builder.running_version_ = std::move(running_version);
  builder.key_ = platform_key();
  // A missing key gives the default, but a value that is not a string makes the JSON library
  // throw. The new builder is stored in the last step, so configured_ then keeps its former state.
  builder.pubkey_ = settings.value("pubkey", std::string());
  builder.install_mode_ = "passive";
  if (const auto windows = settings.find("windows"); windows != settings.end() && windows->is_object()) {
    // Any text is accepted at this point; build is what refuses a mode other than "passive", so
    // such a setting does not fail the set-up.
    builder.install_mode_ = windows->value("installMode", std::string("passive"));
  }
  builder.transfer_.ca_file = options_.ca_file;
  // Reads the builder's field because the parameter was moved from above. Version 0.1.1 gives
  // "updater/0.1.1".
  builder.transfer_.user_agent = "updater/" + builder.running_version_;
  builder.transfer_.max_download_bytes = options_.max_download_bytes;
  builder.installer_dir_ = options_.installer_dir.empty() ? data_dir / "installer" : options_.installer_dir;
  builder.launcher_ = options_.launcher;
  configured_ = std::move(builder);
}

// Returns a copy, so endpoints set by one caller do not reach the stored configuration or another
// caller.
UpdaterBuilder UpdaterPlugin::builder() const { return configured_; }

std::unique_ptr<webview::Plugin> make_updater_plugin(UpdaterOptions options) {
  return std::make_unique<UpdaterPlugin>(std::move(options));
}

}  // namespace plugins::updater
