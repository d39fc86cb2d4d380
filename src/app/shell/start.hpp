#pragma once
// The entry point of the application, in its fixed order: the single-instance guard and
// the hand-over of a second start, the wake-up handle, the UI preferences, the engine, the
// `App`, and the window until the application quits.

namespace wrenharbor {

int main(int argc, char** argv);

}  // namespace wrenharbor
