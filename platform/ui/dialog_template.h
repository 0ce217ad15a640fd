#pragma once

// A dialog template as data: caption, size and font of the dialog, and its
// controls in template order (which is also the Tab order). Positions and
// sizes are in dialog units of the template's font.

#include <cstdint>
#include <span>
#include <string_view>

enum class ControlKind : std::uint8_t {
  DropDownList, // combo box that only lists
  PushButton,
  DefPushButton,   // the dialog's default push button
  AutoRadioButton, // checks itself and clears the others of its group
  AutoCheckBox,
  StaticText,
  StaticIcon, // shows the icon named by DialogItem::image
  Edit,
  UpDown, // arrows attached to the control before it (its buddy)
};

// Control styles that change how a control is built or behaves.
namespace ControlStyle {
constexpr std::uint32_t TabStop = 1u << 0;
constexpr std::uint32_t Group = 1u << 1;    // starts a group (radio buttons, labels)
constexpr std::uint32_t PushLike = 1u << 2; // radio or check box drawn as a push button
constexpr std::uint32_t Number = 1u << 3;   // edit: digits only from the keyboard
constexpr std::uint32_t ReadOnly = 1u << 4;
constexpr std::uint32_t Border = 1u << 5;
constexpr std::uint32_t AutoHScroll = 1u << 6;
constexpr std::uint32_t VScroll = 1u << 7;
constexpr std::uint32_t AlignRight = 1u << 8;       // static text
constexpr std::uint32_t NoPrefix = 1u << 9;         // static text: '&' shown as typed
constexpr std::uint32_t AutoBuddy = 1u << 10;       // up-down: the previous control is its buddy
constexpr std::uint32_t SetBuddyInt = 1u << 11;     // up-down: writes its position into the buddy
constexpr std::uint32_t AlignBuddyRight = 1u << 12; // up-down: sits at the buddy's right edge
constexpr std::uint32_t ArrowKeys = 1u << 13;
} // namespace ControlStyle

// Window styles of a dialog.
namespace DialogStyle {
constexpr std::uint32_t MinimizeBox = 1u << 0;
constexpr std::uint32_t Visible = 1u << 1;
constexpr std::uint32_t AppWindow = 1u << 2; // has its own taskbar button
} // namespace DialogStyle

// Control identifiers of the two standard ends of a dialog: their push
// buttons accept and reject it.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

struct DialogItem {
  int id;
  ControlKind kind;
  std::string_view caption; // UTF-8
  int x, y, cx, cy;
  std::uint32_t style;
  unsigned image = 0; // icon resource of a StaticIcon
};

struct DialogTemplate {
  unsigned id;
  std::string_view caption;
  int cx, cy;
  std::string_view fontName;
  int pointSize;
  std::uint32_t style;
  std::span<const DialogItem> items;
};
