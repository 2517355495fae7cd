// The quick-add window's inner sizes in logical pixels, by prompt style: the
// height it opens at, and the taller one for a date or the notes step. The
// core opens the window at the same sizes (src/core/window_sizes.hpp).
export const promptSizes = {
  default: { width: 620, height: 260, tallHeight: 350 },
  minimal: { width: 560, height: 220, tallHeight: 260 },
} as const;
