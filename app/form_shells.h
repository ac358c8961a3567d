// Windows whose content belongs to later parts of the program. Each exists
// from start-up as an empty window reached through its global pointer; its
// own part replaces the shell.
#pragma once
#include "app/autoloop_form.h"
#include "app/preview_window.h"
#include "app/solton_forms.h"
#include "app/vst_folders_form.h"
#include "app/image_form.h"
#include "dialogs/audio_buffer_form.h"
#include "dialogs/dimension_form.h"
#include "dialogs/export_options_form.h"
#include "dialogs/folders_form.h"
#include "dialogs/import_options_form.h"
#include "dialogs/preferences_form.h"
#include "dialogs/qedit_form.h"
#include "dialogs/sample_params_form.h"
#include "platform/vcl/vcl.h"

#define VRLP_FORM_SHELL(Class, Global)                          \
  class Class : public vcl::TForm {                             \
   public:                                                      \
    explicit Class(QWidget* owner = nullptr) : TForm(owner, #Global) {} \
  };                                                            \
  extern Class* Global;

VRLP_FORM_SHELL(TForm21, Form21)

#undef VRLP_FORM_SHELL

// Creates the twenty windows in their fixed order, the main window first.
void create_forms();
// Destroys them in reverse order.
void destroy_forms();
