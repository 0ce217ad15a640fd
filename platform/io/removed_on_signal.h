#pragma once

#include <string>

// A file name removed again when SIGINT, SIGTERM or SIGHUP ends the process
// while the object lives: the handler unlinks every such name and then lets
// the signal end the process as it would have (a signal the process ignored,
// as under nohup, stays ignored). The object itself removes nothing.
//
// The first object also makes the process ignore SIGXFSZ: a file size limit
// then fails the write that reaches it instead of killing the writer.
class CRemovedOnSignal final {
public:
  explicit CRemovedOnSignal(const std::string& path);
  ~CRemovedOnSignal();
  CRemovedOnSignal(const CRemovedOnSignal&) = delete;
  CRemovedOnSignal& operator=(const CRemovedOnSignal&) = delete;
  CRemovedOnSignal(CRemovedOnSignal&&) = delete;
  CRemovedOnSignal& operator=(CRemovedOnSignal&&) = delete;

  // Installs the handlers and ignores SIGXFSZ, once per process.
  static void Prepare();

private:
  int m_slot = -1;
};
