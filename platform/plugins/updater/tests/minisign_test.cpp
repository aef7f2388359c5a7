/*
 * Checks minisign verification and the version rule on signed comments, both called directly,
 * without a server or an updater object. The fixture makes two key pairs and one package file for
 * the whole suite, and the tests sign that file with the minisign program. Damaged inputs are
 * derived from a good signature or key file: the outer base64 is decoded, one line is changed, and
 * the text is encoded again, so a row fails for its one change. Each table row then compares the
 * error text of a call with the expected one, where an empty text stands for success.
 */
#include <gtest/gtest.h>
#include <testing/error_text.hpp>

#include <sodium.h>

#include "https_server.hpp"
#include "plugins/updater.hpp"

namespace {

namespace u = plugins::updater;
using namespace updater_test;

using testing_support::error_of;

u::Bytes bytes_of(const std::string& text) { return u::Bytes(text.begin(), text.end()); }

// The signature file's lines, changed one way or another and encoded again.
std::string rewritten(const std::string& signature_base64, const std::function<void(std::vector<std::string>&)>& edit) {
  // The outer base64 wraps a whole text file. Decoded bytes are fewer than the base64 characters,
  // so a buffer of the encoded size is large enough, and length then cuts off the unused rest.
  std::string text;
  {
    std::vector<unsigned char> raw(signature_base64.size());
    size_t length = 0;
    sodium_base642bin(raw.data(), raw.size(), signature_base64.data(), signature_base64.size(), nullptr, &length,
                      nullptr, sodium_base64_VARIANT_ORIGINAL);
    text.assign(raw.begin(), raw.begin() + length);
  }
  std::vector<std::string> lines;
  std::size_t at = 0;
  // A final newline does not produce an empty last line: "a\nb\n" gives "a" and "b", and at then
  // equals the size. Since the join puts a newline after each line, a text that ended in one comes
  // back unchanged apart from the edit.
  while (at < text.size()) {
    const auto newline = text.find('\n', at);
    lines.push_back(text.substr(at, newline - at));
    at = newline == std::string::npos ? text.size() : newline + 1;
  }
  edit(lines);
  std::string joined;
  for (const auto& line : lines) joined += line + "\n";
  return base64(joined);
}

// The key line's bytes with the first two (the algorithm) replaced.
std::string with_algorithm(const std::string& line, const char* algorithm) {
  // Also used for the signature line, which begins with a two-byte algorithm as the key line does.
  // The key id and the signature or key bytes behind it stay as they were, so only the algorithm
  // check can object.
  std::vector<unsigned char> raw(line.size());
  size_t length = 0;
  sodium_base642bin(raw.data(), raw.size(), line.data(), line.size(), nullptr, &length, nullptr,
                    sodium_base64_VARIANT_ORIGINAL);
  raw[0] = algorithm[0];
  raw[1] = algorithm[1];
  return base64(std::string(raw.begin(), raw.begin() + length));
}

// The keys and the package are made once because each key pair costs a run of the minisign
// program. The tests share them through static pointers and must not change them; signatures and
// damaged copies are made per test.
class Signatures : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    key_ = new SigningKey(make_signing_key(dir_->path(), "release"));
    other_ = new SigningKey(make_signing_key(dir_->path(), "other"));
    write_file(dir_->path() / "package", kPackage);
  }
  static void TearDownTestSuite() {
    // The directory goes last, since the key objects hold paths to files inside it.
    delete other_;
    delete key_;
    delete dir_;
  }
  // The literal is split after the hex escape, which takes in all hex digits that follow: unsplit,
  // the E of ELF would become part of the number.
  static constexpr const char* kPackage = "\x7f" "ELF a package to install";
  static inline TempDir* dir_;
  static inline SigningKey* key_;
  static inline SigningKey* other_;
};

TEST_F(Signatures, PreHashedAndLegacyFormsAgainstTheRightKeyOnly) {
  const std::string prehashed = sign(*key_, dir_->path() / "package");
  const std::string legacy = sign(*key_, dir_->path() / "package", true);
  // The calls to sign write to the same package.minisig, one after the other. The results stay
  // apart because sign returns the file's content as text before the next call replaces it.
  const std::string by_other = sign(*other_, dir_->path() / "package");
  const std::string comment_changed =
      rewritten(prehashed, [](auto& lines) { lines[2] = "trusted comment: timestamp:2 file:package"; });
  const std::string bad_inner = rewritten(prehashed, [](auto& lines) { lines[1] = "RUS!!not-base64!!"; });
  // This is valid base64 but decodes to only 7 bytes, too few for the algorithm, key id and
  // signature.
  const std::string short_inner = rewritten(prehashed, [](auto& lines) { lines[1] = base64("EDshort"); });
  const std::string no_trusted = rewritten(prehashed, [](auto& lines) { lines[2] = "comment: x"; });
  const std::string truncated = rewritten(prehashed, [](auto& lines) { lines.resize(2); });
  const std::string wrong_algorithm =
      rewritten(prehashed, [](auto& lines) { lines[1] = with_algorithm(lines[1], "XY"); });
  // A public key file is a comment line followed by the key line. The final newline is taken off
  // before decoding, because with_algorithm passes no characters to ignore to the decoder, and is
  // put back afterwards.
  const std::string key_wrong_algorithm = [&] {
    const std::string pub = read_file(key_->public_file);
    const auto newline = pub.find('\n');
    std::string line = pub.substr(newline + 1);
    line.erase(line.find_last_not_of("\n") + 1);
    return base64(pub.substr(0, newline + 1) + with_algorithm(line, "XY") + "\n");
  }();

  // The changed trusted comment fails although the package is intact, because the global signature
  // covers that comment. The signature by the other key appears twice, refused with the release
  // key and accepted with its own, which shows that the refusal comes from the key and not from a
  // malformed signature.
  const struct {
    const char* what;
    std::string file;
    std::string signature;
    std::string key;
    const char* error;
  } cases[] = {
      {"pre-hashed", kPackage, prehashed, key_->public_base64, ""},
      {"legacy", kPackage, legacy, key_->public_base64, ""},
      {"surrounding white space", kPackage, " " + prehashed + "\n", key_->public_base64 + "\n", ""},
      {"another key", kPackage, by_other, key_->public_base64,
       "The signature was created with a different key than the one provided"},
      {"the other key's own", kPackage, by_other, other_->public_base64, ""},
      {"tampered file", std::string(kPackage) + "!", prehashed, key_->public_base64,
       "The signature verification failed"},
      {"tampered file, legacy", std::string(kPackage) + "!", legacy, key_->public_base64,
       "The signature verification failed"},
      {"changed trusted comment", kPackage, comment_changed, key_->public_base64, "The signature verification failed"},
      {"signature not base64", kPackage, "not base64!", key_->public_base64,
       "the signature is not valid base64 text"},
      {"key not base64", kPackage, prehashed, "###", "the public key is not valid base64 text"},
      {"empty key", kPackage, prehashed, "", "Invalid encoding in minisign data"},
      {"bad base64 inside", kPackage, bad_inner, key_->public_base64, "Invalid encoding in minisign data"},
      {"short signature line", kPackage, short_inner, key_->public_base64, "Invalid encoding in minisign data"},
      {"no trusted comment", kPackage, no_trusted, key_->public_base64, "Invalid encoding in minisign data"},
      {"no global signature", kPackage, truncated, key_->public_base64, "Invalid encoding in minisign data"},
      {"wrong algorithm", kPackage, wrong_algorithm, key_->public_base64, "Unexpected signature algorithm"},
      {"key with a wrong algorithm", kPackage, prehashed, key_wrong_algorithm, "Unexpected signature algorithm"},
      {"a key given as the signature", kPackage, key_->public_base64, key_->public_base64,
       "Invalid encoding in minisign data"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { u::verify_signature(bytes_of(c.file), c.signature, c.key); }), c.error) << c.what;
  }
}

}  // namespace

namespace {

// Signs with a comment of its own instead of the default of sign, so that the returned text can
// only have come from this signature.
TEST_F(Signatures, TheVerifiedTrustedCommentComesBack) {
  EXPECT_EQ(u::verify_signature(bytes_of(kPackage), sign(*key_, dir_->path() / "package", false, "shop 1.4.0"),
                                key_->public_base64),
            "shop 1.4.0");
}

// A signed comment that names a version binds the release to it; one that
// names none (minisign's own default among them) binds nothing.
TEST(SignedVersion, EachVersionTheCommentNamesMustBeTheRelease) {
  // The comment is read as words split at spaces and tabs, and a word counts only when the whole
  // of it is a version: v0.0.1 and file:vorn-0.0.1 do not. Pre-release and build parts must match
  // too, so 1.4.0+7 does not pass for 1.4.0+8. With "1.4.0 after 1.3.0" the first word matches the
  // release and the second still causes the refusal.
  const struct {
    const char* comment;
    const char* release;
    const char* error;
  } cases[] = {
      {"vorn 0.0.1", "0.0.1", ""},
      {"vorn 0.0.1", "99.0.0", "the installer is signed as version 0.0.1, not as the offered 99.0.0"},
      {"vorn 1.4.0-rc.1", "1.4.0", "the installer is signed as version 1.4.0-rc.1, not as the offered 1.4.0"},
      {"vorn 1.4.0+7", "1.4.0+7", ""},
      {"vorn 1.4.0+7", "1.4.0+8", "the installer is signed as version 1.4.0+7, not as the offered 1.4.0+8"},
      {"\t1.4.0\tvorn ", "1.4.0", ""},
      {"vorn 1.4.0 after 1.3.0", "1.4.0", "the installer is signed as version 1.3.0, not as the offered 1.4.0"},
      {"timestamp:1712345678\tfile:setup\thashed", "99.0.0", ""},
      {"vorn v0.0.1 file:vorn-0.0.1", "99.0.0", ""},
      {"", "99.0.0", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of([&] { u::check_signed_version(c.comment, c.release); }), c.error) << c.comment;
  }
}

}  // namespace
