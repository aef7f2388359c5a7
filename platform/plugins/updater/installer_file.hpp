#pragma once
#include <filesystem>
#include <span>
#include <string_view>

namespace plugins::updater {

// Writes an installer as `file_name` in `directory`, a directory of this user
// alone (0700, created when missing); answers the file's path.
std::filesystem::path write_installer(const std::filesystem::path& directory, std::string_view file_name,
                                      std::span<const std::uint8_t> bytes);

}  // namespace plugins::updater
