/*
 * Builds the About box from its dialog template resource, nothing more.
 */
#include "app/about_dlg.h"

#include "platform/ui/resources.h"
#include "res/resource.h"

CAboutDlg::CAboutDlg(QWidget* parent) : CTemplateDialog(*FindDialogTemplate(IDD_ABOUTBOX), parent) {}
