#pragma once

#include <stdexcept>
#include <string>

// The system's error exception: the operation that detects a failure throws
// it with the user-visible message (UTF-8); the handler that started the work
// shows the text.
class CError final : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
