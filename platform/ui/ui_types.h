#pragma once

// Numbers and small records of the dialog layer: command results, message
// and notification codes, message box types, button states.

#include "platform/types.h"

#include <cstdint>

using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using INT_PTR = std::intptr_t;

// The first message number of a window's own.
constexpr UINT WM_USER = 0x0400;

class CIcon;
// An icon of the program's resources; it lives as long as the program.
using HICON = const CIcon*;

// Command identifiers of the two standard ends of a dialog.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// Messages a dialog's message table routes.
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;

// Notification codes carried in the high word of a WM_COMMAND's wParam.
constexpr UINT BN_CLICKED = 0;
constexpr UINT CBN_SELCHANGE = 1;

// System commands (wParam of WM_SYSCOMMAND); the low four bits are the
// system's own and are masked off before comparing.
constexpr UINT SC_MINIMIZE = 0xF020;
constexpr UINT SC_CLOSE = 0xF060;

// Message box types.
constexpr UINT MB_OK = 0x00;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONMASK = 0xF0;

// Menu item flags.
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_SEPARATOR = 0x0800;

// Combo box results.
constexpr int CB_ERR = -1;

// Button states.
constexpr int BST_UNCHECKED = 0;
constexpr int BST_CHECKED = 1;

constexpr WPARAM MAKEWPARAM(UINT low, UINT high) {
  return static_cast<WPARAM>((low & 0xFFFFu) | ((high & 0xFFFFu) << 16));
}
constexpr UINT LOWORD(WPARAM value) { return static_cast<UINT>(value & 0xFFFFu); }
constexpr UINT HIWORD(WPARAM value) { return static_cast<UINT>((value >> 16) & 0xFFFFu); }
