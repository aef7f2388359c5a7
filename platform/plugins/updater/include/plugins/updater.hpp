#pragma once
// The self-updater: reads a release manifest, downloads the installer it
// names, checks the file's minisign signature against the configured public
// key and starts the installer.
//
// Every failure is a webview::Error whose text is meant for display.
//
// The plugin holds the settings ("updater" in the application's plugin
// settings: `pubkey`, `windows.installMode`) and hands out an UpdaterBuilder;
// native code makes the updater from it. Pages get no commands of their own.
#include <chrono>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <webview/command.hpp>
#include <webview/plugin.hpp>

struct Curl_URL;  // libcurl's parsed URL (CURLU)

namespace plugins::updater {

using Bytes = std::vector<std::uint8_t>;

// ---- Versions ---------------------------------------------------------------

// A semantic version: MAJOR.MINOR.PATCH, then an optional pre-release part
// ("-rc.1") and an optional build part ("+build.5").
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // dot-separated identifiers
  std::vector<std::string> build;  // dot-separated identifiers

  // Major, minor and patch as numbers; then a release above any of its
  // pre-releases, pre-release identifiers one by one (numbers as numbers and
  // below words, words by their bytes, more identifiers above fewer); then no
  // build part below any, build identifiers compared the same way.
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

// Strict: no leading "v", no leading zeros in numbers or numeric pre-release
// identifiers, no empty identifiers.
std::optional<Version> parse_version(std::string_view text);

// ---- Addresses --------------------------------------------------------------

// An absolute address, parsed the way browsers read one. Failures carry the
// standard texts: "relative URL without a base", "empty host", "invalid port
// number", "invalid IPv4 address", "invalid IPv6 address", "invalid domain
// character", "invalid international domain name".
class Url {
 public:
  static Url parse(std::string_view text);

  Url(const Url& other);
  Url& operator=(const Url& other);
  Url(Url&&) noexcept;
  Url& operator=(Url&&) noexcept;
  ~Url();

  const std::string& scheme() const { return scheme_; }  // lower case
  const std::string& text() const { return text_; }      // the normalised address
  Curl_URL* handle() const { return handle_; }         // null for schemes without a host

 private:
  Url() = default;
  std::string scheme_;
  std::string text_;
  Curl_URL* handle_ = nullptr;
};

// ---- Release manifest ---------------------------------------------------------

struct PlatformEntry {
  std::string url;
  std::string signature;  // base64 text of a minisign signature file
};

struct Manifest {
  Version version;
  std::string version_text;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // Either the entries by platform key (an object), or the one entry of a
  // manifest that serves a single platform.
  std::optional<nlohmann::json> platforms;
  std::optional<PlatformEntry> single;
};

// Reads the manifest document: `version` (a semantic version), optional
// `notes` and `pub_date` (an RFC 3339 date-time), and either `platforms` or
// `url` and `signature` at the top level.
Manifest read_manifest(const nlohmann::json& document);

// True for an RFC 3339 date-time such as "2026-12-17T08:00:00Z".
bool is_date_time(std::string_view text);

// This build's platform key: the operating system and the processor,
// "linux-x86_64" here, "windows-x86_64" on Windows.
std::string platform_key();

// The entry to install: under `key` + "-" + the running installation's kind
// (when known), else under `key`; the first that holds both a `url` and a
// `signature` text wins. Fails with a text naming the keys tried.
PlatformEntry platform_entry(const Manifest& manifest, std::string_view key,
                             std::optional<std::string_view> installation_kind);

// ---- Signatures -------------------------------------------------------------

// Verifies `data` against a minisign signature and public key, each given as
// base64 text of the whole file. Both the pre-hashed (BLAKE2b-512) and the
// legacy form are accepted; the trusted comment's signature is checked too.
// Texts: "The signature was created with a different key than the one
// provided", "The signature verification failed", "Invalid encoding in
// minisign data", "Unexpected signature algorithm". Returns the trusted
// comment, verified with the rest.
std::string verify_signature(std::span<const std::uint8_t> data, std::string_view signature_base64,
                             std::string_view public_key_base64);

// A release's signature binds it to its version through the trusted comment:
// a word of the comment (words are separated by white space) that is a
// semantic version names the release signed, as "<product> 1.4.0" does. Each
// version the comment names must equal `release_version`, else the file is
// an older (or other) signed release offered under another version: "the
// installer is signed as version 0.0.1, not as the offered 99.0.0". A comment
// that names no version binds nothing.
void check_signed_version(std::string_view trusted_comment, std::string_view release_version);

// ---- Download details -------------------------------------------------------

// A Content-Length value as a size: decimal digits with an optional leading
// "+", nothing else, within 64 bits.
std::optional<std::uint64_t> plain_content_length(std::string_view value);

// The standard reason phrase of an HTTP status ("Not Found"); empty when the
// status has none.
std::string_view reason_phrase(long status);

// ---- Installers -------------------------------------------------------------

enum class InstallerKind { unknown, msi, windows_setup, elf, zip };

// Recognised by content: an MSI package (compound file), a Windows setup
// program (MZ), an ELF program, a zip archive.
InstallerKind installer_kind(std::span<const std::uint8_t> bytes);

struct Installer {
  InstallerKind kind = InstallerKind::unknown;
  Bytes bytes;
};

// The installer to run from a downloaded package: the package itself when it
// is one of `runnable`, else the first file of a zip archive that is. Fails
// with "invalid updater binary format".
Installer take_installer(Bytes package, std::span<const InstallerKind> runnable);

// A program and its arguments (without the program itself).
struct Launch {
  std::string program;
  std::vector<std::string> arguments;
};

// Windows: an MSI package goes through msiexec from the system folder (by
// name when the folder is unknown) with "/i", the package, "/passive" and
// "/promptrestart"; a setup program is run with its passive switch "/P".
Launch windows_launch(InstallerKind kind, const std::string& installer_path, const std::string& system_folder);

// Linux: the setup program itself with its passive switch "--passive".
Launch linux_launch(const std::string& installer_path);

// Starts a program that outlives this process: in a session of its own, with
// standard input and output on /dev/null. Fails with the system's message
// when it cannot be started.
void start_detached(const Launch& launch);

using Launcher = std::function<void(const Launch&)>;

// ---- The updater ------------------------------------------------------------

struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string download_url;
  std::string signature;
};

// The largest manifest read, and the default for the largest installer.
inline constexpr std::uint64_t kMaxManifestBytes = 4ull << 20;
inline constexpr std::uint64_t kMaxDownloadBytes = 512ull << 20;

// Every request, and every redirect it follows, goes over https only.
struct Transfer {
  std::chrono::milliseconds connect_timeout{10'000};
  // A transfer that receives no byte for this long fails.
  std::chrono::milliseconds inactivity{30'000};
  // Certificates to trust instead of the system's (tests only).
  std::filesystem::path ca_file;
  std::string user_agent;
  std::uint64_t max_manifest_bytes = kMaxManifestBytes;
  std::uint64_t max_download_bytes = kMaxDownloadBytes;
};

// The chunk just received (its length) and the announced size, if any.
using OnChunk = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;

class Updater {
 public:
  // One GET of the manifest address. Nothing newer than the running version
  // (or an answer 204): no release. A manifest larger than 4 MiB or nested
  // deeper than the JSON limit is refused.
  std::optional<Release> check() const;
  // Downloads the release's file, calling `on_chunk` for each piece in
  // arrival order, and returns it once its signature has verified and its
  // trusted comment names no other version than the release's. An address
  // that is not https, or a file larger than the limit (announced or
  // received), fails before anything is kept.
  Bytes download(const Release& release, const OnChunk& on_chunk) const;
  // Writes the installer to the private installer directory under a fixed
  // name and starts it in its passive mode.
  void install(Bytes package) const;

 private:
  friend class UpdaterBuilder;
  Updater() = default;
  std::string endpoint_;
  Version running_;
  std::string key_;
  std::optional<std::string> installation_kind_;
  std::string pubkey_;
  Transfer transfer_;
  std::filesystem::path installer_dir_;
  Launcher launcher_;
};

class UpdaterBuilder {
 public:
  // Replaces the manifest addresses. Only "https" addresses are taken:
  // "The configured updater endpoint must use a secure protocol like `https`."
  UpdaterBuilder& endpoints(const std::vector<Url>& addresses);
  // Fails when there is no address, the running version is not a semantic
  // version or the install mode is not one this updater knows.
  Updater build() const;

 private:
  friend class UpdaterPlugin;
  std::vector<std::string> endpoints_;
  std::string running_version_;
  std::string key_;
  std::optional<std::string> installation_kind_;
  std::string pubkey_;
  std::string install_mode_;
  Transfer transfer_;
  std::filesystem::path installer_dir_;
  Launcher launcher_;
};

struct UpdaterOptions {
  // Certificates to trust instead of the system's store (tests only).
  std::filesystem::path ca_file;
  // Where installers are written; empty: "installer" in the data directory.
  std::filesystem::path installer_dir;
  // How an installer is started; empty: start_detached.
  Launcher launcher;
  // The largest installer downloaded (a smaller one in tests).
  std::uint64_t max_download_bytes = kMaxDownloadBytes;
};

class UpdaterPlugin final : public webview::Plugin {
 public:
  UpdaterPlugin();
  explicit UpdaterPlugin(UpdaterOptions options);

  std::string_view name() const override { return "updater"; }
  // Takes the settings, the application's version and its data directory.
  void setup(webview::Application& app) override;
  // Pages are not served: every command answers "not found".
  bool handle(webview::CommandCall&) override { return false; }

  // What setup() does, without an application.
  void configure(const nlohmann::json& settings, std::string running_version,
                 const std::filesystem::path& data_dir);

  // An updater builder with the configured settings and no address: the
  // configured `endpoints` are never fetched.
  UpdaterBuilder builder() const;

 private:
  UpdaterOptions options_;
  UpdaterBuilder configured_;
};

std::unique_ptr<webview::Plugin> make_updater_plugin(UpdaterOptions options = {});

}  // namespace plugins::updater
