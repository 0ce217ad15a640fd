#pragma once

#include "platform/failure.h"

#include <stdexcept>
#include <string>
#include <utility>

// The system's error exception: the operation that detects a failure throws
// it with the failure as a value; the handler that started the work turns it
// into text for the user. what() is the original (Chinese) text, for logs.
class CError final : public std::runtime_error {
public:
  explicit CError(Failure failure);
  explicit CError(FailureKind kind, std::string subject = {}, std::string detail = {})
      : CError(Failure{kind, std::move(subject), std::move(detail)}) {}
  // A whole text of its own (FailureKind::Other); to be replaced by kinds.
  explicit CError(const std::string& text) : CError(Failure{FailureKind::Other, {}, text}) {}
  explicit CError(const char* text) : CError(std::string(text)) {}

  [[nodiscard]] const Failure& failure() const noexcept { return m_failure; }

private:
  Failure m_failure;
};
