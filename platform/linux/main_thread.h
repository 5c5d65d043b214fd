// Hands work to the GTK main thread: GTK and WebKit are called only there.
#pragma once

#include <functional>

namespace ostramere::gtk {

// Runs `work` on the GTK main thread: at once when called there, otherwise
// as soon as the main loop gets to it.
void post_to_main(std::function<void()> work);

}  // namespace ostramere::gtk
