// minisign's file formats, checked with libsodium.
//
// Public key file:  "untrusted comment: …" line, then base64 of
//                   "Ed" | key id (8) | Ed25519 public key (32).
// Signature file:   "untrusted comment: …" line, then base64 of
//                   algorithm (2) | key id (8) | Ed25519 signature (64),
//                   then "trusted comment: <text>", then base64 of the
//                   Ed25519 signature of (signature | text).
// Algorithm "Ed" signs the file itself; "ED" signs its BLAKE2b-512 hash.
#include <sodium.h>

#include <array>
#include <cstring>

#include "plugins/updater.hpp"

namespace plugins::updater {

using webview::Error;

namespace {

constexpr auto kInvalidEncoding = "Invalid encoding in minisign data";
constexpr auto kUnexpectedAlgorithm = "Unexpected signature algorithm";
constexpr auto kOtherKey = "The signature was created with a different key than the one provided";
constexpr auto kFailed = "The signature verification failed";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// sodium_init may be called repeatedly: it answers 1 when the library is already set up, and only
// a negative result is a failure.
void ensure_sodium() {
  if (sodium_init() < 0) throw Error("the signature library could not be initialised");
}

// Text made of blanks alone becomes empty, as find_first_not_of then finds no position.
std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

std::optional<Bytes> base64(std::string_view text) {
  // Room for every full group of four characters plus one spare group: 8 characters get 9 bytes,
  // though they decode to 6 at most. The real length replaces this below.
  Bytes bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // With an end pointer given, libsodium stops at the first character it can't decode and may
  // still report success. Comparing `end` with the end of the text is what refuses trailing junk,
  // including a blank or a line break.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

// The outer layer: base64 text of a whole file, whose lines are returned.
std::vector<std::string> file_lines(std::string_view encoded, const char* what) {
  // Blanks around the outer text are trimmed, as a key or signature copied from a file may end in
  // a newline. The inner lines get no such trimming, apart from one trailing carriage return.
  const auto decoded = base64(trim(encoded));
  if (!decoded) throw Error(std::string("the ") + what + " is not valid base64 text");
  std::vector<std::string> lines;
  std::string_view text(reinterpret_cast<const char*>(decoded->data()), decoded->size());
  while (!text.empty()) {
    const auto newline = text.find('\n');
    // On a last line without a newline, `newline` is npos and substr takes all that is left; the
    // loop then ends below. A final newline adds no empty line.
    std::string_view line = text.substr(0, newline);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  return lines;
}

// Decodes one line that must hold exactly N bytes; a shorter or longer result is refused, so
// callers can copy from fixed offsets without further checks.
template <std::size_t N>
std::array<std::uint8_t, N> exact(std::string_view line) {
  const auto bytes = base64(line);
  if (!bytes || bytes->size() != N) throw Error(kInvalidEncoding);
  std::array<std::uint8_t, N> out;
  std::memcpy(out.data(), bytes->data(), N);
  return out;
}

// `id` only tells which key pair is meant; `key` is what the signatures are checked against.
struct PublicKey {
  std::array<std::uint8_t, 8> id;
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key;
};

PublicKey read_public_key(std::string_view encoded) {
  const auto lines = file_lines(encoded, "public key");
  // The first line must be present but its text is not looked at; the key stands on the second.
  if (lines.size() < 2) throw Error(kInvalidEncoding);
  // 2 + 8 + 32 = 42 bytes: the algorithm at 0, the id at 2 and the key at 10.
  const auto raw = exact<2 + 8 + crypto_sign_PUBLICKEYBYTES>(lines[1]);
  if (raw[0] != 'E' || raw[1] != 'd') throw Error(kUnexpectedAlgorithm);
  PublicKey key;
  std::memcpy(key.id.data(), raw.data() + 2, 8);
  std::memcpy(key.key.data(), raw.data() + 10, key.key.size());
  return key;
}

// `signature` covers the data or its hash, while `global_signature` covers `signature` and
// `trusted_comment` together.
struct Signature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> id;
  std::array<std::uint8_t, crypto_sign_BYTES> signature;
  std::string trusted_comment;
  std::array<std::uint8_t, crypto_sign_BYTES> global_signature;
};

Signature read_signature(std::string_view encoded) {
  const auto lines = file_lines(encoded, "signature");
  // The line count is tested before lines[2] is touched. The prefix must match to the letter,
  // including its final space, because the text after it is part of what was signed.
  if (lines.size() < 4 || !lines[2].starts_with(kTrustedPrefix)) throw Error(kInvalidEncoding);
  const auto raw = exact<2 + 8 + crypto_sign_BYTES>(lines[1]);
  Signature signature;
  if (raw[0] == 'E' && raw[1] == 'd') signature.prehashed = false;
  else if (raw[0] == 'E' && raw[1] == 'D') signature.prehashed = true;
  else throw Error(kUnexpectedAlgorithm);
  std::memcpy(signature.id.data(), raw.data() + 2, 8);
  std::memcpy(signature.signature.data(), raw.data() + 10, crypto_sign_BYTES);
  // Kept byte for byte, without trimming: any change would make the global signature fail.
  signature.trusted_comment = lines[2].substr(kTrustedPrefix.size());
  signature.global_signature = exact<crypto_sign_BYTES>(lines[3]);
  return signature;
}

}  // namespace

// Returns the trusted comment only after both signatures hold, so a caller can pass it on to
// check_signed_version. Each failure on the way throws.
std::string verify_signature(std::span<const std::uint8_t> data, std::string_view signature_base64,
                             std::string_view public_key_base64) {
  ensure_sodium();
  const PublicKey key = read_public_key(public_key_base64);
  const Signature signature = read_signature(signature_base64);
  // Comparing ids first gives a wrong key its own message; the id proves nothing by itself, and
  // both signature checks still follow.
  if (signature.id != key.id) throw Error(kOtherKey);

  if (signature.prehashed) {
    // crypto_generichash_BYTES_MAX is 64, the length of a BLAKE2b-512 hash; another output length
    // would give a different hash, not a shortened one.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash;
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    if (crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data()) != 0) {
      throw Error(kFailed);
    }
  } else if (crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(), key.key.data()) != 0) {
    throw Error(kFailed);
  }

  // The trusted comment is signed together with the file's signature.
  Bytes global(signature.signature.begin(), signature.signature.end());
  // The order must be signature, then comment text without its prefix, as those are the bytes the
  // signer used.
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0) {
    throw Error(kFailed);
  }
  return signature.trusted_comment;
}

// Goes through the comment word by word and throws at the first version that differs from the
// release. Words that are no version are skipped, and a comment naming none passes. If
// `release_version` itself does not parse, any version in the comment is refused.
void check_signed_version(std::string_view trusted_comment, std::string_view release_version) {
  const auto release = parse_version(release_version);
  std::string_view rest = trusted_comment;
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  while (!rest.empty()) {
    const auto start = rest.find_first_not_of(kSpace);
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    // For the last word find_first_of gives npos, so substr takes the rest and the loop then ends
    // on an empty `rest`.
    const std::string_view word = rest.substr(0, rest.find_first_of(kSpace));
    rest.remove_prefix(word.size());
    const auto named = parse_version(word);
    if (named && !(release && *named == *release)) {
      throw Error("the installer is signed as version " + std::string(word) + ", not as the offered " +
                  std::string(release_version));
    }
  }
}

}  // namespace plugins::updater
