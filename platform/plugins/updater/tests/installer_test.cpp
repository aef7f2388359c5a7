/*
 * Checks how an installer package is recognised, unpacked, written to disk and started. The early
 * tests feed small made-up packages straight to the functions that tell kinds apart and build
 * command lines. One test really starts a helper program, which reports back through a JSON file.
 * The last one drives the whole install step through the plugin, with a launcher that records
 * launches instead of running them, so the file and its permissions can be looked at afterwards.
 */
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <gtest/gtest.h>
#include <testing/cold_start.hpp>
#include <testing/error_text.hpp>

#include "https_server.hpp"
#include "plugins/updater.hpp"

namespace {

namespace u = plugins::updater;
using namespace updater_test;
using Kind = u::InstallerKind;

using testing_support::error_of;
using testing_support::eventually;
using testing_support::kColdStart;

// The literal is split after \x7f because a hex escape takes in every hex digit that follows, and
// the E of ELF is one. The length 7 counts the bytes before the readable tail.
const std::string kElf = std::string("\x7f" "ELF\x02\x01\x01", 7) + "a setup program";
const std::string kMsi = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "an msi package";
const std::string kExe = "MZ a windows setup program";

// A zip archive of the given entries (a name ending in "/" is a folder).
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& entries) {
  // The end record is 22 bytes: a 4-byte signature and 18 zero bytes, which state no entries and
  // no comment. It is put together by hand because libzip by default writes no archive when there
  // are no entries.
  if (entries.empty()) return std::string("PK\x05\x06", 4) + std::string(18, '\0');  // the end record alone
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
  // zip_close gives up the archive's hold on the source; this extra one keeps the buffer alive to
  // be read afterwards, and zip_source_free below lets it go.
  zip_source_keep(out);
  zip_t* archive = zip_open_from_source(out, ZIP_TRUNCATE, &error);
  for (const auto& [name, content] : entries) {
    if (name.ends_with('/')) {
      zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    // The final 0 leaves the memory with the caller and libzip does not copy it. The data is read
    // only at zip_close, so `entries` must stay unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  }
  zip_close(archive);
  // The finished archive exists in the source only after zip_close, so it is opened for reading
  // here. Seeking to the end tells the size, and the second seek goes back for the read.
  zip_source_open(out);
  zip_source_seek(out, 0, SEEK_END);
  const auto size = zip_source_tell(out);
  zip_source_seek(out, 0, SEEK_SET);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  zip_source_read(out, bytes.data(), size);
  zip_source_close(out);
  zip_source_free(out);
  return bytes;
}

u::Bytes bytes_of(const std::string& text) { return u::Bytes(text.begin(), text.end()); }

// The cases include an empty file and a signature cut off after three bytes; both must come out as
// unknown without reading past the end.
TEST(Installer, KindsByContent) {
  const struct {
    std::string bytes;
    Kind kind;
  } cases[] = {
      {kElf, Kind::elf},   {kMsi, Kind::msi}, {kExe, Kind::windows_setup}, {zip_of({{"a", "b"}}), Kind::zip},
      {"#!/bin/sh\n", Kind::unknown}, {"", Kind::unknown}, {"\x7f" "EL", Kind::unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(u::installer_kind(bytes_of(c.bytes)), c.kind) << c.bytes;
}

// Each case gives the kinds a platform accepts and a package. The same bytes can be fine on one
// road and refused on the other, as kMsi and kElf show. In a zip the first acceptable entry wins,
// so `bin/setup` is taken and `bin/other` is not, and a zip inside a zip is not opened.
TEST(Installer, TakesTheSetupProgramOrTheFirstOneInAZip) {
  const Kind linux_road[] = {Kind::elf};
  const Kind windows_road[] = {Kind::msi, Kind::windows_setup};
  const struct {
    const char* what;
    std::span<const Kind> road;
    std::string package;
    Kind kind;
    std::string installer;  // empty: refused
  } cases[] = {
      {"setup program", linux_road, kElf, Kind::elf, kElf},
      {"zip holding one", linux_road, zip_of({{"setup", kElf}}), Kind::elf, kElf},
      {"first setup program after other files",
       linux_road,
       zip_of({{"docs/", ""}, {"README", "read me"}, {"bin/setup", kElf}, {"bin/other", kElf + "2"}}),
       Kind::elf, kElf},
      {"zip without one", linux_road, zip_of({{"README", "read me"}, {"setup.msi", kMsi}}), Kind::unknown, ""},
      {"empty zip", linux_road, zip_of({}), Kind::unknown, ""},
      {"broken zip", linux_road, "PK\x03\x04 not really", Kind::unknown, ""},
      {"zip holding a zip holding one", linux_road, zip_of({{"inner.zip", zip_of({{"setup", kElf}})}}),
       Kind::unknown, ""},
      {"a Windows package here", linux_road, kMsi, Kind::unknown, ""},
      {"a Windows setup program here", linux_road, kExe, Kind::unknown, ""},
      {"a script", linux_road, "#!/bin/sh\nrm -rf /\n", Kind::unknown, ""},
      {"nothing", linux_road, "", Kind::unknown, ""},
      {"msi", windows_road, kMsi, Kind::msi, kMsi},
      {"exe in a zip", windows_road, zip_of({{"setup.exe", kExe}}), Kind::windows_setup, kExe},
      {"an ELF program there", windows_road, kElf, Kind::unknown, ""},
  };
  for (const auto& c : cases) {
    u::Installer installer;
    // `installer` is declared outside the lambda so that its contents can still be checked after
    // error_of has caught what was thrown.
    const std::string error = error_of([&] { installer = u::take_installer(bytes_of(c.package), c.road); });
    // Every refusal carries the same message, whatever the reason; the `continue` skips the
    // content checks, as there is no installer to compare.
    if (c.installer.empty()) {
      EXPECT_EQ(error, "invalid updater binary format") << c.what;
      continue;
    }
    EXPECT_EQ(error, "") << c.what;
    EXPECT_EQ(installer.kind, c.kind) << c.what;
    EXPECT_EQ(std::string(installer.bytes.begin(), installer.bytes.end()), c.installer) << c.what;
  }
}

TEST(Installer, WindowsCommandLines) {
  const std::string package = "C:\\Users\\user\\AppData\\Local\\Temp\\setup.msi";
  const struct {
    Kind kind;
    // Given with and without a trailing backslash, which must not be doubled in the program path;
    // when it is empty, the bare name `msiexec.exe` is expected.
    std::string system_folder;
    std::string program;
    std::vector<std::string> arguments;
  } cases[] = {
      {Kind::msi, "C:\\Windows\\System32", "C:\\Windows\\System32\\msiexec.exe",
       {"/i", package, "/passive", "/promptrestart"}},
      {Kind::msi, "C:\\Windows\\System32\\", "C:\\Windows\\System32\\msiexec.exe",
       {"/i", package, "/passive", "/promptrestart"}},
      {Kind::msi, "", "msiexec.exe", {"/i", package, "/passive", "/promptrestart"}},
      {Kind::windows_setup, "C:\\Windows\\System32", package, {"/P"}},
  };
  for (const auto& c : cases) {
    const auto launch = u::windows_launch(c.kind, package, c.system_folder);
    EXPECT_EQ(launch.program, c.program);
    EXPECT_EQ(launch.arguments, c.arguments);
  }
  // Kinds that Windows can't start must throw instead of giving a command line.
  for (const Kind kind : {Kind::elf, Kind::zip, Kind::unknown}) {
    EXPECT_EQ(error_of([&] { u::windows_launch(kind, package, ""); }), "invalid updater binary format");
  }
  const auto own = u::linux_launch("/home/user/.local/share/app/installer/setup");
  EXPECT_EQ(own.program, "/home/user/.local/share/app/installer/setup");
  EXPECT_EQ(own.arguments, std::vector<std::string>{"--passive"});
}

// Waits for the stand-in setup program's record of how it was started (null
// when none came). A program started anew beside the other suites is given the
// minute of a first start.
nlohmann::json marker_record(const fs::path& marker) {
  // The null answer is not an object, so the caller's ASSERT_TRUE stops the test before any field
  // is read.
  if (!eventually([&] { return fs::exists(marker); }, kColdStart)) return nullptr;
  return nlohmann::json::parse(read_file(marker));
}

TEST(Installer, StartsAProgramInASessionOfItsOwn) {
  TempDir dir;
  const fs::path marker = dir / "marker.json";
  // Set before the start, since this is how the helper program learns where to leave its record.
  setenv("UPDATER_TEST_MARKER", marker.c_str(), 1);
  // `two words` must arrive as one argument, which would fail if the arguments were joined and
  // split again on the way.
  u::start_detached({TEST_INSTALLER, {"--passive", "two words"}});
  const auto record = marker_record(marker);
  ASSERT_TRUE(record.is_object()) << "the started program left no record within " << kColdStart.count() << " s";
  EXPECT_EQ(record["arguments"], (nlohmann::json{"--passive", "two words"}));
  // getsid(0) is the session of the test process itself; a differing id shows that the program was
  // moved out of it.
  EXPECT_NE(record["session"], getsid(0));  // not in ours
  EXPECT_EQ(record["stdin_is_terminal"], false);

  // A program that can't be started must be reported to the caller as an error with the system's
  // text, not lost in the child process.
  EXPECT_EQ(error_of([&] { u::start_detached({(dir / "missing").string(), {}}); }), "No such file or directory");
  write_file(dir / "not-executable", "x");
  EXPECT_EQ(error_of([&] { u::start_detached({(dir / "not-executable").string(), {}}); }), "Permission denied");
}

// The install step: a private directory, a fixed name, the passive switch.
TEST(Installer, WritesTheSetupProgramPrivatelyAndStartsIt) {
  TempDir dir;
  // Declared before the plugin because the launcher holds a reference to it.
  std::vector<u::Launch> started;
  u::UpdaterPlugin plugin({.ca_file = {}, .installer_dir = {}, .launcher = [&](const u::Launch& l) {
                             started.push_back(l);
                           }});
  plugin.configure({{"pubkey", ""}}, "0.1.1", dir / "data");
  const auto updater = plugin.builder().endpoints({u::Url::parse("https://updates.test/m.json")}).build();

  // Followed literally from `data/installer`, the entry name would lead to `escape/setup` beside
  // `data`. Only the entry's content may be used, so the file must appear as `setup` in the
  // installer directory and nothing may appear at `escape`.
  updater.install(bytes_of(zip_of({{"../../escape/setup", kElf}})));
  const fs::path installer_dir = dir / "data" / "installer";
  const fs::path setup = installer_dir / "setup";
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].program, setup.string());
  EXPECT_EQ(started[0].arguments, std::vector<std::string>{"--passive"});
  EXPECT_EQ(read_file(setup), kElf);
  EXPECT_FALSE(fs::exists(dir / "escape"));
  struct stat info {};
  ASSERT_EQ(stat(installer_dir.c_str(), &info), 0);
  // The mask 07777 takes in the set-id and sticky bits too, so none of them may be set either.
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  ASSERT_EQ(stat(setup.c_str(), &info), 0);
  // The owner's execute bit is needed to start the program; group and others get nothing.
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  // A second install replaces the file; a loose directory is made private again.
  chmod(installer_dir.c_str(), 0755);
  updater.install(bytes_of(kElf + "v2"));
  EXPECT_EQ(read_file(setup), kElf + "v2");
  ASSERT_EQ(stat(installer_dir.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  // Anything else is refused before a byte is written.
  fs::remove_all(installer_dir);
  // The directory was removed just before, so its absence afterwards shows that the kind is
  // checked before anything is created.
  EXPECT_EQ(error_of([&] { updater.install(bytes_of(kMsi)); }), "invalid updater binary format");
  EXPECT_FALSE(fs::exists(installer_dir));
  // Still the two launches from the successful installs; the refused package added none.
  EXPECT_EQ(started.size(), 2u);

  // A symbolic link in place of the directory is not followed.
  fs::create_directories(dir / "elsewhere");
  // The name is free for the link because the refused install above did not create the directory
  // again.
  fs::create_directory_symlink(dir / "elsewhere", installer_dir);
  // Any error will do here, as its text is not fixed; what counts is that nothing lands in the
  // link's target.
  EXPECT_NE(error_of([&] { updater.install(bytes_of(kElf)); }), "");
  EXPECT_FALSE(fs::exists(dir / "elsewhere" / "setup"));
}

}  // namespace
