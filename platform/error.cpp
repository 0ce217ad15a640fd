/*
 * Takes the exception's text from the failure before moving it in.
 */
#include "platform/error.h"

#include "platform/text/failure_text.h"

CError::CError(Failure failure) : std::runtime_error(FailureText(failure)), m_failure(std::move(failure)) {}
