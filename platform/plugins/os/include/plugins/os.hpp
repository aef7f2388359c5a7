#pragma once
// OS information for pages: platform, architecture, family, type, version,
// locale, executable extension and host name. Platform and architecture are
// also handed to every page beforehand, so it reads them without a request.
#include <memory>

#include <webview/plugin.hpp>

namespace plugins {

std::unique_ptr<webview::Plugin> make_os_plugin();

}  // namespace plugins
