// The program's windows besides the main window: each exists from start-up,
// reached through its global pointer.
#pragma once
#include "app/autoloop_form.h"
#include "app/preview_window.h"
#include "app/sampling_form.h"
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

// Creates the twenty windows in their fixed order, the main window first.
void create_forms();
// Destroys them in reverse order.
void destroy_forms();

// Installs the windows' services into vrlp::host() (and removes them): the
// message box, the progress window, the main window's status bar, the
// message pump and the sample-folder search's dialog.
void install_window_services();
void remove_window_services();
