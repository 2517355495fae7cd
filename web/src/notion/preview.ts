// One notes line as the preview HTML of the notes editor; everything typed
// is escaped.
import { inlineMarks, markPattern, type Annotations } from "./inline";
import { classifyLine } from "./noteLines";

export function escapeHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

const inlineCodeStyle = "background:#f0f0f0;padding:1px 4px;border-radius:3px;font-size:0.9em";
const blockCodeStyle = "background:#f0f0f0;padding:2px 6px;border-radius:3px;font-size:0.9em";

// The tags of each format, in this order from the outside in.
const formatTags: [keyof Annotations, string, string][] = [
  ["bold", "<strong>", "</strong>"],
  ["italic", "<em>", "</em>"],
  ["strikethrough", "<s>", "</s>"],
  ["code", `<code style="${inlineCodeStyle}">`, "</code>"],
];

const htmlReplacements = inlineMarks.map((mark): [RegExp, string] => {
  const tags = formatTags.filter(([format]) => mark.annotations[format]);
  const open = tags.map(([, o]) => o).join("");
  const close = tags.map(([, , c]) => c).reverse().join("");
  return [markPattern(mark), `${open}$1${close}`];
});

export function renderInlineMarkdownHtml(text: string): string {
  return htmlReplacements.reduce((html, [pattern, replacement]) => html.replace(pattern, replacement), escapeHtml(text));
}

const toggleHeadingSize = { 1: "1.3em", 2: "1.15em", 3: "1.05em" } as const;

export function renderNotesLineHtml(line: string): string {
  const trimmed = line.trim();
  if (trimmed === "") return "";
  const k = classifyLine(trimmed);
  const inline = (text: string) => renderInlineMarkdownHtml(text);
  switch (k.kind) {
    case "toggleHeading":
      return `<strong style="font-size:${toggleHeadingSize[k.level]}">▶ ${inline(k.text)}</strong>`;
    case "heading":
      return `<strong style="font-size:${toggleHeadingSize[k.level]}">${inline(k.text)}</strong>`;
    case "divider":
      return '<hr style="border:none;border-top:1px solid #ccc;margin:4px 0" />';
    case "todo":
      return `<span>${k.checked ? "☑" : "☐"} ${inline(k.text)}</span>`;
    case "toggle":
      return `<span>▶ ${inline(k.text)}</span>`;
    case "quote":
      return `<span style="border-left:3px solid #ccc;padding-left:8px;color:#666;display:inline-block">${inline(k.text)}</span>`;
    case "bullet":
      return `<span>• ${inline(k.text)}</span>`;
    case "numbered":
      return `<span>${escapeHtml(k.marker)}. ${inline(k.text)}</span>`;
    case "code":
      return `<code style="${blockCodeStyle}">${escapeHtml(k.code)}</code>`;
    case "paragraph":
      return inline(k.text);
  }
}
