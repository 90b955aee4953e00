// The one UiState. Zeroed by the loader: no constructor may run before
// entryPoint, so it never gets one.
#include "ui/ui_state.h"
UiState ui;
