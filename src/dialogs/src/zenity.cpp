// File dialogs and message boxes shown by the zenity program, and their answers read back
// from its exit status and output.
#include <sys/wait.h>

#include <algorithm>
#include <stdexcept>
#include <variant>

#include "child.hpp"
#include "glob.hpp"
#include "vetra_dialogs/native.hpp"

namespace vetra_dialogs::native {

namespace {

// zenity prints one chosen path per line when it is asked for several.
constexpr char kSeparator = '\n';

// zenity splits its patterns at spaces: a space in an extension matches any character.
std::string glob_for(const std::string& extension) {
  std::string glob = extension_glob(extension);
  std::ranges::replace(glob, ' ', '?');
  return glob;
}

// zenity takes the text before the first "|" as the filter's name.
std::string filter_argument(const filter::Filter& filter, const std::vector<std::string>& extensions) {
  std::string name = filter.name;
  for (std::size_t at = name.find('|'); at != std::string::npos; at = name.find('|', at)) name.replace(at, 1, "\u00a6");
  std::string argument = "--file-filter=" + name + " |";
  for (const auto& extension : extensions) argument += " " + glob_for(extension);
  return argument;
}

void add_parent(std::vector<std::string>& args, const Frame* frame) {
  if (frame && frame->window && frame->window->platform == Platform::X11)
    args.push_back("--attach=" + std::to_string(frame->window->window));
}

// The path zenity opens at: the folder (with a final "/", so it opens inside it) and the
// suggested name. A folder that reads as empty text counts as none.
std::optional<std::string> start_path(const FileDialog& dialog) {
  std::string folder = dialog.directory ? dialog.directory->string() : std::string{};
  const std::string name = dialog.file_name.value_or("");
  if (folder.empty() && name.empty()) return std::nullopt;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + name;
}

// zenity ends 0 for a choice and 1 for cancel or a closed window; anything else (a crash, an
// error of its own) is a dialog that stopped without answering.
int answered(const child::Ended& ended) {
  if (!WIFEXITED(ended.status)) throw std::runtime_error("zenity was stopped by a signal");
  const int code = WEXITSTATUS(ended.status);
  if (code != 0 && code != 1) throw std::runtime_error("zenity failed with status " + std::to_string(code));
  return code;
}

std::string without_last_newline(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = text.find(kSeparator, start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty()) result.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return result;
}

const char* level_option(Level level) {
  switch (level) {
    case Level::Warning: return "--warning";
    case Level::Error: return "--error";
    case Level::Info: break;
  }
  return "--info";
}

const char* level_icon(Level level) {
  switch (level) {
    case Level::Warning: return "--icon-name=dialog-warning";
    case Level::Error: return "--icon-name=dialog-error";
    case Level::Info: break;
  }
  return "--icon-name=dialog-information";
}

// The three-button boxes: zenity's own buttons are hidden, each of ours prints its label.
void three_buttons(std::vector<std::string>& args, const std::string& yes, const std::string& no,
                   const std::string& cancel) {
  args.push_back("--switch");
  args.push_back("--extra-button=" + yes);
  args.push_back("--extra-button=" + no);
  args.push_back("--extra-button=" + cancel);
}

using Kind = Answer::Button::Kind;

Answer button(Kind kind, std::string label = {}) { return Answer{Answer::Button{kind, std::move(label)}}; }

}  // namespace

std::vector<std::string> file_arguments(const FileDialog& dialog, FileDialogKind kind, const Frame* frame) {
  std::vector<std::string> args{"zenity", "--file-selection"};
  switch (kind) {
    case FileDialogKind::PickFiles:
      args.push_back("--multiple");
      args.push_back(std::string("--separator=") + kSeparator);
      break;
    case FileDialogKind::PickFolder: args.push_back("--directory"); break;
    case FileDialogKind::Save:
      args.push_back("--save");
      args.push_back("--confirm-overwrite");
      break;
    case FileDialogKind::PickFile: break;
  }
  if (dialog.title) args.push_back("--title=" + *dialog.title);
  if (auto start = start_path(dialog)) args.push_back("--filename=" + *start);
  for (const auto& filter : dialog.filters) {
    const auto extensions = filter::patterns(filter);
    if (!extensions.empty()) args.push_back(filter_argument(filter, extensions));
  }
  add_parent(args, frame);
  return args;
}

std::vector<std::string> message_arguments(const Message& message, const Frame* frame) {
  std::vector<std::string> args{"zenity"};
  const auto& choice = message.buttons.choice;
  const bool one_button = std::holds_alternative<Buttons::Ok>(choice) || std::holds_alternative<Buttons::CustomOk>(choice);
  if (one_button) {
    args.push_back(level_option(message.level));
  } else {
    args.push_back("--question");
    args.push_back(level_icon(message.level));
  }
  args.push_back("--title=" + message.title);
  args.push_back("--text=" + message.description);
  args.push_back("--no-markup");
  if (std::holds_alternative<Buttons::OkCancel>(choice)) {
    args.push_back("--ok-label=OK");
    args.push_back("--cancel-label=Cancel");
  } else if (std::holds_alternative<Buttons::YesNoCancel>(choice)) {
    three_buttons(args, "Yes", "No", "Cancel");
  } else if (const auto* custom = std::get_if<Buttons::CustomOk>(&choice)) {
    args.push_back("--ok-label=" + custom->ok);
  } else if (const auto* custom = std::get_if<Buttons::CustomOkCancel>(&choice)) {
    args.push_back("--ok-label=" + custom->ok);
    args.push_back("--cancel-label=" + custom->cancel);
  } else if (const auto* custom = std::get_if<Buttons::CustomYesNoCancel>(&choice)) {
    three_buttons(args, custom->yes, custom->no, custom->cancel);
  }
  add_parent(args, frame);
  return args;
}

Answer pick(const FileDialog& dialog, FileDialogKind kind, const Frame* frame) {
  const auto ended = child::run(file_arguments(dialog, kind, frame));
  const int code = answered(ended);
  if (code == 1) return Answer{Answer::Cancelled{}};
  if (kind == FileDialogKind::PickFiles) {
    auto chosen = lines(ended.output);
    if (chosen.empty()) return Answer{Answer::Cancelled{}};
    Answer::Paths paths;
    for (auto& line : chosen) paths.paths.emplace_back(std::move(line));
    return Answer{std::move(paths)};
  }
  const std::string path = without_last_newline(ended.output);
  if (path.empty()) return Answer{Answer::Cancelled{}};
  if (kind == FileDialogKind::Save) return Answer{Answer::Saved{path, std::nullopt}};
  return Answer{Answer::Paths{{path}}};
}

Answer show_message(const Message& message, const Frame* frame) {
  const auto ended = child::run(message_arguments(message, frame));
  const int code = answered(ended);
  const bool ok = code == 0;
  const std::string printed = without_last_newline(ended.output);
  return std::visit(
      [&](const auto& buttons) -> Answer {
        using B = std::decay_t<decltype(buttons)>;
        // A one-button box that is closed is still acknowledged: there is nothing else to answer.
        if constexpr (std::is_same_v<B, Buttons::Ok>) return button(Kind::Ok);
        if constexpr (std::is_same_v<B, Buttons::CustomOk>) return button(Kind::Custom, buttons.ok);
        if constexpr (std::is_same_v<B, Buttons::OkCancel>) return button(ok ? Kind::Ok : Kind::Cancel);
        if constexpr (std::is_same_v<B, Buttons::YesNo>) return button(ok ? Kind::Yes : Kind::No);
        if constexpr (std::is_same_v<B, Buttons::CustomOkCancel>)
          return button(Kind::Custom, ok ? buttons.ok : buttons.cancel);
        // Three buttons: the label zenity printed; a closed box is the cancel choice.
        if constexpr (std::is_same_v<B, Buttons::YesNoCancel>) {
          if (printed == "Yes") return button(Kind::Yes);
          if (printed == "No") return button(Kind::No);
          return button(Kind::Cancel);
        }
        if constexpr (std::is_same_v<B, Buttons::CustomYesNoCancel>) {
          if (printed == buttons.yes || printed == buttons.no) return button(Kind::Custom, printed);
          return button(Kind::Custom, buttons.cancel);
        }
      },
      message.buttons.choice);
}

}  // namespace vetra_dialogs::native
