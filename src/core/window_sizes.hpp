#pragma once

namespace tallyjot {

// A window's inner size in logical pixels.
struct WindowSize {
  double width;
  double height;
};

// The settings window `main`.
inline constexpr WindowSize kSettingsWindowSize{620, 640};

// The quick-add window as it opens, by prompt style; the pages keep the
// same sizes, and the taller ones they resize to, in
// web/src/quickadd/promptSizes.ts.
inline constexpr WindowSize kDefaultPromptSize{620, 260};
inline constexpr WindowSize kMinimalPromptSize{560, 220};

}  // namespace tallyjot
