// The engine thread, the window's handle on it and the reporting path.

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "wrenharbor_core/engine.hpp"

namespace wrenharbor_core::engine {

// Runs the engine on its own thread and ties it to the window through two channels, commands in
// and events out. spawn creates both, gives the thread the receiving end of the commands and the
// sending end of the events, and returns the other ends in an EngineHandle. An event is queued
// before the wake callback runs, so the woken side can find it.
void Emitter::send(Event event) const {
  // The window may have gone; the event is then dropped, and the callback still runs.
  (void)events_.send(std::move(event));
  if (wake_) wake_();
}

EngineHandle::EngineHandle(Sender<Command> commands, Receiver<Event> events, std::thread thread)
    : commands_(std::move(commands)), events_(std::move(events)), thread_(std::move(thread)) {}

EngineHandle::~EngineHandle() {
  // Destroying a joinable std::thread terminates the program. Detaching sends no Shutdown, so the
  // engine may outlive the handle; shutdown is the way to stop it and wait.
  if (thread_ && thread_->joinable()) thread_->detach();
}

EngineHandle& EngineHandle::operator=(EngineHandle&& other) noexcept {
  if (this != &other) {
    if (thread_ && thread_->joinable()) thread_->detach();
    commands_ = std::move(other.commands_);
    events_ = std::move(other.events_);
    thread_ = std::move(other.thread_);
    // A moved-from optional still holds a value, here an empty thread; the reset makes it count as
    // no thread.
    other.thread_.reset();
  }
  return *this;
}

void EngineHandle::send(Command command) const { (void)commands_.send(std::move(command)); }

void EngineHandle::shutdown() {
  (void)commands_.send(Command{Command::Shutdown{}});
  if (!thread_) return;
  // Taken out of the member before the join, so a second shutdown sends its command and returns
  // without joining again.
  std::thread thread = std::move(*thread_);
  thread_.reset();
  if (thread.joinable()) thread.join();
}

namespace {

// The first name has 17 characters and is refused under that limit; the second has exactly 15.
void name_thread() {
  // Linux keeps at most 15 bytes of a thread's name.
  if (pthread_setname_np(pthread_self(), "wrenharbor-engine") != 0)
    pthread_setname_np(pthread_self(), "wrenharbor-engi");
}

void engine_thread(Receiver<Command> commands, Sender<Event> events, Sender<Command> own, Wake wake,
                   std::optional<fs::path> rclone_fallback, rclone::EnvPairs daemon_env) {
  name_thread();
  Emitter emitter(std::move(events), std::move(wake));
  try {
    auto engine = Engine::start(emitter, std::move(own), std::move(rclone_fallback), std::move(daemon_env));
    // A failed start comes back as a value and reaches the window as a Fatal event, unlike the
    // exceptions caught below.
    if (!engine) {
      emitter.send(Event{Event::Fatal{engine.error().render()}});
      return;
    }
    engine->run(commands);
  } catch (const std::exception& failure) {
    // An unrecoverable error ends the thread; the window hears nothing more.
    std::fprintf(stderr, "Wrenharbor: the engine stopped: %s\n", failure.what());
  } catch (...) {
    std::fprintf(stderr, "Wrenharbor: the engine stopped\n");
  }
}

}  // namespace

EngineHandle spawn(Wake wake, std::optional<fs::path> rclone_fallback, rclone::EnvPairs daemon_env) {
  auto [command_sender, command_receiver] = channel<Command>();
  auto [event_sender, event_receiver] = channel<Event>();
  // Copied before command_sender moves into the handle, so the engine can send commands to itself.
  Sender<Command> own = command_sender;
  std::thread thread;
  try {
    thread = std::thread(engine_thread, std::move(command_receiver), std::move(event_sender), std::move(own),
                         std::move(wake), std::move(rclone_fallback), std::move(daemon_env));
  } catch (const std::system_error&) {
    std::fputs("cannot start the engine thread\n", stderr);
    std::abort();
  }
  return EngineHandle(std::move(command_sender), std::move(event_receiver), std::move(thread));
}

}  // namespace wrenharbor_core::engine
