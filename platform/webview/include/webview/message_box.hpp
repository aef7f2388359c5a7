#pragma once
// A message for the user when no application window can carry it: before an
// application runs, or after one failed to start.
#include <string>

namespace webview {

struct MessageBox {
  std::string title;   // the window's title
  std::string text;    // the message, in large print
  std::string detail;  // below it, in smaller print
  std::string close;   // the label of its one button
};

// Shows `box` as a modal window with one button and returns once the user
// has closed it (the button, Escape or the window's close button): true. When
// no display can be opened it shows nothing and returns false at once. Call
// from the thread that runs (or would run) the event loop, while no loop runs.
bool show_message_box(const MessageBox& box);

}  // namespace webview
