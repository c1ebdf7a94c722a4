/*
 * Fills a string of the requested length from OpenSSL's RAND_bytes, skipping the call for zero
 * bytes and throwing when RAND_bytes does not return 1.
 */
#include "common/random.hpp"

#include <openssl/rand.h>

#include <stdexcept>

namespace ombrix {

std::string secure_random_bytes(std::size_t count) {
  std::string out(count, '\0');
  if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
    throw std::runtime_error("secure random source failed");
  }
  return out;
}

}  // namespace ombrix
