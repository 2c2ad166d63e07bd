// "check_content_location_writable": proves that a folder can be made where the user wants the
// content location, by creating and removing a probe folder in the nearest existing folder.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "platform/base/result.hpp"
#include "platform/runtime/runtime.hpp"
#include "src/app_handle.hpp"

namespace qs::system {

inline constexpr const char* kWriteProbeName = ".qs_write_test_dir";

// The three answers the page shows as they are; `path` is the argument exactly as it was sent.
std::string not_accessible_text(std::string_view path);
std::string permission_text(std::string_view path);
std::string cannot_write_text(std::string_view path, std::string_view error);

// Whether an error means "permission denied": a portable code for EACCES or EPERM, or a code of
// the system that the system counts as access denied (win::is_permission_denied: EACCES and EPERM
// here, 5 and 10013 on Windows).
bool is_permission_denied(const std::error_code& ec);

// The body: null (success) or one of the three texts.
rt::Task<Result<void, std::string>> check_content_location_writable(AppHandlePtr app,
                                                                    std::string path);

}  // namespace qs::system
