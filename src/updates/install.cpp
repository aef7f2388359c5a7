#include "updates/install.hpp"

#include <string>

namespace pos {

webview::Json install_update(webview::CommandCall& call) {
  call.arg<std::string>("manifestUrl");
  throw webview::Error("installing updates is not available in this build");
}

}  // namespace pos
