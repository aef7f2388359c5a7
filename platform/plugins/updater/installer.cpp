/*
 * Turns a downloaded package into a running installer. The package's leading bytes decide its
 * kind; a package that is not runnable itself may be a zip archive, whose entries are then
 * unpacked in memory and judged the same way. The chosen bytes go to a file in a directory private
 * to the user, and a launch description built from the kind and path is started as a process
 * detached from this one. The steps share no state, and failures surface as Error exceptions.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "installer_file.hpp"
#include "plugins/updater.hpp"

namespace plugins::updater {

using webview::Error;

namespace {

constexpr auto kInvalidFormat = "invalid updater binary format";
// Marks descriptors close-on-exec instead of closing them at once, so the report pipe still works
// if execv fails.
constexpr unsigned kCloseRangeCloexec = 1u << 2;  // CLOSE_RANGE_CLOEXEC

bool starts_with(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> magic) {
  // The size test comes first because std::equal would read past the end of a shorter input.
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The first file of the archive that is one of `runnable`.
std::optional<Installer> installer_in_zip(const Bytes& package, std::span<const InstallerKind> runnable) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer with the caller, so package must outlive the archive.
  zip_source_t* source = zip_source_buffer_create(package.data(), package.size(), 0, &error);
  if (!source) return std::nullopt;
  std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  zip_error_fini(&error);
  if (!archive) {
    // A successful open hands the source to the archive; after a failed one it is still ours to
    // free.
    zip_source_free(source);
    return std::nullopt;
  }
  const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < entries; ++i) {
    zip_stat_t stat;
    if (zip_stat_index(archive.get(), i, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) continue;
    const char* name = zip_get_name(archive.get(), i, 0);
    if (!name || std::string_view(name).ends_with('/')) continue;  // a folder
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive.get(), i, 0));
    if (!file) continue;
    Bytes bytes(stat.size);
    // An error (-1) or a short read skips this entry, and the search goes on with the next.
    if (zip_fread(file.get(), bytes.data(), bytes.size()) != static_cast<zip_int64_t>(bytes.size())) continue;
    const InstallerKind kind = installer_kind(bytes);
    if (std::find(runnable.begin(), runnable.end(), kind) != runnable.end()) return Installer{kind, std::move(bytes)};
  }
  return std::nullopt;
}

std::string system_message(int error) { return std::strerror(error); }

}  // namespace

InstallerKind installer_kind(std::span<const std::uint8_t> bytes) {
  if (starts_with(bytes, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})) return InstallerKind::msi;
  if (starts_with(bytes, {'M', 'Z'})) return InstallerKind::windows_setup;
  if (starts_with(bytes, {0x7F, 'E', 'L', 'F'})) return InstallerKind::elf;
  // This is the header of a first entry, so an archive without entries, which starts with PK 05
  // 06, is unknown.
  if (starts_with(bytes, {'P', 'K', 0x03, 0x04})) return InstallerKind::zip;
  return InstallerKind::unknown;
}

Installer take_installer(Bytes package, std::span<const InstallerKind> runnable) {
  const InstallerKind kind = installer_kind(package);
  // The package is moved from only on a match, so the zip branch below still has its bytes.
  if (std::find(runnable.begin(), runnable.end(), kind) != runnable.end()) return {kind, std::move(package)};
  if (kind == InstallerKind::zip) {
    if (auto inner = installer_in_zip(package, runnable)) return std::move(*inner);
  }
  throw Error(kInvalidFormat);
}

Launch windows_launch(InstallerKind kind, const std::string& installer_path, const std::string& system_folder) {
  switch (kind) {
    case InstallerKind::msi: {
      std::string msiexec = "msiexec.exe";
      if (!system_folder.empty()) {
        const char last = system_folder.back();
        // Both "C:\Windows" and "C:\Windows\" give "C:\Windows\msiexec.exe".
        msiexec = system_folder + (last == '\\' || last == '/' ? "" : "\\") + msiexec;
      }
      return {msiexec, {"/i", installer_path, "/passive", "/promptrestart"}};
    }
    case InstallerKind::windows_setup: return {installer_path, {"/P"}};
    default: throw Error(kInvalidFormat);
  }
}

Launch linux_launch(const std::string& installer_path) { return {installer_path, {"--passive"}}; }

// Two forks: the middle process starts a new session, starts the program in
// it and ends at once, so the program is nobody's child here and no terminal
// or signal of ours reaches it. A close-on-exec pipe brings back exec's error.
void start_detached(const Launch& launch) {
  std::vector<std::string> words{launch.program};
  words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not change from here on. Both are built
  // before the fork because allocating in the child is not async-signal-safe.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) throw Error(system_message(errno));
  const pid_t middle = fork();
  if (middle < 0) {
    const int error = errno;
    close(report[0]);
    close(report[1]);
    throw Error(system_message(error));
  }
  if (middle == 0) {
    // Only async-signal-safe calls from here on.
    close(report[0]);
    setsid();
    const pid_t program = fork();
    // Exit code 1 tells the parent that the second fork failed.
    if (program != 0) _exit(program < 0 ? 1 : 0);
    sigset_t none;
    sigemptyset(&none);
    // A blocked signal mask and ignored signals survive exec, so the program would inherit ours.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      // If 0, 1 or 2 was closed, open may have returned that very number, which has to stay open.
      if (null > 2) close(null);
    }
    if (chdir("/") != 0) {
      // The program starts wherever we are.
    }
    // Nothing else of ours reaches the program.
    close_range(3, ~0U, kCloseRangeCloexec);
    // No PATH search takes place, and a relative path would resolve against "/" after the chdir.
    execv(argv[0], argv.data());
    const int error = errno;
    if (write(report[1], &error, sizeof error) < 0) {
      // Nobody is left to tell.
    }
    _exit(127);
  }
  // While this copy of the write end is open, the read below could never see end of file.
  close(report[1]);
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t got;
  // Blocks until exec closes the pipe (0 bytes read) or a failed exec sends its errno.
  while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof error)) throw Error(system_message(error));
  // The second fork's own errno is not passed back, so EAGAIN stands in for it.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw Error(system_message(EAGAIN));
}

// The directory is created for this user alone (0700) and must be a real
// directory that this user owns; the file is replaced, never written through.
std::filesystem::path write_installer(const std::filesystem::path& directory, std::string_view file_name,
                                      std::span<const std::uint8_t> bytes) {
  // A failure here shows up in the mkdir below, which reports it.
  std::error_code ignored;
  std::filesystem::create_directories(directory.parent_path(), ignored);
  if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    throw Error("the installer directory could not be created: " + system_message(errno));
  }
  struct stat info;
  // lstat does not follow a symbolic link, so a link to a directory fails the S_ISDIR test.
  if (lstat(directory.c_str(), &info) != 0) throw Error("the installer directory: " + system_message(errno));
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
    throw Error("the installer directory is not a private directory: " + directory.string());
  }
  if ((info.st_mode & 07777) != 0700 && chmod(directory.c_str(), 0700) != 0) {
    throw Error("the installer directory: " + system_message(errno));
  }

  // file_name must be relative, since an absolute one would replace the directory.
  const std::filesystem::path path = directory / file_name;
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    throw Error("the previous installer could not be removed: " + system_message(errno));
  }
  // O_EXCL fails if the name has reappeared since the unlink. The mode includes the execute bit
  // that execv needs.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) throw Error("the installer could not be written: " + system_message(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of the data, so done advances by what was accepted.
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first, because close and unlink may overwrite errno.
      const int error = errno;
      close(fd);
      unlink(path.c_str());
      throw Error("the installer could not be written: " + system_message(error));
    }
    done += static_cast<std::size_t>(n);
  }
  int error = fsync(fd) == 0 ? 0 : errno;
  // The first error wins. The file must be closed before it is started, as Linux refuses to
  // execute a file open for writing.
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    unlink(path.c_str());
    throw Error("the installer could not be written: " + system_message(error));
  }
  return path;
}

}  // namespace plugins::updater
