#pragma once

// Dialog data exchange: a dialog's DoDataExchange moves values between its
// members and its controls, loading (members into controls) or saving
// (controls into members, with validation). A failed saving step reports
// itself in a box, moves the focus to its edit box with the whole text
// selected, and stops the exchange: earlier members keep their new values,
// later ones their old. A std::invalid_argument thrown inside the exchange
// is reported as the system's invalid-argument text, any other exception as
// an internal error; the focus then stays where it is.

#include "platform/types.h"

#include <string>

class CDialog;
class CWnd;

// Thrown by a failed step after it has reported itself.
class CUserException final {};

class CDataExchange final {
public:
  CDataExchange(CDialog* dialog, bool saveAndValidate);

  void PrepareCtrl(int id);
  void PrepareEditCtrl(int id);
  // Focus and selection to the last edit box prepared, then throws.
  [[noreturn]] void Fail();
  void AttachControl(int id, CWnd& control);

  bool m_bSaveAndValidate;
  CDialog* m_pDlgWnd;

private:
  int m_idLastControl = 0;
  bool m_bEditLastControl = false;
};

// Attaches the wrapper to the dialog's control (both directions).
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);
// Text as it stands in the box.
void DDX_Text(CDataExchange* pDX, int id, std::string& value);
// An unsigned number: loading writes "%u"; saving scans at most the first
// 63 characters with "%u" and fails with "Please enter a positive integer."
// when no number can be read.
void DDX_Text(CDataExchange* pDX, int id, UINT& value);
// Saving only: fails with "Please enter an integer between MIN and MAX."
// when value lies outside [minValue, maxValue].
void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minValue, UINT maxValue);
