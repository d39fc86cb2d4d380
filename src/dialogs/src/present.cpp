// The queue's built-in presentation: GTK on the main thread for file and folder dialogs and
// for save dialogs with a format choice, the worker fallback for the rest.
#include <variant>

#include "vetra_dialogs/dialogs.hpp"
#include "vetra_dialogs/gtk.hpp"
#include "vetra_dialogs/native.hpp"

namespace vetra_dialogs {

namespace {

std::shared_ptr<Window> present_file(FileDialog dialog, Reply reply, const Frame* frame) {
  if (dialog.kind != FileDialogKind::Save) return gtk::show_panel(dialog, std::move(reply), frame);
  // Checked while the reply is still held here, so a refusal can be answered with its text.
  if (auto refused = gtk::sheet_parent(frame)) {
    reply.send(Answer{Answer::Error{*refused}});
    return nullptr;
  }
  // The reply comes back when the sheet did not take the dialog, for example when the filters give
  // no format entries. The dialog is still whole then, since the sheet only reads it.
  if (auto back = gtk::show_save_sheet(dialog, frame, std::move(reply)))
    native::show_file_dialog(std::move(dialog), frame, std::move(*back));
  return nullptr;
}

std::shared_ptr<Window> present_message(Message message, Reply reply, const Frame* frame) {
  // The worker shows the box, but it is attached by X11 window id, so the frame must pass the same
  // check.
  if (auto refused = gtk::sheet_parent(frame)) {
    reply.send(Answer{Answer::Error{*refused}});
    return nullptr;
  }
  native::show_message_box(std::move(message), frame, std::move(reply));
  return nullptr;
}

}  // namespace

std::shared_ptr<Window> present(Request request, Reply reply, const Frame* frame) {
  if (auto* dialog = std::get_if<FileDialog>(&request.value))
    return present_file(std::move(*dialog), std::move(reply), frame);
  return present_message(std::get<Message>(std::move(request.value)), std::move(reply), frame);
}

// Rethrows the failure to sort it by type; it must hold an exception, as rethrowing a null one is
// undefined.
std::string failure_text(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    // An empty text falls out of the try block to the general ending below.
    if (*error.what()) return kCouldNotShow + std::string(error.what());
  } catch (const std::string& text) {
    return kCouldNotShow + text;
  } catch (const char* text) {
    if (text) return kCouldNotShow + std::string(text);
  } catch (...) {
  }
  return kCouldNotShow + std::string(kStoppedWithoutAnswer);
}

}  // namespace vetra_dialogs
