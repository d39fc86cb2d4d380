#pragma once
// File, files, folder and save dialogs as GTK's native file chooser, shown on the main
// thread without blocking: each answers later from its response signal, which the GLib main
// context dispatches while the window loop iterates it.

#include <memory>
#include <optional>
#include <string>

#include "vetra_dialogs/frame.hpp"
#include "vetra_dialogs/reply.hpp"
#include "vetra_dialogs/request.hpp"

namespace vetra_dialogs::gtk {

inline constexpr const char* kMainThreadOnly = "dialogs show from the main thread only";
inline constexpr const char* kNoDisplay = "there's no display, so the dialog can't be shown";
inline constexpr const char* kNoWindow = "no window to show the dialog on";
inline constexpr const char* kNoX11Window = "the window has no X11 window";
inline constexpr const char* kNotOnScreen = "the window to show the dialog on isn't on screen";
inline constexpr const char* kNoSaveDialog = "GTK returned no Save dialog";

// Whether the calling thread is the process's main thread.
bool main_thread();

// Starts GTK, once, on the main thread. False off the main thread and when GTK cannot start
// (no display); a failed start is not tried again.
bool ready();

// Whether the window of `frame` can own a dialog: none when it can, else the reason.
std::optional<std::string> sheet_parent(const Frame* frame);

// Shows a file, files or folder dialog (kept above the frame's window where the window
// system allows) and gives its own window, when GTK shows one in this process.
std::shared_ptr<Window> show_panel(const FileDialog& dialog, Reply reply, const Frame* frame);

// Shows a save dialog whose filters offer two or more formats. Gives `reply` back, unused,
// when the dialog has no format choice or no window to belong to, so that the caller shows
// the worker fallback instead.
std::optional<Reply> show_save_sheet(const FileDialog& dialog, const Frame* frame, Reply reply);

}  // namespace vetra_dialogs::gtk
