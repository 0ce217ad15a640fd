#pragma once

#include "platform/failure.h"
#include "platform/text/text_language.h"

#include <string>

// The text a user is shown for a failure, in the given language; paths are
// decoded for display as the lists decode names. The Chinese texts are the
// program's originals, the English ones its translation as the window has
// always shown it.
std::string FailureText(const Failure& failure, TextLanguage language = TextLanguage::Chinese);
