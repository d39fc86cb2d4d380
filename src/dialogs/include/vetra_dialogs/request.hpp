#pragma once
// What a caller asks the dialog queue to show: a file, files, folder or save dialog, or a
// message box.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vetra_dialogs/filter.hpp"

namespace vetra_dialogs {

enum class FileDialogKind : std::uint8_t { PickFile = 0, PickFiles = 1, PickFolder = 2, Save = 3 };

// A file, files, folder or save dialog. Built by value: each builder takes the dialog and
// returns it changed.
struct FileDialog {
  std::vector<filter::Filter> filters;
  std::optional<std::string> title;               // the dialog's title
  std::optional<std::filesystem::path> directory;  // the folder the dialog opens in
  std::optional<std::string> file_name;            // the name a save dialog suggests
  std::optional<std::string> label;                // the words in front of the format choice
  FileDialogKind kind = FileDialogKind::PickFile;

  explicit FileDialog(FileDialogKind chosen) : kind(chosen) {}

  FileDialog add_filter(std::string name, std::vector<std::string> patterns) && {
    filters.push_back(filter::Filter{std::move(name), std::move(patterns)});
    return std::move(*this);
  }
  FileDialog set_title(std::string text) && {
    title = std::move(text);
    return std::move(*this);
  }
  // Opens the dialog in a copy of `folder`.
  FileDialog set_directory(const std::filesystem::path& folder) && {
    directory = folder;
    return std::move(*this);
  }
  FileDialog set_file_name(std::string name) && {
    file_name = std::move(name);
    return std::move(*this);
  }
  FileDialog set_label(std::string text) && {
    label = std::move(text);
    return std::move(*this);
  }
};

enum class Level : std::uint8_t { Info = 0, Warning = 1, Error = 2 };

// The buttons of a message box. The custom choices carry their own labels.
struct Buttons {
  struct Ok {};
  struct OkCancel {};
  struct YesNo {};
  struct YesNoCancel {};
  struct CustomOk {
    std::string ok;
  };
  struct CustomOkCancel {
    std::string ok, cancel;
  };
  struct CustomYesNoCancel {
    std::string yes, no, cancel;
  };
  std::variant<Ok, OkCancel, YesNo, YesNoCancel, CustomOk, CustomOkCancel, CustomYesNoCancel> choice;
};

struct Message {
  std::string title;
  std::string description;
  Buttons buttons{Buttons::Ok{}};
  Level level = Level::Info;
};

struct Request {
  std::variant<FileDialog, Message> value;
};

}  // namespace vetra_dialogs
