// The three dialog templates of the program.

#include "platform/ui/dialog_template.h"
#include "res/resource.h"
#include "res/resource_table.h"

#include <array>

namespace {

using K = ControlKind;
namespace S = ControlStyle;

// Shared by both drop-down lists; VScroll lets a list longer than its drop height scroll.
constexpr std::uint32_t kComboStyle = S::VScroll | S::TabStop;

// Order matters here. AutoBuddy pairs the spin control with the item just before it, so IDC_SPEED
// must stay directly ahead of IDC_SPEED_SPIN. Group on IDC_RANDOM opens the set of three exclusive
// radio buttons, and Group on IDC_ALL_ALBUMS ends it. The list heights 79 and 145 cover the opened
// list, which is why 23 + 145 runs past the dialog's height of 59.
constexpr std::array kPlayerItems{
    DialogItem{IDC_ALBUM_LIST, K::DropDownList, "", 5, 6, 171, 79, kComboStyle},
    DialogItem{IDC_TRACK_LIST, K::DropDownList, "", 5, 23, 171, 145, kComboStyle},
    DialogItem{IDC_PLAY, K::PushButton, "播  放", 5, 40, 29, 12, S::TabStop},
    DialogItem{IDC_PAUSE, K::PushButton, "暂  停", 39, 40, 29, 12, S::TabStop},
    DialogItem{IDC_STOP, K::PushButton, "停  止", 73, 40, 29, 12, S::TabStop},
    DialogItem{IDC_RANDOM, K::AutoRadioButton, "随机", 181, 6, 25, 12, S::PushLike | S::Group},
    DialogItem{IDC_SEQUENTIAL, K::AutoRadioButton, "依次", 181, 23, 25, 12, S::PushLike},
    DialogItem{IDC_LOOP, K::AutoRadioButton, "循环", 181, 40, 25, 12, S::PushLike},
    DialogItem{IDC_ALL_ALBUMS, K::AutoCheckBox, "全部专辑", 211, 6, 39, 12, S::PushLike | S::Group | S::TabStop},
    DialogItem{IDC_STATIC, K::StaticText, "重复", 210, 25, 16, 8, S::AlignRight | S::Group},
    DialogItem{IDC_REPEAT, K::Edit, "", 229, 22, 11, 12, S::Number | S::Border | S::AutoHScroll | S::TabStop},
    DialogItem{IDC_STATIC, K::StaticText, "变速", 210, 42, 16, 8, S::AlignRight | S::Group},
    DialogItem{IDC_SPEED, K::Edit, "", 229, 39, 26, 12,
               S::Number | S::ReadOnly | S::Border | S::AutoHScroll | S::TabStop},
    DialogItem{IDC_SPEED_SPIN, K::UpDown, "", 249, 33, 8, 12,
               S::AutoBuddy | S::SetBuddyInt | S::AlignBuddyRight | S::ArrowKeys},
    DialogItem{IDC_STATIC, K::StaticText, "次", 243, 25, 8, 8, S::Group},
    DialogItem{IDC_PREV, K::PushButton, "上", 107, 40, 14, 12, S::TabStop},
    DialogItem{IDC_NEXT, K::PushButton, "下", 126, 40, 14, 12, S::TabStop},
    DialogItem{IDC_SAVE, K::PushButton, "保存", 146, 40, 29, 12, S::TabStop},
};

// The icon item has no text; its last field names the image by resource id, the same IDR_MAINFRAME
// that FindProgramIconImages answers to.
constexpr std::array kAboutItems{
    DialogItem{IDC_STATIC, K::StaticIcon, "", 11, 17, 20, 20, 0, IDR_MAINFRAME},
    DialogItem{IDC_STATIC, K::StaticText, "Veltrano Version 1.1", 40, 10, 80, 8, S::NoPrefix | S::Group},
    DialogItem{IDC_STATIC, K::StaticText, "Veltrano for Linux", 40, 23, 80, 8, S::Group},
    DialogItem{IDOK, K::DefPushButton, "确定", 128, 7, 35, 13, S::Group | S::TabStop},
    DialogItem{IDC_STATIC, K::StaticText, "2005.02", 40, 36, 80, 8, S::Group},
};

// For the loop count and the fade seconds: Number takes typed digits only, so neither a sign nor a
// decimal point can be keyed in.
constexpr std::uint32_t kNumberEdit = S::Number | S::Border | S::AutoHScroll | S::TabStop;

// Some ids equal the player's, for instance IDC_LOOP_COUNT and IDC_REPEAT are both 1012, so a
// control must be looked up within its own dialog. IDC_SPLIT and IDC_SINGLE form one radio group,
// closed by the Group style of the label after them.
constexpr std::array kSaveItems{
    DialogItem{IDC_STATIC, K::StaticText, "保存到", 8, 10, 30, 8, S::AlignRight | S::Group},
    DialogItem{IDC_SAVE_DIR, K::Edit, "", 42, 7, 87, 12, S::Border | S::AutoHScroll | S::TabStop},
    DialogItem{IDC_BROWSE, K::PushButton, "浏览", 135, 7, 32, 12, S::TabStop},
    DialogItem{IDC_STATIC, K::StaticText, "文件名", 8, 25, 30, 8, S::AlignRight | S::Group},
    DialogItem{IDC_FILE_NAME, K::Edit, "", 42, 23, 87, 12, S::Border | S::AutoHScroll | S::TabStop},
    DialogItem{IDC_SPLIT, K::AutoRadioButton, "将前奏部分和循环部分开保存", 13, 38, 120, 10, S::Group},
    DialogItem{IDC_SINGLE, K::AutoRadioButton, "保存在一个文件中", 13, 52, 80, 10, 0},
    DialogItem{IDC_STATIC, K::StaticText, "循环", 22, 70, 19, 9, S::AlignRight | S::Group},
    DialogItem{IDC_LOOP_COUNT, K::Edit, "", 44, 67, 13, 13, kNumberEdit},
    DialogItem{IDC_STATIC, K::StaticText, "次", 60, 70, 9, 9, S::Group},
    DialogItem{IDOK, K::DefPushButton, "保存", 11, 87, 32, 12, S::TabStop},
    DialogItem{IDCANCEL, K::PushButton, "取消", 135, 87, 32, 12, S::TabStop},
    DialogItem{IDC_STATIC, K::StaticText, "淡出 ", 73, 70, 26, 9, S::AlignRight | S::Group},
    DialogItem{IDC_FADE, K::Edit, "", 100, 67, 13, 13, kNumberEdit},
    DialogItem{IDC_STATIC, K::StaticText, "秒", 116, 70, 9, 9, S::Group},
};

// Sizes are in dialog units, which scale with the font, so changing a point size resizes the whole
// dialog.
constexpr std::array kTemplates{
    DialogTemplate{IDD_PLAYER, "Veltrano Version 1.1 - Veltrano for Linux", 261, 59, "MS Shell Dlg", 9,
                   DialogStyle::MinimizeBox | DialogStyle::Visible | DialogStyle::AppWindow, kPlayerItems},
    DialogTemplate{IDD_ABOUTBOX, "关于 Veltrano", 170, 55, "MS Shell Dlg", 9, 0, kAboutItems},
    DialogTemplate{IDD_SAVEBOX, "保存", 173, 105, "MS Shell Dlg", 8, DialogStyle::Visible, kSaveItems},
};

} // namespace

// Searches by id and returns a pointer into the constant table, valid for the whole run and not to
// be freed. Id 129 matches the third entry; 101, a string's id, matches none and gives null.
const DialogTemplate* FindProgramDialogTemplate(unsigned id) {
  // Must bind by reference: the address returned below would dangle if this were a copy.
  for (const DialogTemplate& dialog : kTemplates) {
    if (dialog.id == id) {
      return &dialog;
    }
  }
  return nullptr;
}
