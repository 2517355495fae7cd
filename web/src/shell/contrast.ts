// Colours shifted in lightness only, keeping their hue, until they stand out
// enough against a background (WCAG contrast ratios).

type Rgb = [number, number, number];

function parse(hex: string): Rgb | null {
  const m = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(hex.trim());
  return m ? [parseInt(m[1]!, 16), parseInt(m[2]!, 16), parseInt(m[3]!, 16)] : null;
}

const hex = (rgb: Rgb) => `#${rgb.map((v) => Math.round(v).toString(16).padStart(2, "0")).join("")}`;

function luminance([r, g, b]: Rgb): number {
  const f = (v: number) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
  return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
}

export function contrastRatio(a: string, b: string): number {
  const [x, y] = [parse(a), parse(b)].map((c) => (c ? luminance(c) : 0)).sort((p, q) => q - p);
  return (x! + 0.05) / (y! + 0.05);
}

function toHsl([r, g, b]: Rgb): Rgb {
  const [R, G, B] = [r / 255, g / 255, b / 255];
  const max = Math.max(R, G, B);
  const min = Math.min(R, G, B);
  const l = (max + min) / 2;
  if (max === min) return [0, 0, l];
  const d = max - min;
  const s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
  const h = max === R ? (G - B) / d + (G < B ? 6 : 0) : max === G ? (B - R) / d + 2 : (R - G) / d + 4;
  return [h / 6, s, l];
}

function fromHsl([h, s, l]: Rgb): Rgb {
  if (s === 0) return [l * 255, l * 255, l * 255];
  const q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const p = 2 * l - q;
  const channel = (t: number) => {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1 / 6) return p + (q - p) * 6 * t;
    if (t < 1 / 2) return q;
    if (t < 2 / 3) return p + (q - p) * (2 / 3 - t) * 6;
    return p;
  };
  return [channel(h + 1 / 3) * 255, channel(h) * 255, channel(h - 1 / 3) * 255];
}

// `colour` as it is when it already reaches `ratio` against `background`,
// else darker (on a light background) or lighter (on a dark one), by the
// least step of lightness that reaches it. Unreadable colours come back as
// they are.
export function readableOn(colour: string, background: string, ratio: number): string {
  const rgb = parse(colour);
  const under = parse(background);
  if (!rgb || !under) return colour;
  if (contrastRatio(colour, background) >= ratio) return hex(rgb);
  const [h, s, l] = toHsl(rgb);
  const darker = luminance(under) > 0.18;
  for (let step = 1; step <= 100; step++) {
    const next = hex(fromHsl([h, s, Math.min(1, Math.max(0, darker ? l - step / 100 : l + step / 100))]));
    if (contrastRatio(next, background) >= ratio) return next;
  }
  return darker ? "#000000" : "#ffffff";
}

// `top` at `alpha` over `under`.
export function mix(top: string, alpha: number, under: string): string {
  const a = parse(top);
  const b = parse(under);
  if (!a || !b) return under;
  return hex([0, 1, 2].map((i) => a[i]! * alpha + b[i]! * (1 - alpha)) as Rgb);
}

// The lightest and darkest panels accent text is drawn on, in the light and
// the dark theme (a chosen control is tinted with up to 15% of the accent).
export const lightPanel = "#f5f5f5";
export const darkPanel = "#3d3d40";

// The accent behind white text, and as text on the light and dark panels.
export function accentShades(accent: string) {
  return {
    fill: readableOn(accent, "#ffffff", 4.5),
    textLight: readableOn(accent, mix(accent, 0.15, lightPanel), 4.5),
    textDark: readableOn(accent, mix(accent, 0.15, darkPanel), 4.5),
  };
}

// Sets the accent and its readable shades on the document element.
export function setAccentProperties(root: HTMLElement, accent: string) {
  const shades = accentShades(accent);
  root.style.setProperty("--primary-button-bg", accent);
  root.style.setProperty("--accent-fill", shades.fill);
  root.style.setProperty("--accent-text-light", shades.textLight);
  root.style.setProperty("--accent-text-dark", shades.textDark);
}
