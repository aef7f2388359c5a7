#pragma once
// One running copy per data directory: a lock held on a file in the directory,
// and a local socket through which a later start asks the running copy to
// come forward.
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "webview/application.hpp"

namespace webview {

class Application::Instance {
 public:
  // Takes the data directory (created 0700 when missing). When another copy
  // holds it, asks that copy to come forward and throws AlreadyRunning;
  // nothing in the directory is written then.
  Instance(const std::filesystem::path& data_dir, const std::string& identifier);
  ~Instance();  // stops listening and lets the directory go
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // Answers later starts from a thread of its own: `activate` runs for each.
  void listen(std::function<void()> activate);

 private:
  void serve();

  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int stop_fd_ = -1;  // an eventfd that wakes the listener to end
  std::string address_;
  std::function<void()> activate_;
  std::thread listener_;
};

}  // namespace webview
