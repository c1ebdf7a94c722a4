#pragma once
// Bytes from the operating system's cryptographically secure source.
#include <cstddef>
#include <string>

namespace ombrix {

// Throws std::runtime_error when the secure source fails.
std::string secure_random_bytes(std::size_t count);

}  // namespace ombrix
