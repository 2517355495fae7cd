// The colours of option and people chips.

const hashColors = ["blue", "brown", "gray", "green", "orange", "pink", "purple", "red", "yellow"] as const;
export type ColorName = (typeof hashColors)[number] | "default";

export function colorForName(text: string): ColorName {
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (h * 31 + text.charCodeAt(i)) | 0;
  return hashColors[Math.abs(h) % 9]!;
}

export function fallbackOptionColor(text: string): ColorName {
  // h is deliberately not reduced to 32 bits; it stays exact well past any
  // realistic option name.
  let h = 0;
  for (const ch of text) h = ch.charCodeAt(0) + ((h * 32) | 0) - h;
  const palette: readonly ColorName[] = [...hashColors, "default"];
  return palette[Math.abs(h) % 10]!;
}

const chipColors = new Map<string, { background: string; text: string }>([
  ["blue", { background: "#d3e5ef", text: "#0b6e99" }],
  ["brown", { background: "#e9e5e3", text: "#64473a" }],
  ["gray", { background: "#e8e8e8", text: "#5a5a5a" }],
  ["green", { background: "#dbeddb", text: "#0c7f59" }],
  ["orange", { background: "#fadec9", text: "#bc4503" }],
  ["pink", { background: "#f5e0e9", text: "#9d1f6a" }],
  ["purple", { background: "#e8deee", text: "#6938af" }],
  ["red", { background: "#ffe2dd", text: "#c44536" }],
  ["yellow", { background: "#fdecc8", text: "#9b6819" }],
  ["default", { background: "#e8e8e8", text: "#5a5a5a" }],
]);

const chip = (color: string) => chipColors.get(color) ?? chipColors.get("default")!;

export function optionBackgroundColor(color: string): string {
  return chip(color).background;
}

export function optionTextColor(color: string): string {
  return chip(color).text;
}
