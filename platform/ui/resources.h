#pragma once

// The program's resources, looked up by identifier. The layer asks for them;
// the program hands over its table (res/) before its first dialog, so the
// layer links without it.

#include <cstdint>

#include <span>
#include <string>
#include <string_view>

struct DialogTemplate;

struct ResourceTable {
  const DialogTemplate* (*findDialogTemplate)(unsigned id) = nullptr;
  std::string (*loadString)(unsigned id) = nullptr;
  std::span<const std::string_view> (*findIconImages)(unsigned id) = nullptr;
};

// The table every later look-up uses.
void SetResources(const ResourceTable& table);

// The dialog template with this identifier, or null.
const DialogTemplate* FindDialogTemplate(unsigned id);

// The string with this identifier; empty when there is none.
std::string LoadResString(unsigned id);

// The image files of an icon (one per size, Qt resource paths); empty when
// there is no such icon.
std::span<const std::string_view> FindIconImages(unsigned id);
