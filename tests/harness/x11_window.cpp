// ostramere-x11-window: a test-only X11 client for the desktop smoke test.
//
//   ostramere-x11-window wait <title> <seconds>   waits for a top-level window
//       with that title; prints "<width> <height> <min width> <min height>"
//   ostramere-x11-window close <title>            asks it to close, as the
//       window manager's close button does (WM_DELETE_WINDOW)
//
// Exit code 0 on success, 1 when no such window shows up.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Prefers _NET_WM_NAME read as UTF8_STRING, at most 1024 32-bit units, and falls back to WM_NAME
// through XFetchName; answers an empty string when neither property holds a name.
std::string window_title(Display* d, Window w) {
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
      data) {
    out.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    // An empty _NET_WM_NAME falls through to WM_NAME instead of being returned.
    if (!out.empty()) return out;
  }
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    out = name;
    XFree(name);
  }
  return out;
}

// Depth-first search that checks w itself before its children and answers the first match in tree
// order; 0 means no match, and a subtree whose XQueryTree fails counts as having none.
Window find(Display* d, Window w, const std::string& title) {
  if (window_title(d, w) == title) return w;
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < n && !found; ++i) found = find(d, children[i], title);
  if (children) XFree(children);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ostramere-x11-window wait|close <title> [seconds]\n");
    // Usage errors exit with 2, distinct from the 1 used when no display or no window is found.
    return 2;
  }
  std::string mode = argv[1], title = argv[2];
  // Without a seconds argument, or with a non-numeric one, atoi gives 0: the tree is searched once
  // with no waiting.
  int seconds = argc > 3 ? std::atoi(argv[3]) : 0;
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  Window w = 0;
  // The tree is always searched at least once, then again every 200 ms until a match appears or
  // the deadline passes.
  for (;;) {
    w = find(d, DefaultRootWindow(d), title);
    if (w || std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (!w) {
    std::fprintf(stderr, "no window titled \"%s\"\n", title.c_str());
    XCloseDisplay(d);
    return 1;
  }
  if (mode == "wait") {
    XWindowAttributes attrs;
    XGetWindowAttributes(d, w, &attrs);
    XSizeHints hints{};
    long supplied = 0;
    XGetWMNormalHints(d, w, &hints, &supplied);
    // When the window sets no PMinSize hint, the minimum size prints as 0 0.
    int min_w = (hints.flags & PMinSize) ? hints.min_width : 0;
    int min_h = (hints.flags & PMinSize) ? hints.min_height : 0;
    std::printf("%d %d %d %d\n", attrs.width, attrs.height, min_w, min_h);
  } else {
    // Any mode other than "wait" closes: a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW
    // goes straight to the window, and XFlush pushes it out before the display closes.
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &ev);
    XFlush(d);
  }
  XCloseDisplay(d);
  return 0;
}
