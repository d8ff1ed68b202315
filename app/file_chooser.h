#pragma once
// Choosing folders and files with the desktop's own dialog. The window shell
// has none, so the GTK file chooser stands behind this small interface;
// tests put a scripted chooser in its place. Chosen paths are only ever
// handed on as command arguments, never to a shell.
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vornell {

class FileChooser {
 public:
  virtual ~FileChooser() = default;
  // A folder, or none when the user cancelled. `start` is where the dialog
  // opens (none: the chooser's own choice).
  virtual std::optional<std::string> choose_folder(const std::string& title,
                                                   const std::optional<std::string>& start) = 0;
};

// The GTK 3 chooser; a chooser that always cancels (and says why once) when
// GTK cannot start.
std::unique_ptr<FileChooser> make_gtk_file_chooser();

// Answers from a list, oldest first; an exhausted list cancels. Records every
// question it was asked.
class ScriptedFileChooser : public FileChooser {
 public:
  struct Question {
    std::string title;
    std::optional<std::string> start;
  };
  std::deque<std::optional<std::string>> answers;
  std::vector<Question> asked;
  std::optional<std::string> choose_folder(const std::string& title, const std::optional<std::string>& start) override {
    asked.push_back({title, start});
    if (answers.empty()) return std::nullopt;
    std::optional<std::string> a = answers.front();
    answers.pop_front();
    return a;
  }
};

}  // namespace vornell
