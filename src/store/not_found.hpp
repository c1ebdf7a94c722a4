#pragma once
// The store's error for a record asked for by id that does not exist. The
// message names the kind of record ("Bot not found", ...); the store never
// turns it into an HTTP status.
#include <stdexcept>

namespace ombrix {

class NotFoundError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace ombrix
