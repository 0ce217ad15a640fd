#pragma once

#include <string>

// A file name removed again when SIGINT, SIGTERM or SIGHUP ends the process
// while the object lives: the handler unlinks every such name and then lets
// the signal end the process as it would have (a signal the process ignored,
// as under nohup, stays ignored). The object itself removes nothing.
//
// Prepare (and so every object) also makes the process ignore SIGXFSZ: a
// file size limit then fails the write that reaches it instead of killing
// the writer.
class CRemovedOnSignal final {
public:
  explicit CRemovedOnSignal(const std::string& path);
  ~CRemovedOnSignal();
  CRemovedOnSignal(const CRemovedOnSignal&) = delete;
  CRemovedOnSignal& operator=(const CRemovedOnSignal&) = delete;
  CRemovedOnSignal(CRemovedOnSignal&&) = delete;
  CRemovedOnSignal& operator=(CRemovedOnSignal&&) = delete;

  // Installs the handlers and ignores SIGXFSZ where the dispositions are
  // still the defaults.
  static void Prepare();

private:
  int m_slot = -1;
};
