#pragma once
// The picture run of Tarnel (scripts/screenshots.sh): logs in, then shows the main window
// with each pane and opens each dialog, saving each as a PNG file in a folder. Message
// boxes are written to standard error instead of waiting for a click.

#include <string>

namespace tevo::manager {

class Connection;
class MainFrame;

// 0 when every picture was saved; 1 when the login or a save failed.
int RunScreenshots(Connection& c, MainFrame& frame, const std::string& dir, const std::string& user,
                   const std::string& password);

}  // namespace tevo::manager
