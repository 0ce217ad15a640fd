#pragma once

#include "platform/failure.h"

#include <string>

// The languages the program speaks: its original Simplified Chinese, and
// English.
enum class TextLanguage { Chinese, English };

// The text a user is shown for a failure, in the given language; paths are
// decoded for display as the lists decode names.
std::string FailureText(const Failure& failure, TextLanguage language = TextLanguage::Chinese);
