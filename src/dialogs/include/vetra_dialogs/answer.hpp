#pragma once
// What a dialog answers, and the item that carries the answer back to the queue.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vetra_dialogs {

struct Answer {
  // The path a save dialog chose and, when the dialog offered formats, the position of the
  // chosen one in the dialog's filters.
  struct Saved {
    std::filesystem::path path;
    std::optional<std::size_t> format;
    friend bool operator==(const Saved&, const Saved&) = default;
  };
  // The user closed the dialog without choosing.
  struct Cancelled {
    friend bool operator==(const Cancelled&, const Cancelled&) = default;
  };
  // The chosen files or folder, in the order the dialog gave them.
  struct Paths {
    std::vector<std::filesystem::path> paths;
    friend bool operator==(const Paths&, const Paths&) = default;
  };
  // The button chosen in a message box; `label` is the custom button's text.
  struct Button {
    enum class Kind { Ok, Cancel, Yes, No, Custom };
    Kind kind = Kind::Ok;
    std::string label;
    friend bool operator==(const Button&, const Button&) = default;
  };
  // The dialog was not shown, or it stopped without answering. English text, shown only
  // inside a message of the caller's own.
  struct Error {
    std::string text;
    friend bool operator==(const Error&, const Error&) = default;
  };

  std::variant<Saved, Cancelled, Paths, Button, Error> value;
  friend bool operator==(const Answer&, const Answer&) = default;
};

// The item that travels on a dialog's reply channel.
struct DialogAnswer {
  Answer answer;
};

// An `Error` answer ready to travel (made out of line: g++ 12 warns wrongly about variants
// built in place inside the queue's loop).
DialogAnswer error_answer(std::string text);

// The answer texts of the queue itself.
inline constexpr const char* kStoppedWithoutAnswer = "the dialog stopped without an answer";
inline constexpr const char* kCouldNotShow = "the dialog couldn't be shown: ";

}  // namespace vetra_dialogs
