/*
 * Adds entries to the list that CDialogWindow::contextMenuEvent shows in the same order.
 */
#include "platform/ui/menu.h"

void CMenu::AppendMenu(UINT flags, UINT id, const std::string& text) { m_items.push_back({flags, id, text}); }
