// What the desktop start-up needs of the platform's window layer.
#pragma once

#include <string_view>

#include "app/services/context.h"
#include "app/shell/startup.h"
#include "app/services/state.h"
#include "core/base/error.h"

namespace ostramere {

// The program's own folders under the platform's conventions for the given
// application identifier.
AppFolders platform_app_folders(std::string_view app_id);

// Installs the dialog service, the opener and the event sink on the handle,
// runs the setup hook, opens the main window with the page and runs the
// event loop until the window closes. An error means the start-up failed.
Status run_main_window(const App& app, const AppContext& context);

}  // namespace ostramere
