#pragma once
#include <webview/command.hpp>

namespace pos {

// Downloads, verifies and starts the installer of the update the manifest names.
webview::Json install_update(webview::CommandCall& call);

}  // namespace pos
