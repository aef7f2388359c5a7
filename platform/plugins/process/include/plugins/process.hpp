#pragma once
// Process control for pages: exit with a code, or restart. Both end the
// program the regular way (every window closed, plugins shut down).
#include <memory>

#include <webview/plugin.hpp>

namespace plugins {

std::unique_ptr<webview::Plugin> make_process_plugin();

}  // namespace plugins
