#pragma once

#include "platform/types.h"

class CError;

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// How veltrano-cli shows catalogue text and numbers, shared by its commands
// so that every command prints a name as `list` does.

void AppendNumber(std::string& out, std::uint64_t value);

// A name or path as a JSON string: decoded for display (GB18030 text becomes
// UTF-8), then every byte JSON does not allow raw escaped.
void AppendJsonString(std::string& out, std::string_view bytes);

// A name or path for people: decoded for display, control characters as
// \xNN. The quoted form shows trailing blanks.
void AppendText(std::string& out, std::string_view bytes);
void AppendTextString(std::string& out, std::string_view bytes);

// The six format fields by name, as one JSON object or as "name=value" pairs
// after a blank each.
void AppendJsonFormat(std::string& out, const PcmFormat& f);
void AppendTextFormat(std::string& out, const PcmFormat& f);

// A failure as the user reads it, in the language the locale asks for.
std::string MessageOf(const CError& error);

// Tells "unknown argument 'WORD'" and the command's usage on stderr; false.
bool UnknownArgument(const char* command, const char* usage, const std::string& word);
