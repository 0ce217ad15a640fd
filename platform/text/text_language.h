#pragma once

// The languages the program speaks: its original Simplified Chinese, and
// English.
enum class TextLanguage { Chinese, English };
