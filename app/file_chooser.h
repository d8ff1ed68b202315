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

#include "engine/core/result.h"

namespace vornell {

// One file question: `proposed` set makes it a save dialog with that name.
struct FileQuestion {
  std::string title;
  std::string filter_name;
  std::vector<std::string> extensions;  // without the dot
  std::optional<std::string> proposed;
};

class FileChooser {
 public:
  virtual ~FileChooser() = default;
  // A folder, or none when the user cancelled. `start` is where the dialog
  // opens (none: the chooser's own choice).
  virtual std::optional<std::string> choose_folder(const std::string& title,
                                                   const std::optional<std::string>& start) = 0;
  // A file to open or save, none when cancelled, or why no dialog could be shown.
  virtual Result<std::optional<std::string>> choose_file(const FileQuestion& question) = 0;
};

// The GTK 3 chooser; when GTK cannot start, folders are cancelled (and the
// log says why once) and files answer with an error sentence.
std::unique_ptr<FileChooser> make_gtk_file_chooser();

// Answers from a list, oldest first; an exhausted list cancels, a set
// `failure` fails every file question. Records every question it was asked.
class ScriptedFileChooser : public FileChooser {
 public:
  struct Question {
    std::string title;
    std::optional<std::string> start;
    std::optional<FileQuestion> file;
  };
  std::deque<std::optional<std::string>> answers;
  std::optional<std::string> failure;
  std::vector<Question> asked;
  std::optional<std::string> choose_folder(const std::string& title, const std::optional<std::string>& start) override {
    asked.push_back({title, start, std::nullopt});
    return next();
  }
  Result<std::optional<std::string>> choose_file(const FileQuestion& question) override {
    asked.push_back({question.title, std::nullopt, question});
    if (failure) return fail(*failure);
    return next();
  }

 private:
  std::optional<std::string> next() {
    if (answers.empty()) return std::nullopt;
    std::optional<std::string> a = answers.front();
    answers.pop_front();
    return a;
  }
};

}  // namespace vornell
